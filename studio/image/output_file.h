// SPDX-License-Identifier: MIT
// A file created under a temporary name beside its destination and renamed onto it only
// when complete, so that a failed write never leaves a partial file at the destination.
#pragma once

#include <sys/types.h>

#include <string>

namespace studio {

// "PATH: cannot be written: CAUSE", the cause in the system's words ("No space left on
// device", "Permission denied", "Read-only file system"), or the folder that is missing.
std::string WriteError(const std::string& path, int errorNumber);

// Removes what a process that died while writing path left beside it: its temporary files.
void RemoveLeftovers(const std::string& path, pid_t writer);

// The folder part of path as given, with its slash ("frames/"), or "" for the current folder.
std::string FolderOf(const std::string& path);

// Opens the folder once for the rest of the process (and its workers): every output file
// whose path has this folder part, its temporary file, the rename and RemoveLeftovers then go
// through the one descriptor (openat, renameat, unlinkat), so that a symbolic link or folder
// changed mid-render cannot send part of a render elsewhere. error names the folder.
bool PinOutputFolder(const std::string& folder, std::string& error);
// The pinned descriptor for path's folder part, or AT_FDCWD when that folder is not pinned;
// `name` gets the part of path to use with it.
int OutputFolderFor(const std::string& path, std::string& name);

// The temporary file's name beside `file` for writer pid: ".FILE.tmp-PID-N". Answers the
// FILE and PID of such a name, false for any other name.
bool ParseTemporaryName(const std::string& name, std::string& file, pid_t& writer);

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file unless Commit succeeded.
    ~OutputFile();

    // Creates the temporary file (mode 0666 less the umask). error starts with path and
    // names the cause, as do Commit's.
    bool Open(const std::string& path, std::string& error);
    // The open descriptor; the caller may hand it to fdopen, after which Release() it.
    int Descriptor() const { return fd_; }
    void Release() { fd_ = -1; }
    const std::string& TemporaryPath() const { return temporary_; }
    // Closes the descriptor if still held and renames the file onto the destination.
    bool Commit(std::string& error);

private:
    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace studio
