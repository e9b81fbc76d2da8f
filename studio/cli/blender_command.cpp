// SPDX-License-Identifier: MIT
// `tervane blender-addon install`: puts the Blender add-on that came with this program into
// the user's Blender, tells it to use this program, enables it and saves Blender's
// preferences. An installed program installs the installed add-on, a build's program the
// build's, so a package user never gets a checkout's add-on or program by accident.
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "studio/cli/commands.h"
#include "studio/module/program_paths.h"
#include "studio/text/escape.h"

// Registers the blender-addon install command and carries it out by running Blender in the
// background on a fixed Python script. AddBlenderCommand binds the options and a callback; the
// callback calls RunInstall, which checks the zip and the program path, starts Blender, reads its
// output through a pipe to the end and only then collects its exit status. The script reports
// success with its last printed line, which RunInstall looks for.
extern char** environ;

namespace studio {

namespace {

struct InstallOptions {
    // A name without a slash is searched for in PATH.
    std::string blender = "blender";
    // Empty means the zip that DefaultAddonZip names.
    std::string zip;
};

// Run inside Blender; the zip and the program come through the environment, so no path is
// ever read as Python.
constexpr const char* InstallScript = R"(import os, bpy
zip, program = os.environ['TERVANE_ADDON_ZIP'], os.environ['TERVANE_ADDON_PROGRAM']
bpy.ops.preferences.addon_install(filepath=zip, overwrite=True)
folder = os.path.join(bpy.utils.user_resource('SCRIPTS', path='addons'), 'tervane_stars')
with open(os.path.join(folder, 'tervane-program'), 'w') as f:
    f.write(program + '\n')
bpy.ops.preferences.addon_enable(module='tervane_stars')
bpy.ops.wm.save_userpref()
print('tervane_stars installed in', folder, 'and enabled; program:', program)
)";

// Hands the code back so that a caller can report and return in one statement.
int Fail(const std::string& message, int code) {
    fmt::print(stderr, "tervane blender-addon install: {}\n", Escaped(message, 0));
    return code;
}

bool IsFile(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes and a directory does not.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int RunInstall(const InstallOptions& o) {
    const std::string zip = o.zip.empty() ? DefaultAddonZip() : o.zip;
    if (!IsFile(zip)) return Fail(fmt::format("{}: the add-on's zip is not there", zip), ExitBadInput);
    const std::string program = ProgramPath();
    if (program.empty()) return Fail("the program's own path cannot be read", ExitBadInput);

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        // Inherited variables with this 14-character prefix are dropped, or the child could hold
        // two values under one name.
        if (std::strncmp(*e, "TERVANE_ADDON_", 14) != 0) env.emplace_back(*e);
    }
    env.push_back("TERVANE_ADDON_ZIP=" + zip);
    env.push_back("TERVANE_ADDON_PROGRAM=" + program);
    std::vector<char*> envp;
    // These pointers reach into the strings of env, so env must be complete by now and outlive the
    // spawn; args and argv below follow the same rule.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Blender handles its arguments in order, so the exit code for Python errors has to be set
    // before the script runs; without it a script that raised could still end with 0.
    std::vector<std::string> args = {o.blender, "-b", "--python-exit-code", "1", "--python-expr", InstallScript};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Blender's own chatter is read here; only its verdict and its errors are passed on.
    int pipeFds[2];
    // Close-on-exec keeps the original pipe ends out of Blender; the copies made by dup2 below
    // stay open there.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return Fail(std::string("pipe: ") + std::strerror(errno), ExitFailed);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // Both streams share one pipe, so Blender cannot stall on a second one that nobody is reading.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    // With no input to read, Blender cannot wait on the user's terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, o.blender.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While this process holds the write end, the loop below would never see the end of the
    // output.
    close(pipeFds[1]);
    // posix_spawnp returns its error number instead of setting errno.
    if (spawned != 0) {
        close(pipeFds[0]);
        return Fail(fmt::format("{} cannot be started: {} (install Blender, or name it with --blender)", o.blender,
                                std::strerror(spawned)),
                    ExitBadInput);
    }
    std::unique_ptr<FILE, int (*)(FILE*)> out(fdopen(pipeFds[0], "r"), fclose);
    bool installed = false;
    std::string line;
    // c is an int so that a byte of 0xFF stays distinct from EOF.
    for (int c = 0; out && (c = std::fgetc(out.get())) != EOF;) {
        if (c != '\n') {
            line.push_back(static_cast<char>(c));
            continue;
        }
        // Must match the start of the script's final print, which is reached only if no earlier
        // step raised.
        if (line.rfind("tervane_stars installed in ", 0) == 0) {
            installed = true;
            fmt::print("{}\n", Escaped(line, 0));
        } else if (line.find("Error") != std::string::npos) {
            fmt::print(stderr, "{}\n", Escaped(line, 0));
        }
        line.clear();
    }
    out.reset();
    int status = 0;
    // Waiting comes after the output is drained, as a child blocked on a full pipe would never
    // exit. A signal only restarts the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit code of 0 is not enough: the success line must have been seen as well.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !installed)
        return Fail(fmt::format("{} could not install {}", o.blender, zip), ExitFailed);
    return ExitOk;
}

}  // namespace

void AddBlenderCommand(CLI::App& app, int& exitCode) {
    CLI::App* cmd = app.add_subcommand("blender-addon", "The Blender add-on that comes with this program");
    cmd->require_subcommand(1);
    // Shared with the callback, because the options are filled in and used after this function has
    // returned.
    auto o = std::make_shared<InstallOptions>();
    CLI::App* install = cmd->add_subcommand(
        "install",
        "Install the add-on tervane_stars into the user's Blender, enable it, tell it to use this program and save "
        "Blender's preferences, so that a .blend with Stars ticked renders with `blender -b FILE -a`. Exit code 0 "
        "when installed, 1 when Blender failed, 2 when Blender or the zip is not there.");
    install->add_option("--blender", o->blender, "The Blender program")->capture_default_str();
    install->add_option("--zip", o->zip,
                        "The add-on's zip; default: the one that came with this program, "
                        "share/tervane/blender/tervane_stars.zip of its prefix, or blender/tervane_stars.zip of its "
                        "build");
    // exitCode is held by reference, so it must still exist when the command line is parsed.
    install->callback([o, &exitCode] { exitCode = RunInstall(*o); });
}

}  // namespace studio
