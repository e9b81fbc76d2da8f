// SPDX-License-Identifier: MIT
// tervane --version, and where the program looks for its module and star folder: beside
// itself in a build tree, in ../lib/tervane and ../share/tervane/stars in an installed one.
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;

// Whether git answers 0 for these arguments, run on the checkout the tests were built from.
bool Git(const std::string& args) {
    std::string command = "git -C '" TERVANE_SOURCE_DIR "' " + args + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Whether the help gives VALUE as the default of a text option: CLI11 2.1 writes "--module
// TEXT=VALUE" at the end of the line, 2.4 "--module TEXT [VALUE]".
bool ShowsDefault(const std::string& help, const std::string& option, const std::string& value) {
    return help.find(option + " TEXT=" + value + "\n") != std::string::npos ||
           help.find(option + " TEXT [" + value + "]") != std::string::npos;
}

using VersionTest = ProgramTest;

TEST_F(VersionTest, NamesTheVersionTheCommitAndTheModule) {
    ProgramRun run = Run("--version");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string version = FirstLine(run.out);
    EXPECT_EQ(version.rfind("tervane " TERVANE_VERSION, 0), 0u) << version;
    // Built from a checkout, the program names a commit of it: HEAD when it was built, so HEAD
    // or one of its ancestors if commits were made since.
    if (Git("rev-parse --verify -q HEAD")) {
        std::smatch commit;
        ASSERT_TRUE(std::regex_search(version, commit, std::regex(R"( \(commit ([0-9a-f]{12})(, modified)?\)$)")))
            << version;
        EXPECT_TRUE(Git("merge-base --is-ancestor " + commit[1].str() + " HEAD")) << version;
    }
    std::string module = fs::canonical(TERVANE_BINARY_DIR "/bin/Tervane.flt").string();
    EXPECT_NE(run.out.find("\nmodule: " + module + ", LibVersion 0x07D00500\n"), std::string::npos) << run.out;

    ProgramRun info = Run("info");
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("program: " + version + "\nmodule: " + module + "\n"), std::string::npos) << info.out;
}

// A copy of the program and its host libraries in PREFIX/bin, with the module where each
// layout keeps it; the layout is told by whether the module is beside the program.
TEST_F(VersionTest, ModuleAndStarFolderFollowTheLayout) {
    struct Case {
        const char* layout;
        const char* moduleAt;  // relative to the prefix; null: no module anywhere
        const char* expectedModule;
        const char* expectedStars;
    };
    const std::string lib = TERVANE_INSTALL_LIBDIR "/tervane/";
    const std::string installedModule = lib + "Tervane.flt";
    const Case cases[] = {
        {"installed", installedModule.c_str(), installedModule.c_str(), "share/tervane/stars/"},
        {"build tree", "bin/Tervane.flt", "bin/Tervane.flt", "bin/stars/"},
        {"no module", nullptr, installedModule.c_str(), "share/tervane/stars/"},
    };
    const fs::path built = fs::path(TERVANE_PROGRAM).parent_path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        const fs::path prefix = fs::canonical(dir) / "prefix";
        fs::remove_all(prefix);
        fs::create_directories(prefix / "bin");
        for (const char* file : {"tervane", "libtervane-host.so", "libtervane-platform.so"})
            fs::copy_file(built / file, prefix / "bin" / file);
        if (c.moduleAt) {
            fs::create_directories((prefix / c.moduleAt).parent_path());
            fs::copy_file(built / "Tervane.flt", prefix / c.moduleAt);
        }
        const std::string program = (prefix / "bin/tervane").string();
        const std::string module = (prefix / c.expectedModule).string();

        ProgramRun version = RunProgram(program, "--version");
        EXPECT_EQ(FirstLine(version.out).rfind("tervane " TERVANE_VERSION, 0), 0u) << version.out;
        if (c.moduleAt) {
            EXPECT_EQ(version.exitCode, 0) << version.err;
            EXPECT_NE(version.out.find("\nmodule: " + module + ", LibVersion 0x07D00500\n"), std::string::npos)
                << version.out;
        } else {
            EXPECT_EQ(version.exitCode, 2);
            EXPECT_NE(version.err.find(module), std::string::npos) << version.err;
        }
        ProgramRun help = RunProgram(program, "render --help");
        EXPECT_EQ(help.exitCode, 0) << help.err;
        EXPECT_NE(help.out.find("star folder, " + (prefix / c.expectedStars).string() + "\n"), std::string::npos)
            << help.out;
        EXPECT_TRUE(ShowsDefault(help.out, "--module", module)) << help.out;
    }
}

}  // namespace
