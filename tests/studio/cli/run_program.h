// Runs the built program in a scratch folder and keeps what it printed.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "tests/support/program_run.h"
#include "tests/support/scratch_dir.h"

using tervane_test::ProgramRun;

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
