// The program's commands. Each adds its subcommand to the application; when the
// subcommand is chosen, its callback runs the command and sets the exit code.
#pragma once

#include <CLI/CLI.hpp>

#include "studio/cli/exit_codes.h"

namespace studio {

void AddInfoCommand(CLI::App& app, int& exitCode);
void AddSettingsCommand(CLI::App& app, int& exitCode);
void AddCatalogueCommand(CLI::App& app, int& exitCode);
void AddRenderCommand(CLI::App& app, int& exitCode);
void AddSetupCommand(CLI::App& app, int& exitCode);
void AddAboutCommand(CLI::App& app, int& exitCode);
void AddFarmCommand(CLI::App& app, int& exitCode);

}  // namespace studio
