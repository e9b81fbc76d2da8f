// Small fixtures for the platform tests: a private folder of files the test writes itself.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform_test {

// A fresh folder under the system temp folder, removed with everything in it at the end.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Writes `bytes` to `name` (subfolders created) and answers the full path.
    std::filesystem::path Write(const std::string& name, const std::string& bytes) const;

private:
    std::filesystem::path path_;
};

// A 24-bit bottom-up BMP file of `width` x `height` pixels, each row padded to 4 bytes; pixel
// (x, y) has blue x, green y, red 200.
std::string TinyBmp(int width, int height);

}  // namespace platform_test
