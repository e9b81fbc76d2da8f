// Temporary file plus rename: rename within one folder replaces the destination at once.
#include "studio/image/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace studio {
namespace {

// Open creates a hidden file in the destination's folder, the caller writes through its
// descriptor, and Commit closes what is still held and renames it; the destructor unlinks a file
// that was not committed. Names carry the writer's process id, so RemoveLeftovers can pick out one
// process's files by prefix. The counter is shared by all threads of the process and keeps their
// names apart.
std::atomic<unsigned> counter{0};

// Keeps the trailing slash so that a name can be appended directly: "a/b.png" gives "a/", "b.png"
// gives "".
std::string Folder(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// "out/f.png" with writer 42 gives ".f.png.tmp-42-"; the closing dash keeps writer 4 from matching
// writer 42's files.
std::string TemporaryPrefix(const std::string& path, pid_t writer) {
    const std::size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return "." + base + ".tmp-" + std::to_string(writer) + "-";
}

}  // namespace

std::string WriteError(const std::string& path, int errorNumber) {
    if (errorNumber == ENOENT || errorNumber == ENOTDIR) {
        std::string folder = Folder(path);
        if (folder.size() > 1) folder.pop_back();
        return path + ": cannot be written: the folder " + (folder.empty() ? "." : folder) + " does not exist";
    }
    return path + ": cannot be written: " + std::strerror(errorNumber);
}

void RemoveLeftovers(const std::string& path, pid_t writer) {
    const std::string folder = Folder(path), prefix = TemporaryPrefix(path, writer);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) ::unlink((folder + entry->d_name).c_str());
    }
    ::closedir(dir);
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty() && !committed_) ::unlink(temporary_.c_str());
}

bool OutputFile::Open(const std::string& path, std::string& error) {
    path_ = path;
    const std::string stem = Folder(path) + TemporaryPrefix(path, ::getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = stem + std::to_string(counter.fetch_add(1));
        // O_EXCL makes a taken name fail with EEXIST, which moves on to the next counter value;
        // other errors end the search.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            temporary_ = candidate;
            return true;
        }
        if (errno != EEXIST) {
            error = WriteError(path, errno);
            return false;
        }
    }
    error = path + ": cannot find a free temporary name beside it";
    return false;
}

bool OutputFile::Commit(std::string& error) {
    if (fd_ >= 0) {
        const int result = ::close(fd_);
        // Cleared before the result is checked, so the destructor cannot close a number that may
        // already belong to another file.
        fd_ = -1;
        if (result != 0) {
            error = WriteError(path_, errno);
            return false;
        }
    }
    // After Release, the caller must have flushed and closed its stream before this point.
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        error = WriteError(path_, errno);
        return false;
    }
    committed_ = true;
    return true;
}

}  // namespace studio
