// SPDX-License-Identifier: MIT
#include "studio/render/output_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "studio/image/output_file.h"

namespace studio {

namespace {

// Frame f is the byte at f + 2^31, so negative frames have their bytes too.
constexpr off_t FrameOffset = off_t(1) << 31;

int SetLock(int fd, short type, const FrameRange& r, bool wait) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = FrameOffset + r.first;
    l.l_len = off_t(r.last) - r.first + 1;
    return ::fcntl(fd, wait ? F_SETLKW : F_SETLK, &l);
}

// The pid of a process holding a lock over part of r, 0 when none does; removing when its
// lock is the whole-file lock of a render removing the file.
pid_t Holder(int fd, const FrameRange& r, FrameRange& held, bool& removing) {
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = FrameOffset + r.first;
    l.l_len = off_t(r.last) - r.first + 1;
    if (::fcntl(fd, F_GETLK, &l) != 0 || l.l_type == F_UNLCK) return 0;
    removing = l.l_start == 0 && l.l_len == 0;
    const off_t first = std::max<off_t>(l.l_start, FrameOffset + r.first);
    const off_t last =
        l.l_len == 0 ? FrameOffset + r.last : std::min<off_t>(l.l_start + l.l_len - 1, FrameOffset + r.last);
    held = {int(first - FrameOffset), int(last - FrameOffset)};
    return l.l_pid;
}

// The frame number in a name made from pattern's #### run, or false.
bool FrameOfName(const std::string& pattern, const std::string& name, int& frame) {
    const std::size_t begin = pattern.find('#');
    if (begin == std::string::npos) {
        frame = 0;
        return name == pattern;
    }
    std::size_t end = pattern.find_first_not_of('#', begin);
    if (end == std::string::npos) end = pattern.size();
    const std::string prefix = pattern.substr(0, begin), suffix = pattern.substr(end);
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const std::size_t digits = number[0] == '-' ? 1 : 0;
    if (number.size() == digits || number.size() - digits > 10) return false;
    for (std::size_t i = digits; i < number.size(); ++i)
        if (number[i] < '0' || number[i] > '9') return false;
    const long long value = std::stoll(number);
    if (value < INT32_MIN || value > INT32_MAX) return false;
    frame = int(value);
    // The name the pattern gives that frame, exactly: 0007 and 07 are not the same file.
    return ExpandFramePattern(pattern, frame) == name;
}

// A process that has ended but not been reaped yet (a zombie, whose parent died with it and
// whose new parent has not waited for it) still answers kill(pid, 0): it writes nothing more.
bool Alive(pid_t pid) {
    if (pid <= 0) return false;
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (!stat.good() && text.empty()) return false;
    return close == std::string::npos || close + 2 >= text.size() || (text[close + 2] != 'Z' && text[close + 2] != 'X');
}

bool Holds(const FrameList& frames, int frame) {
    for (const FrameRange& r : frames.ranges)
        if (frame >= r.first && frame <= r.last) return true;
    return false;
}

}  // namespace

std::string OutputLock::LockPath(const std::string& pattern) {
    const std::string folder = FolderOf(pattern);
    return folder + "." + pattern.substr(folder.size()) + ".lock";
}

OutputLock::~OutputLock() {
    if (fd_ < 0) return;
    // The last render of the pattern takes the lock file with it: only when no other process
    // holds a byte of it, under a whole-file lock that newcomers recognise and wait out.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd_, F_SETLK, &whole) == 0) {
        std::string name;
        const int at = OutputFolderFor(LockPath(pattern_), name);
        ::unlinkat(at, name.c_str(), 0);
    }
    // Closing the file drops every lock this process holds on it.
    ::close(fd_);
}

OutputLock::Result OutputLock::Take(const std::string& pattern, const FrameList& frames, bool wait,
                                    const std::function<bool()>& stop, std::unique_ptr<OutputLock>& lock,
                                    std::string& error) {
    const std::string path = LockPath(pattern);
    std::string name;
    const int at = OutputFolderFor(path, name);
    while (true) {
        const int fd = ::openat(at, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            const int cause = errno;
            error = fmt::format("{}: cannot be made: {}", path, std::strerror(cause));
            return cause == EROFS || cause == EACCES || cause == EPERM ? Result::Unwritable : Result::Unlockable;
        }
        std::unique_ptr<OutputLock> taken(new OutputLock);
        taken->pattern_ = pattern;
        taken->frames_ = frames;
        taken->fd_ = fd;
        std::size_t locked = 0;
        for (; locked < frames.ranges.size(); ++locked)
            if (SetLock(fd, F_WRLCK, frames.ranges[locked], false) != 0) break;
        if (locked == frames.ranges.size()) {
            // A render that finished may have removed the file between our open and our lock:
            // then these locks are on a file nobody else will see, and it starts again.
            struct stat mine {
            }, there{};
            if (::fstat(fd, &mine) == 0 && ::fstatat(at, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                mine.st_dev == there.st_dev && mine.st_ino == there.st_ino) {
                lock = std::move(taken);
                return Result::Locked;
            }
            taken->frames_ = {};
            ::close(taken->fd_);
            taken->fd_ = -1;
            continue;
        }
        const int cause = errno;
        for (std::size_t i = 0; i < locked; ++i) SetLock(fd, F_UNLCK, frames.ranges[i], false);
        const FrameRange& busy = frames.ranges[locked];
        if (cause != EAGAIN && cause != EACCES) {
            error = fmt::format("{}: cannot be locked: {}", path, std::strerror(cause));
            taken.reset();
            return Result::Unlockable;
        }
        FrameRange held = busy;
        bool removing = false;
        const pid_t pid = Holder(fd, busy, held, removing);
        // The whole-file lock of a render that is removing the file: gone in a moment.
        if (removing) {
            ::close(taken->fd_);
            taken->fd_ = -1;
            ::usleep(2000);
            continue;
        }
        if (!wait) {
            error = fmt::format(
                "frames {} of {} are being rendered by another render ({}); run this one when it is done, or "
                "with --wait-lock to wait for it",
                FormatFrameList(FrameList{{held}}), pattern, pid > 0 ? fmt::format("pid {}", pid) : "pid unknown");
            ::close(taken->fd_);
            taken->fd_ = -1;
            return Result::Busy;
        }
        // Wait for the range that is held, let it go again and try the whole list anew, so
        // that no render holds part of its frames while it waits for the rest.
        const int waited = SetLock(fd, F_WRLCK, busy, true);
        const int waitCause = errno;
        ::close(taken->fd_);
        taken->fd_ = -1;
        if (waited != 0) {
            if (waitCause == EINTR && stop && stop()) return Result::Stopped;
            if (waitCause != EINTR && waitCause != EDEADLK) {
                error = fmt::format("{}: cannot be locked: {}", path, std::strerror(waitCause));
                return Result::Unlockable;
            }
            if (waitCause == EDEADLK) ::usleep(50000);
        }
    }
}

int OutputLock::RemoveDeadTemporaries() const {
    std::string ignored;
    const int at = OutputFolderFor(pattern_, ignored);
    const std::string folder = FolderOf(pattern_), name = pattern_.substr(folder.size());
    const int listed = at == AT_FDCWD
                           ? ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                           : ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return 0;
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        std::string file;
        pid_t writer = 0;
        int frame = 0;
        if (!ParseTemporaryName(entry->d_name, file, writer) || !FrameOfName(name, file, frame)) continue;
        // A name without a #### run is the one file of every frame the render holds.
        if (HasFramePattern(name) && !Holds(frames_, frame)) continue;
        // Only a writer that is gone: this render holds the frame, so no live render of this
        // pattern writes it, but a pid still in use may be another program's.
        if (writer <= 0 || Alive(writer)) continue;
        if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

}  // namespace studio
