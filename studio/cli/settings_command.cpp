// SPDX-License-Identifier: MIT
#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "studio/cli/commands.h"
#include "studio/module/loaded_module.h"
#include "studio/module/settings_block.h"

namespace studio {

namespace {

// new and show each get their own instance, so a parse of one leaves the other at its defaults.
// show uses file alone.
struct SettingsOptions {
    std::string file;
    std::vector<std::string> sets;
    std::string modulePath = DefaultModulePath();
};

// Starts from the module's defaults, applies the --set changes in the order given, so a later one
// wins, then writes. A bad change returns before the write, so no file is made or replaced. Bad
// input and a failed write have different exit codes.
int RunNew(const SettingsOptions& o) {
    std::string error;
    SettingsBlock block{};
    if (!DefaultSettingsBlock(o.modulePath, block, error)) {
        fmt::print(stderr, "tervane settings new: {}\n", error);
        return ExitBadInput;
    }
    for (const std::string& s : o.sets) {
        if (!ApplySetting(block, s, error)) {
            fmt::print(stderr, "tervane settings new: {}\n", error);
            return ExitBadInput;
        }
    }
    // Checked once after the last change, so the warnings describe the block that is written. They
    // do not stop the write or change the exit code.
    for (const std::string& warning : SettingsWarnings(block))
        fmt::print(stderr, "tervane settings new: warning: {}\n", warning);
    if (!WriteSettingsFile(o.file, block, error)) {
        fmt::print(stderr, "tervane settings new: {}\n", error);
        return ExitFailed;
    }
    return ExitOk;
}

// Fields go to stdout and warnings to stderr, so the `field = value` lines can be piped on without
// the warnings among them. A block with warnings still gives ExitOk.
int RunShow(const SettingsOptions& o) {
    std::string error;
    SettingsBlock block;
    if (!ReadSettingsFile(o.file, block, error)) {
        fmt::print(stderr, "tervane settings show: {}\n", error);
        return ExitBadInput;
    }
    for (const SettingsField& f : SettingsFields) fmt::print("{} = {}\n", f.name, FormatSetting(block, f));
    for (const std::string& warning : SettingsWarnings(block))
        fmt::print(stderr, "tervane settings show: warning: {}\n", warning);
    return ExitOk;
}

// A number of the table: integers and colours (as the block stores them, 0x00BBGGRR) as
// integers, floats as the table writes them (0.001, not float's nearest value to it).
nlohmann::ordered_json TableNumber(SettingsFieldType type, double value) {
    if (type == SettingsFieldType::Float32) return value;
    // The integer cast makes the JSON say 255 rather than 255.0, and 64 bits hold a colour up to
    // 0xFFFFFFFF, which int32 would not.
    return static_cast<int64_t>(value);
}

// ordered_json keeps the order of insertion, so keys come out as written here and fields in table
// order. Whether maxLength, format, minimum and maximum are present depends on the field, so a
// reader must treat them as optional.
nlohmann::ordered_json FieldsJson() {
    nlohmann::ordered_json fields = nlohmann::ordered_json::array();
    for (const SettingsField& f : SettingsFields) {
        nlohmann::ordered_json field;
        field["name"] = f.name;
        field["type"] = SettingsTypeName(f.type);
        field["offset"] = f.offset;
        field["size"] = f.Size();
        if (f.type == SettingsFieldType::Text) {
            field["default"] = f.defaultText;
            field["maxLength"] = SettingsTextSize - 1;
        } else {
            field["default"] = TableNumber(f.type, f.defaultValue);
        }
        if (f.type == SettingsFieldType::Colour) field["format"] = "0x00BBGGRR";
        if (f.hasRange) {
            field["minimum"] = TableNumber(f.type, f.minimum);
            field["maximum"] = TableNumber(f.type, f.maximum);
        }
        field["control"] = SettingsControlName(f.control);
        fields.push_back(field);
    }
    nlohmann::ordered_json out;
    out["size"] = SettingsBlockSize;
    out["version"] = SettingsBlockVersion;
    out["fields"] = fields;
    return out;
}

// Takes its rows from the SettingsFields table, so the user names neither a module nor a settings
// file.
int RunFields(bool json) {
    if (json) {
        fmt::print("{}\n", FieldsJson().dump(2));
        return ExitOk;
    }
    // The widths here and in the row format below must stay the same for the columns to line up.
    // They are minimums, so a longer value is printed whole and pushes the rest of its row right.
    fmt::print("{:<14} {:<7} {:>6} {:>4}  {:<12} {:<24} {}\n", "field", "type", "offset", "size", "default",
               "dialog range", "control");
    for (const SettingsField& f : SettingsFields) {
        const std::string value = f.type == SettingsFieldType::Text ? fmt::format("\"{}\"", f.defaultText)
                                                                    : FormatTableNumber(f.type, f.defaultValue);
        const std::string range = f.hasRange ? fmt::format("{} to {}", FormatTableNumber(f.type, f.minimum),
                                                           FormatTableNumber(f.type, f.maximum))
                                             : "-";
        fmt::print("{:<14} {:<7} {:>6} {:>4}  {:<12} {:<24} {}\n", f.name, SettingsTypeName(f.type), f.offset, f.Size(),
                   value, range, SettingsControlName(f.control));
    }
    return ExitOk;
}

}  // namespace

void AddSettingsCommand(CLI::App& app, int& exitCode) {
    CLI::App* cmd = app.add_subcommand("settings", "Write or print a 596-byte settings block");
    // Plain `tervane settings` is therefore a parse error, for which main returns ExitBadInput.
    cmd->require_subcommand(1);

    auto newOptions = std::make_shared<SettingsOptions>();
    CLI::App* make = cmd->add_subcommand("new", "Write a block of the filter's defaults, with changes");
    make->add_option("FILE", newOptions->file, "The settings file to write")->required();
    make->add_option("--set", newOptions->sets,
                     "FIELD=VALUE: change one setting (repeatable); fields as `show` names them, colours[0] to "
                     "colours[3] as 0x00BBGGRR");
    make->add_option("--module", newOptions->modulePath, "The module whose defaults are used")->capture_default_str();
    make->callback([newOptions, &exitCode] { exitCode = RunNew(*newOptions); });

    auto showOptions = std::make_shared<SettingsOptions>();
    CLI::App* show = cmd->add_subcommand("show", "Print every field of a settings block, one `field = value` a line");
    show->add_option("FILE", showOptions->file, "The settings file to read")->required();
    show->callback([showOptions, &exitCode] { exitCode = RunShow(*showOptions); });

    // On the heap, since CLI11 writes through the reference during the parse, after this function
    // has returned; the callback holds a share and reads it then.
    auto json = std::make_shared<bool>(false);
    CLI::App* fields = cmd->add_subcommand(
        "fields", "Print the block's fields: name, type, offset, size, default, the setup dialog's range and control");
    fields->add_flag("--json", *json, "Print them as JSON, for other front ends");
    fields->callback([json, &exitCode] { exitCode = RunFields(*json); });
}

}  // namespace studio
