#include <fmt/format.h>

#include <memory>
#include <vector>

#include "studio/cli/commands.h"
#include "studio/cli/loaded_module.h"
#include "studio/cli/settings_block.h"

namespace studio {

namespace {

struct SettingsOptions {
    std::string file;
    std::vector<std::string> sets;
    std::string modulePath = DefaultModulePath();
};

// The defaults are the module's own: a new filter's saved block.
bool DefaultBlock(const std::string& modulePath, SettingsBlock& block, std::string& error) {
    std::unique_ptr<LoadedModule> module = LoadedModule::Open(modulePath, error);
    if (!module) return false;
    FilterPtr filter(module->CreateFilter());
    if (!filter || filter->SettingsSize() != SettingsBlockSize || !filter->SaveSettings(block.data())) {
        error = "the module gave no " + std::to_string(SettingsBlockSize) + "-byte settings block";
        return false;
    }
    return true;
}

int RunNew(const SettingsOptions& o) {
    std::string error;
    SettingsBlock block{};
    if (!DefaultBlock(o.modulePath, block, error)) {
        fmt::print(stderr, "tervane settings new: {}\n", error);
        return ExitBadInput;
    }
    for (const std::string& s : o.sets) {
        if (!ApplySetting(block, s, error)) {
            fmt::print(stderr, "tervane settings new: {}\n", error);
            return ExitBadInput;
        }
    }
    if (!WriteSettingsFile(o.file, block, error)) {
        fmt::print(stderr, "tervane settings new: {}\n", error);
        return ExitFailed;
    }
    return ExitOk;
}

int RunShow(const SettingsOptions& o) {
    std::string error;
    SettingsBlock block;
    if (!ReadSettingsFile(o.file, block, error)) {
        fmt::print(stderr, "tervane settings show: {}\n", error);
        return ExitBadInput;
    }
    for (const SettingsField& f : SettingsFields()) fmt::print("{} = {}\n", f.name, FormatSetting(block, f));
    return ExitOk;
}

}  // namespace

void AddSettingsCommand(CLI::App& app, int& exitCode) {
    CLI::App* cmd = app.add_subcommand("settings", "Write or print a 596-byte settings block");
    cmd->require_subcommand(1);

    auto newOptions = std::make_shared<SettingsOptions>();
    CLI::App* make = cmd->add_subcommand("new", "Write a block of the filter's defaults, with changes");
    make->add_option("FILE", newOptions->file, "The settings file to write")->required();
    make->add_option("--set", newOptions->sets, "FIELD=VALUE: change one setting (repeatable); fields as `show` names them, colours[0] to colours[3] as 0x00BBGGRR");
    make->add_option("--module", newOptions->modulePath, "The module whose defaults are used")->capture_default_str();
    make->callback([newOptions, &exitCode] { exitCode = RunNew(*newOptions); });

    auto showOptions = std::make_shared<SettingsOptions>();
    CLI::App* show = cmd->add_subcommand("show", "Print every field of a settings block, one `field = value` a line");
    show->add_option("FILE", showOptions->file, "The settings file to read")->required();
    show->callback([showOptions, &exitCode] { exitCode = RunShow(*showOptions); });
}

}  // namespace studio
