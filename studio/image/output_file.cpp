// SPDX-License-Identifier: MIT
// Temporary file plus rename: rename within one folder replaces the destination at once.
#include "studio/image/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace studio {
namespace {

// Writes a file under a temporary name beside its destination and renames it into place. Open
// creates the temporary file, the caller writes through its descriptor, and Commit closes and
// renames; without a successful Commit the destructor unlinks it. These steps and RemoveLeftovers
// turn paths into a descriptor and a name through OutputFolderFor, so a pinned folder applies to
// them all. The pin is shared by the process and has no lock, so set it before threads start
// writing.
std::atomic<unsigned> counter{0};

std::string Folder(const std::string& path) { return FolderOf(path); }

// The one pinned folder: its folder part as given and its descriptor.
std::string pinnedFolder;
int pinnedDescriptor = -1;

std::string TemporaryPrefix(const std::string& path, pid_t writer) {
    const std::size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // For frames/a.png and writer 47 this is ".a.png.tmp-47-". The closing dash keeps writer 4
    // from matching the files of 47.
    return "." + base + ".tmp-" + std::to_string(writer) + "-";
}

}  // namespace

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

bool PinOutputFolder(const std::string& folder, std::string& error) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = (folder.empty() ? std::string(".") : folder) + ": cannot be opened: " + std::strerror(errno);
        return false;
    }
    // The new folder is already open here, so a call that fails leaves the earlier pin in force.
    if (pinnedDescriptor >= 0) ::close(pinnedDescriptor);
    pinnedDescriptor = fd;
    pinnedFolder = folder;
    return true;
}

int OutputFolderFor(const std::string& path, std::string& name) {
    // Folder parts are compared as text: with "out/" pinned, "./out/a.png" does not match and goes
    // by its path.
    if (pinnedDescriptor >= 0 && Folder(path) == pinnedFolder) {
        name = path.substr(pinnedFolder.size());
        return pinnedDescriptor;
    }
    name = path;
    return AT_FDCWD;
}

bool ParseTemporaryName(const std::string& name, std::string& file, pid_t& writer) {
    // The last match, since FILE may itself contain ".tmp-".
    const std::size_t tmp = name.rfind(".tmp-");
    if (name.size() < 2 || name[0] != '.' || tmp == std::string::npos || tmp < 2) return false;
    const std::size_t dash = name.find('-', tmp + 5);
    if (dash == std::string::npos || dash == tmp + 5 || dash + 1 == name.size()) return false;
    const auto digits = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            if (name[i] < '0' || name[i] > '9') return false;
        // At most nine digits, so even 999999999 fits stol and a 32-bit pid_t.
        return to - from <= 9;
    };
    if (!digits(tmp + 5, dash) || !digits(dash + 1, name.size())) return false;
    // In ".a.png.tmp-47-3" tmp is 6 and dash 13: five characters from 1 give a.png, two from 11
    // give 47.
    file = name.substr(1, tmp - 1);
    writer = static_cast<pid_t>(std::stol(name.substr(tmp + 5, dash - tmp - 5)));
    return true;
}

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
    std::string name;
    const int at = OutputFolderFor(path, name);
    // A descriptor of its own even when the folder is pinned: closedir closes the one it was
    // given, and the pin must outlive this call.
    const int listed = at == AT_FDCWD
                           ? ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                           : ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return;
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        if (at == AT_FDCWD)
            ::unlink((folder + entry->d_name).c_str());
        else
            ::unlinkat(at, entry->d_name, 0);
    }
    ::closedir(dir);
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty() && !committed_) {
        std::string name;
        const int at = OutputFolderFor(temporary_, name);
        ::unlinkat(at, name.c_str(), 0);
    }
}

bool OutputFile::Open(const std::string& path, std::string& error) {
    path_ = path;
    const std::string stem = Folder(path) + TemporaryPrefix(path, ::getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = stem + std::to_string(counter.fetch_add(1));
        std::string name;
        const int at = OutputFolderFor(candidate, name);
        // O_EXCL refuses a name that exists, a symbolic link included, with EEXIST; the loop then
        // tries the next counter value.
        const int fd = ::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
        // Cleared before the result is looked at, so that the destructor does not close the same
        // number again after a failure.
        fd_ = -1;
        if (result != 0) {
            error = WriteError(path_, errno);
            return false;
        }
    }
    std::string from, to;
    // Both paths have the same folder part, so they resolve to the same descriptor and the rename
    // stays within one folder.
    const int fromAt = OutputFolderFor(temporary_, from), toAt = OutputFolderFor(path_, to);
    if (::renameat(fromAt, from.c_str(), toAt, to.c_str()) != 0) {
        error = WriteError(path_, errno);
        return false;
    }
    committed_ = true;
    return true;
}

}  // namespace studio
