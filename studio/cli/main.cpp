// SPDX-License-Identifier: MIT
// tervane: the reference host for the star-field filter module.
#include <cstdio>

#include "studio/cli/commands.h"
#include "studio/cli/version.h"
#include "studio/render/frame_fingerprint.h"

namespace {

// The help of the innermost command the user named, so `tervane render --help` describes render.
void PrintHelp(const CLI::App& app) {
    for (const CLI::App* sub : app.get_subcommands()) {
        if (sub->parsed()) {
            PrintHelp(*sub);
            return;
        }
    }
    std::fputs(app.help().c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    studio::SetFingerprintProgram(studio::ProgramVersion());
    // Named, so that usage lines say "tervane" rather than the path the program was started by.
    CLI::App app{"tervane: renders star fields with the Tervane.flt image-filter module, as a host does.", "tervane"};
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Print the help of every command");
    bool versionAsked = false;
    app.add_flag_callback(
        "--version",
        [&versionAsked] {
            versionAsked = true;
            throw CLI::Success();  // before the check that a command was named, as --help
        },
        "Print the program's version, the git commit it was built from, and the path and LibVersion of its module");
    int exitCode = studio::ExitOk;
    studio::AddInfoCommand(app, exitCode);
    studio::AddSettingsCommand(app, exitCode);
    studio::AddCatalogueCommand(app, exitCode);
    studio::AddRenderCommand(app, exitCode);
    studio::AddSetupCommand(app, exitCode);
    studio::AddAboutCommand(app, exitCode);
    studio::AddFarmCommand(app, exitCode);
    studio::AddBlenderCommand(app, exitCode);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        PrintHelp(app);
        return studio::ExitOk;
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::Success&) {
        if (versionAsked) return studio::PrintVersion() ? studio::ExitOk : studio::ExitBadInput;
        return studio::ExitOk;
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return studio::ExitBadInput;
    }
    return exitCode;
}
