// SPDX-License-Identifier: MIT
#include "studio/render/frame_fingerprint.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace studio {

namespace {

// Makes digests of bytes in memory or of a regular file, as a CRC-32 in eight hex digits and the
// byte count. Memory goes through this loop in one call and a file block by block, the running
// value passed from one call to the next, so the same bytes give the same text either way. The
// program version is one string for the whole process, set apart from the digests.
uLong Crc(uLong crc, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        // zlib takes the length as a uInt, so a larger size goes in pieces of at most 1 GiB.
        const uInt n = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        crc = crc32(crc, bytes, n);
        bytes += n;
        size -= n;
    }
    return crc;
}

std::string& Program() {
    static std::string version = "unknown";
    return version;
}

}  // namespace

void SetFingerprintProgram(std::string version) { Program() = std::move(version); }
const std::string& FingerprintProgram() { return Program(); }

std::string BytesDigest(const void* data, std::size_t size) {
    const uLong crc = Crc(crc32(0L, Z_NULL, 0), static_cast<const unsigned char*>(data), size);
    return fmt::format("crc32:{:08x}+{}", crc, size);
}

std::string FileDigest(const std::string& path, std::string& error) {
    // Not blocking, so that a FIFO or a device at the name is refused, not waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = fmt::format("{}: {}", path, std::strerror(errno));
        return {};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = fmt::format("{}: not a regular file", path);
        ::close(fd);
        return {};
    }
    std::vector<unsigned char> block(1 << 20);
    uLong crc = crc32(0L, Z_NULL, 0);
    unsigned long long size = 0;
    while (true) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        // A signal came before any byte was read: neither the sum nor the size has changed, so the
        // read is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = fmt::format("{}: {}", path, std::strerror(errno));
            ::close(fd);
            return {};
        }
        // An empty file ends here at once and gives "crc32:00000000+0", which callers can tell
        // from the empty text of a failure.
        if (n == 0) break;
        crc = Crc(crc, block.data(), std::size_t(n));
        size += std::uint64_t(n);
    }
    ::close(fd);
    return fmt::format("crc32:{:08x}+{}", crc, size);
}

}  // namespace studio
