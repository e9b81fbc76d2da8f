// SPDX-License-Identifier: MIT
#include "studio/text/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace studio {

namespace {

std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::string NotRegular(mode_t mode) { return "not a regular file but " + KindOf(mode); }

// An open descriptor of a regular file, or -1 with why set.
int OpenRegular(const std::string& path, std::string& why, std::uint64_t& size) {
    // Non-blocking, so that opening a FIFO with no writer answers at once; the descriptor
    // goes back to blocking reads once it is known to be a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // A socket cannot be opened at all; say what it is rather than "No such device".
        struct stat st {};
        const int cause = errno;
        why = cause == ENXIO && ::stat(path.c_str(), &st) == 0
                  ? NotRegular(st.st_mode)
                  : std::string("cannot be opened: ") + std::strerror(cause);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = std::string("cannot be opened: ") + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        why = NotRegular(st.st_mode);
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        why = std::string("cannot be opened: ") + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

}  // namespace

std::string SpecialFileKind(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    return KindOf(st.st_mode);
}

std::FILE* OpenInputFile(const std::string& path, std::string& why, std::uint64_t* size) {
    std::uint64_t bytes = 0;
    const int fd = OpenRegular(path, why, bytes);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        why = std::string("cannot be opened: ") + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    if (size) *size = bytes;
    return file;
}

bool ReadInputFile(const std::string& path, std::uint64_t maxBytes, const std::string& what,
                   std::vector<unsigned char>& bytes, std::string& why) {
    std::uint64_t size = 0;
    const int fd = OpenRegular(path, why, size);
    if (fd < 0) return false;
    if (size > maxBytes) {
        why = "the file holds " + std::to_string(size) + " bytes, more than the " + std::to_string(maxBytes) + " " +
              what + " can hold";
        ::close(fd);
        return false;
    }
    // What the file held when it was opened: a file that grows meanwhile is read no further,
    // and one that shrinks is said to have ended early.
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = n < 0 ? std::string("cannot be read: ") + std::strerror(errno)
                        : "the file ended after " + std::to_string(got) + " of its " + std::to_string(size) +
                              " bytes while it was read";
            ::close(fd);
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return true;
}

}  // namespace studio
