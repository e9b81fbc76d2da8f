// SPDX-License-Identifier: MIT
// What the cluster tests run and read back: the program, files, elapsed time, a shot's frames
// compared with a local render's and each frame's identity on disk.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "studio/farm/farm_slurm.h"
#include "studio/render/frame_names.h"

namespace farm_test {

using Clock = std::chrono::steady_clock;

// The built program with these arguments, as a user runs it.
inline studio::ProcessResult Tervane(std::vector<std::string> args) {
    args.insert(args.begin(), TERVANE_PROGRAM);
    return studio::RunProcess(args);
}

inline std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The frames that differ between two folders' outputs, by name pattern; every frame must
// exist in both and match byte for byte. Empty when they all do.
inline std::string CompareFrames(const std::string& a, const std::string& b, int first, int last) {
    namespace fs = std::filesystem;
    std::string problems;
    for (int f = first; f <= last; ++f) {
        std::string x = studio::ExpandFramePattern(a, f), y = studio::ExpandFramePattern(b, f);
        if (!fs::exists(x) || !fs::exists(y)) {
            problems += "frame " + std::to_string(f) + ": " + (fs::exists(x) ? y : x) + " is missing\n";
            continue;
        }
        std::string bx = Read(x), by = Read(y);
        if (bx != by) {
            size_t i = 0;
            while (i < bx.size() && i < by.size() && bx[i] == by[i]) ++i;
            problems += "frame " + std::to_string(f) + " differs from byte " + std::to_string(i) + " on (" +
                        std::to_string(bx.size()) + " and " + std::to_string(by.size()) + " bytes)\n";
        }
    }
    return problems;
}

// Inode and modification time of every frame that exists: a frame rendered again changes both.
inline std::map<int, std::pair<ino_t, long long>> Identities(const std::string& pattern, int first, int last) {
    std::map<int, std::pair<ino_t, long long>> ids;
    for (int f = first; f <= last; ++f) {
        struct stat st {};
        if (stat(studio::ExpandFramePattern(pattern, f).c_str(), &st) == 0)
            ids[f] = {st.st_ino, static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
    }
    return ids;
}

}  // namespace farm_test
