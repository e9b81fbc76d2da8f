// SPDX-License-Identifier: MIT
#include <fmt/format.h>

#include <memory>

#include "studio/cli/commands.h"
#include "studio/cli/version.h"
#include "studio/module/loaded_module.h"

namespace studio {

namespace {

// fmt throws on a null C string, and these texts come from the module, so a null is shown as a
// word instead.
const char* OrNull(const char* text) { return text ? text : "(null)"; }

// Returns ExitBadInput when the module does not open and ExitFailed when it opens but creates no
// filter; in that second case the library and class lines are already printed.
int RunInfo(const std::string& modulePath) {
    std::string error;
    std::unique_ptr<LoadedModule> module = LoadedModule::Open(modulePath, error);
    if (!module) {
        fmt::print(stderr, "tervane info: {}\n", error);
        return ExitBadInput;
    }
    fmt::print("program: {}\n", ProgramVersion());
    fmt::print("module: {}\n", modulePath);
    const ModuleExports& e = module->Exports();
    ClassDesc* desc = module->FilterClass();
    Class_ID id = desc->ClassID();
    fmt::print("description: {}\n", OrNull(e.LibDescription()));
    fmt::print("classes: {}\n", e.LibNumberClasses());
    fmt::print("class name: {}\n", OrNull(desc->ClassName()));
    fmt::print("category: {}\n", OrNull(desc->Category()));
    fmt::print("class id: 0x{:08X} 0x{:08X}\n", id.a, id.b);
    fmt::print("super-class id: 0x{:X}\n", desc->SuperClassID());
    fmt::print("version: 0x{:08X}\n", e.LibVersion());
    // Declared after module, so it is destroyed first, while the module is still held.
    FilterPtr filter(module->CreateFilter());
    if (!filter) {
        fmt::print(stderr, "tervane info: the module could not create a filter\n");
        return ExitFailed;
    }
    fmt::print("filter description: {}\n", OrNull(filter->ShortDescription()));
    fmt::print("filter author: {}\n", OrNull(filter->AuthorName()));
    fmt::print("filter copyright: {}\n", OrNull(filter->CopyrightMessage()));
    fmt::print("filter version: {}\n", filter->Version());
    fmt::print("filter capability: {}\n", filter->Capability());
    fmt::print("filter settings size: {}\n", filter->SettingsSize());
    return ExitOk;
}

}  // namespace

// CLI11 keeps a reference to the option's string and fills it during parsing, after this function
// has returned, so the callback shares ownership of it. exitCode is captured by reference and must
// outlive the parse, as main's local does.
void AddInfoCommand(CLI::App& app, int& exitCode) {
    CLI::App* cmd = app.add_subcommand("info", "Load the module as a host does and print what it says of itself");
    auto modulePath = std::make_shared<std::string>(DefaultModulePath());
    cmd->add_option("--module", *modulePath, "The module file")->capture_default_str();
    cmd->callback([modulePath, &exitCode] { exitCode = RunInfo(*modulePath); });
}

}  // namespace studio
