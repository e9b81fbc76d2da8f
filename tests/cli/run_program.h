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
#include <string>

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tervane-cli-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // args are appended to the program's path as they stand (shell words).
    ProgramRun Run(const std::string& args) { return RunProgram(TERVANE_PROGRAM, args); }

    // The same, with another copy of the program.
    ProgramRun RunProgram(const std::string& program, const std::string& args) {
        std::string out = dir + "/.out", err = dir + "/.err";
        std::string command = "cd '" + dir + "' && '" + program + "' " + args + " >'" + out + "' 2>'" + err + "'";
        int status = std::system(command.c_str());
        ProgramRun run;
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = Read(out);
        run.err = Read(err);
        return run;
    }

    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    }

    bool Exists(const std::string& name) { return std::filesystem::exists(dir + "/" + name); }

    std::string dir;
};
