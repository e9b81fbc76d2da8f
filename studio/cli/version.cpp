// SPDX-License-Identifier: MIT
#include "studio/cli/version.h"

#include <fmt/format.h>

#include <cstdio>
#include <memory>

#include "studio/cli/build_commit.h"
#include "studio/module/loaded_module.h"

namespace studio {

std::string ProgramVersion() {
    std::string version = "tervane " TERVANE_VERSION;
    if (*buildCommit) version += fmt::format(" (commit {}{})", buildCommit, buildModified ? ", modified" : "");
    return version;
}

bool PrintVersion() {
    fmt::print("{}\n", ProgramVersion());
    std::string path = DefaultModulePath(), error;
    std::unique_ptr<LoadedModule> module = LoadedModule::Open(path, error);
    if (!module) {
        // Flushed so that the version line precedes the error when both streams share one
        // destination.
        std::fflush(stdout);
        fmt::print(stderr, "tervane: {}\n", error);
        return false;
    }
    fmt::print("module: {}, LibVersion 0x{:08X}\n", path, module->Exports().LibVersion());
    return true;
}

}  // namespace studio
