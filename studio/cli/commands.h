// The program's commands. Each adds its subcommand to the application; when the
// subcommand is chosen, its callback runs the command and sets the exit code.
#pragma once

#include <CLI/CLI.hpp>

namespace studio {

// Exit codes shared by every command.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;      // the work ran and something in it failed
inline constexpr int ExitBadInput = 2;    // bad options, files or module; nothing written
inline constexpr int ExitInterrupted = 130;

void AddInfoCommand(CLI::App& app, int& exitCode);
void AddSettingsCommand(CLI::App& app, int& exitCode);
void AddCatalogueCommand(CLI::App& app, int& exitCode);
void AddRenderCommand(CLI::App& app, int& exitCode);
void AddSetupCommand(CLI::App& app, int& exitCode);
void AddAboutCommand(CLI::App& app, int& exitCode);

}  // namespace studio
