// SPDX-License-Identifier: MIT
// Runs a built program in a folder and keeps what it printed and how it ended.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>

namespace tervane_test {

struct ProgramRun {
    int exitCode = -1;  // -1 when the program did not exit on its own (a signal)
    std::string out;
    std::string err;
};

inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs `program` with `args` appended as they stand (shell words) with `dir` as the current
// folder; its output goes through the files .out and .err in `dir`.
inline ProgramRun RunProgramIn(const std::string& dir, const std::string& program, const std::string& args) {
    const std::string out = dir + "/.out", err = dir + "/.err";
    const std::string command = "cd '" + dir + "' && '" + program + "' " + args + " >'" + out + "' 2>'" + err + "'";
    const int status = std::system(command.c_str());
    ProgramRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadWhole(out);
    run.err = ReadWhole(err);
    return run;
}

}  // namespace tervane_test
