// SPDX-License-Identifier: MIT
// The program's commands. Each adds its subcommand to the application; when the
// subcommand is chosen, its callback runs the command and sets the exit code.
#pragma once

#include <CLI/CLI.hpp>
#include <algorithm>
#include <string>

#include "studio/render/exit_codes.h"
#include "studio/render/render_plan.h"

namespace studio {

// For integer options: decimal, a leading zero a digit (CLI11 alone reads "010" as 8 and
// "0x10" as 16). Leading zeros are taken off before CLI11 converts the text.
inline CLI::Validator Decimal() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const size_t digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
            if (text.size() == digits || text.find_first_not_of("0123456789", digits) != std::string::npos)
                return "expected a decimal integer, not " + text;
            const size_t first = std::min(text.find_first_not_of('0', digits), text.size() - 1);
            text.erase(digits, first - digits);
            return {};
        },
        "", "DECIMAL");
}

// The render subcommand with its options bound to *o, which must outlive the parse; the
// caller sets the callback. The farm parses a shot's command with it too.
CLI::App* AddRenderOptions(CLI::App& app, RenderOptions* o);

void AddInfoCommand(CLI::App& app, int& exitCode);
void AddSettingsCommand(CLI::App& app, int& exitCode);
void AddCatalogueCommand(CLI::App& app, int& exitCode);
void AddRenderCommand(CLI::App& app, int& exitCode);
void AddSetupCommand(CLI::App& app, int& exitCode);
void AddAboutCommand(CLI::App& app, int& exitCode);
void AddFarmCommand(CLI::App& app, int& exitCode);
void AddBlenderCommand(CLI::App& app, int& exitCode);

}  // namespace studio
