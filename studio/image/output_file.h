// A file created under a temporary name beside its destination and renamed onto it only
// when complete, so that a failed write never leaves a partial file at the destination.
#pragma once

#include <string>

namespace studio {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file unless Commit succeeded.
    ~OutputFile();

    // Creates the temporary file (mode 0666 less the umask). error starts with path.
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
