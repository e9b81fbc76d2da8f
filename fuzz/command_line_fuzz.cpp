// SPDX-License-Identifier: MIT
// The program's command line: the settings, catalogue and render commands' options parsed
// as the program parses them, with no command run. Render's options go on to the plan,
// and every --set value goes into a settings block.
//
// Input: the arguments after the program name, separated by NUL bytes (32 at most).
//
// Properties: a parse either succeeds or fails with a CLI11 error, help included; render's
// help states the limits; a plan has frame sizes 1 to 16384, frame ticks within 32 bits and
// an output name that keeps its suffix and tells every frame apart, and a refused plan names
// the option; a setting that is taken reads back as written, one that is refused changes
// nothing.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "studio/cli/commands.h"
#include "studio/module/settings_block.h"
#include "studio/render/render_plan.h"
#include "studio/scene/gltf_file.h"

namespace {

// A command's callback owns the values its options write into, so the real one is kept
// aside (never called) while a stand-in records which command was chosen.
struct CallbackAccess : CLI::App {
    static std::function<void()>& Final(CLI::App& app) { return app.*(&CallbackAccess::final_callback_); }
};

void RecordLeaves(CLI::App* app, std::string& chosen, std::vector<std::function<void()>>& kept) {
    std::vector<CLI::App*> subs = app->get_subcommands([](CLI::App*) { return true; });
    if (subs.empty()) {
        kept.push_back(std::move(CallbackAccess::Final(*app)));
        app->callback([app, &chosen] { chosen = app->get_name(); });
        return;
    }
    for (CLI::App* sub : subs) RecordLeaves(sub, chosen, kept);
}

void CheckSettings(const std::vector<std::string>& sets) {
    studio::SettingsBlock block{};
    studio::WriteInt32(block, 0, SettingsBlockVersion);
    for (const std::string& assignment : sets) {
        const studio::SettingsBlock before = block;
        std::string error;
        if (!studio::ApplySetting(block, assignment, error)) {
            FUZZ_CHECK(block == before, "a refused '--set %s' changed the block", assignment.c_str());
            FUZZ_CHECK(error.rfind("--set", 0) == 0, "error '%s' does not name --set", error.c_str());
            continue;
        }
        const size_t eq = assignment.find('=');
        const std::string name = assignment.substr(0, eq), value = assignment.substr(eq + 1);
        const SettingsField* field = FindSettingsField(name);
        FUZZ_CHECK(field, "'%s' was taken for a field that does not exist", name.c_str());
        if (field->type == SettingsFieldType::Text) {
            FUZZ_CHECK(studio::ReadText(block, field->offset) == value, "text '%s' does not read back", value.c_str());
            continue;
        }
        // What show prints is a value set takes back, to the same bytes.
        studio::SettingsBlock again = before;
        const std::string shown = name + "=" + studio::FormatSetting(block, *field);
        FUZZ_CHECK(studio::ApplySetting(again, shown, error), "'%s' refused: %s", shown.c_str(), error.c_str());
        FUZZ_CHECK(again == block, "'%s' and '%s' give different blocks", assignment.c_str(), shown.c_str());
    }
}

void CheckPlan(const studio::RenderOptions& options) {
    std::string error;
    const std::optional<studio::RenderPlan> plan = studio::PlanRender(options, error);
    if (!plan) {
        FUZZ_CHECK(error.rfind("--", 0) == 0, "error '%s' does not name an option", error.c_str());
        return;
    }
    const studio::RenderPlan& p = *plan;
    FUZZ_CHECK(p.width >= 1 && p.height >= 1 && p.width <= studio::MaxFrameSide && p.height <= studio::MaxFrameSide,
               "a %d x %d frame", p.width, p.height);
    FUZZ_CHECK(p.range.first <= p.range.last && p.range.Count() >= 1, "range %d-%d", p.range.first, p.range.last);
    FUZZ_CHECK(p.ticksPerFrame >= 1 && p.ticksPerFrame <= 4800 * 60, "%d ticks a frame", p.ticksPerFrame);
    for (int frame : {p.range.first, p.range.last}) {
        const int64_t t0 = int64_t(frame) * p.ticksPerFrame;
        FUZZ_CHECK(t0 >= INT32_MIN && t0 + p.ticksPerFrame / 2 <= INT32_MAX, "frame %d has no 32-bit tick", frame);
        const std::string name = studio::ExpandFramePattern(p.out, frame);
        FUZZ_CHECK(studio::EndsWith(name, ".png") || studio::EndsWith(name, ".exr"), "frame %d writes '%s'", frame,
                   name.c_str());
    }
    if (p.range.Count() > 1) {
        const int next = p.range.first + 1;
        FUZZ_CHECK(
            studio::ExpandFramePattern(p.out, p.range.first) != studio::ExpandFramePattern(p.out, next) &&
                studio::ExpandFramePattern(p.out, p.range.first) != studio::ExpandFramePattern(p.out, p.range.last),
            "two frames of '%s' share a file", p.out.c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args{"tervane"};
    std::string current;
    for (size_t i = 0; i < size && args.size() <= 32; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (args.size() <= 32) args.push_back(current);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());

    CLI::App app{"tervane"};
    app.require_subcommand(1);
    int exitCode = 0;
    std::string chosen;
    studio::AddSettingsCommand(app, exitCode);
    studio::AddCatalogueCommand(app, exitCode);
    std::vector<std::function<void()>> kept;
    RecordLeaves(&app, chosen, kept);
    studio::RenderOptions options;
    CLI::App* render = studio::AddRenderOptions(app, &options);
    render->callback([&chosen] { chosen = "render"; });

    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        FUZZ_CHECK(!app.help().empty(), "no help");
        const std::string renderHelp = render->help();
        FUZZ_CHECK(renderHelp.find(std::to_string(studio::MaxFrameSide)) != std::string::npos &&
                       renderHelp.find(std::to_string(studio::gltf::maxSceneBytes >> 20) + " MiB") != std::string::npos,
                   "render --help does not state the limits");
        return 0;
    } catch (const CLI::ParseError& e) {
        FUZZ_CHECK(e.get_exit_code() != 0 || std::string(e.get_name()) == "CallForAllHelp" ||
                       std::string(e.get_name()) == "CallForVersion",
                   "a parse error with exit code 0: %s", e.what());
        return 0;
    }
    FUZZ_CHECK(exitCode == 0, "a command ran");
    FUZZ_CHECK(!chosen.empty(), "the parse chose no command");
    if (chosen == "render") {
        CheckPlan(options);
        CheckSettings(options.sets);
    } else if (chosen == "new") {
        CLI::App* make = app.get_subcommand("settings")->get_subcommand("new");
        CheckSettings(make->get_option("--set")->results());
    }
    return 0;
}
