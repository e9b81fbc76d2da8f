// SPDX-License-Identifier: MIT
// Runs the built program in a scratch folder and keeps what it printed.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "tests/support/program_run.h"
#include "tests/support/scratch_dir.h"

using tervane_test::ProgramRun;

// A star database of one star straight down the world's -Z axis (the frame's centre through
// a camera looking down it), as bright as the scale goes.
inline std::string OneStarFile() {
    std::string bytes(21, '\0');
    int32_t count = 1;
    float star[4] = {0.0f, 0.0f, -1000.0f, 0.0f};
    std::memcpy(bytes.data(), &count, 4);
    std::memcpy(bytes.data() + 4, star, 16);
    return bytes;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_.emplace("cli");
        dir = scratch_->Path().string();
    }
    void TearDown() override { scratch_.reset(); }

    // args are appended to the program's path as they stand (shell words).
    ProgramRun Run(const std::string& args) { return RunProgram(TERVANE_PROGRAM, args); }

    // The same, with another copy of the program.
    ProgramRun RunProgram(const std::string& program, const std::string& args) {
        return tervane_test::RunProgramIn(dir, program, args);
    }

    static std::string Read(const std::string& path) { return tervane_test::ReadWhole(path); }

    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    }

    bool Exists(const std::string& name) { return std::filesystem::exists(dir + "/" + name); }

    std::optional<tervane_test::ScratchDir> scratch_;
    std::string dir;
};
