// SPDX-License-Identifier: MIT
// A private scratch folder for one test: a fresh mkdtemp folder under the system temp folder,
// so that tests of two builds running at once never share one, removed with everything in it
// at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tervane_test {

class ScratchDir {
public:
    // `prefix` names the folder's owner in the temp folder: tervane-<prefix>-XXXXXX.
    explicit ScratchDir(const std::string& prefix = "test") {
        std::string pattern = (std::filesystem::temp_directory_path() / ("tervane-" + prefix + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // Writes `bytes` to `name` (subfolders created) and answers the full path.
    std::filesystem::path Write(const std::string& name, const std::string& bytes) const {
        auto file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out << bytes;
        if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
        return file;
    }

private:
    std::filesystem::path path_;
};

}  // namespace tervane_test
