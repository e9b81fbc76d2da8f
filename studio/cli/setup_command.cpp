// SPDX-License-Identifier: MIT
// `tervane setup` and `tervane about`: the module's own dialogs on screen, as a host opens them.
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "host/types.h"
#include "platform/display/display.h"
#include "platform/display/fltk/fltk_display.h"
#include "studio/cli/commands.h"
#include "studio/host/host.h"
#include "studio/module/loaded_module.h"
#include "studio/module/program_paths.h"
#include "studio/module/settings_block.h"
#include "studio/render/frame_names.h"
#include "studio/render/render_plan.h"
#include "studio/scene/default_scene.h"
#include "studio/scene/gltf_import.h"
#include "studio/text/escape.h"

namespace studio {

namespace {

// The scene is imported for the program's default frame, of square pixels: the aspect a glTF
// camera without its own aspect ratio is given.
constexpr float SceneFrameAspect = float(DefaultFrameWidth) / float(DefaultFrameHeight);

struct SetupOptions {
    std::string settingsFile;
    std::string scene;
    double fps = 30.0;
    std::string frames;
    std::string modulePath = DefaultModulePath();
};

struct AboutOptions {
    std::string modulePath = DefaultModulePath();
};

int Fail(const char* command, const std::string& message) {
    fmt::print(stderr, "tervane {}: {}\n", command, Escaped(message, 0));
    return ExitBadInput;
}

// The block is written through a temporary file beside it, then renamed: its folder must
// take a new file, and the file, when it is there, must be writable.
bool CanWriteSettings(const std::string& path, std::string& error) {
    const std::filesystem::path file(path);
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    std::error_code code;
    if (!std::filesystem::is_directory(folder, code)) {
        error = fmt::format("{}: the folder {} does not exist, so the block could not be written after OK", path,
                            folder.string());
        return false;
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        error = fmt::format("{}: cannot write into {}: {}", path, folder.string(), std::strerror(errno));
        return false;
    }
    if (std::filesystem::exists(file, code) && access(file.c_str(), W_OK) != 0) {
        error = fmt::format("{}: cannot write the file: {}", path, std::strerror(errno));
        return false;
    }
    return true;
}

// Makes the on-screen display current for as long as it lives, and the headless one again after.
class ScreenDisplay {
public:
    explicit ScreenDisplay(std::unique_ptr<platform::FltkDisplay> display) : display_(std::move(display)) {
        platform::SetDisplay(display_.get());
    }
    ~ScreenDisplay() { platform::SetDisplay(nullptr); }

private:
    std::unique_ptr<platform::FltkDisplay> display_;
};

int RunSetup(const SetupOptions& o) {
    constexpr const char* Command = "setup";
    std::string error;
    const std::optional<int> ticks = TicksPerFrame(o.fps, error);
    if (!ticks) return Fail(Command, error);
    const int ticksPerFrame = *ticks;
    std::optional<FrameRange> frames;
    if (!o.frames.empty()) {
        frames = ParseFrameRange(o.frames);
        // The slider's ends are 16-bit and every frame's tick must fit in 32 bits.
        const auto fits = [ticksPerFrame](int f) {
            return f >= 0 && f <= 0x7FFF && static_cast<long long>(f) * ticksPerFrame <= 0x7FFFFFFF;
        };
        if (!frames || !fits(frames->first) || !fits(frames->last))
            return Fail(Command, fmt::format("--frames {}: expected a range A-B of frames from 0 to 32767", o.frames));
    }

    // Everything that can fail is checked before the dialog opens, so that no edits are lost
    // to a block that cannot be written or a preview that cannot render.
    if (!CanWriteSettings(o.settingsFile, error)) return Fail(Command, error);
    // A file that is not there yet starts from the filter's defaults; one that is must be good.
    SettingsBlock block{};
    const bool stored = std::filesystem::exists(o.settingsFile);
    if (stored && !ReadSettingsFile(o.settingsFile, block, error)) return Fail(Command, error);
    auto root = std::make_unique<SceneNode>();
    SceneInfo scene;
    const bool imported = o.scene.empty() ? ImportDefaultScene(SceneFrameAspect, *root, error, &scene)
                                          : ImportGltf(o.scene, SceneFrameAspect, *root, error, &scene);
    if (!imported) return Fail(Command, error);
    if (scene.cameraNames.empty())
        return Fail(Command, fmt::format("{}: the scene has no camera, and the dialog's preview looks through one",
                                         o.scene.empty() ? "the embedded scene" : o.scene));

    std::unique_ptr<platform::FltkDisplay> display = platform::FltkDisplay::Open(error);
    if (!display) return Fail(Command, error);

    Host& host = TheHost();
    host.Reset();
    host.SetTicksPerFrame(ticksPerFrame);
    // "Custom" previews find the real sky where a render does.
    if (std::string stars = DefaultStarDirectory(); !stars.empty()) host.AddMapPath(stars);
    // Reports are printed as the other commands print them; one that asks for a dialog also
    // gets a message box while the setup dialog is on screen.
    bool dialogOpen = false;
    host.SetLogCallback([&dialogOpen](const LogEntry& e) {
        fmt::print(stderr, "{}: {}\n", e.title, e.text);
        if (e.showDialog != 0 && dialogOpen) platform::CurrentDisplay().ShowMessage(e.title, e.text);
    });

    std::unique_ptr<LoadedModule> module = LoadedModule::Open(o.modulePath, error);
    if (!module) return Fail(Command, error);
    FilterPtr filter(module->CreateFilter());
    if (!filter) return Fail(Command, "the module could not create a filter");
    if (filter->SettingsSize() != SettingsBlockSize)
        return Fail(Command, fmt::format("the module's settings block is not {} bytes", SettingsBlockSize));

    if (stored && !filter->LoadSettings(block.data())) return Fail(Command, "the module refused the settings block");
    host.SetRoot(std::move(root));
    // The dialog's frame slider runs over the scene's keys; a still scene keeps the host's range.
    if (frames)
        host.SetAnimationRange(
            Interval(TimeValue(frames->first * ticksPerFrame), TimeValue(frames->last * ticksPerFrame)));
    else if (scene.animated)
        host.SetAnimationRange(scene.keyRange);

    int answer = 0;
    {
        ScreenDisplay screen(std::move(display));
        dialogOpen = true;
        answer = filter->ShowSetup(nullptr);
        dialogOpen = false;
    }
    if (answer < 0) return Fail(Command, "the setup dialog could not be created");
    if (answer == 0) return ExitFailed;

    // After OK a block that cannot be kept is not a Cancel: say so with the bad-input code.
    if (!filter->SaveSettings(block.data())) return Fail(Command, "the module gave no settings block");
    if (!WriteSettingsFile(o.settingsFile, block, error)) return Fail(Command, error);
    return ExitOk;
}

int RunAbout(const AboutOptions& o) {
    constexpr const char* Command = "about";
    std::string error;
    std::unique_ptr<platform::FltkDisplay> display = platform::FltkDisplay::Open(error);
    if (!display) return Fail(Command, error);
    TheHost().Reset();
    TheHost().SetLogCallback([](const LogEntry& e) { fmt::print(stderr, "{}: {}\n", e.title, e.text); });
    std::unique_ptr<LoadedModule> module = LoadedModule::Open(o.modulePath, error);
    if (!module) return Fail(Command, error);
    FilterPtr filter(module->CreateFilter());
    if (!filter) return Fail(Command, "the module could not create a filter");
    ScreenDisplay screen(std::move(display));
    if (filter->ShowAbout(nullptr) < 0) return Fail(Command, "the about box could not be created");
    return ExitOk;
}

}  // namespace

void AddSetupCommand(CLI::App& app, int& exitCode) {
    auto o = std::make_shared<SetupOptions>();
    CLI::App* cmd = app.add_subcommand(
        "setup",
        "Open the filter's setup dialog on screen (X11) for a settings block, as a host does, and write the block "
        "back when OK is pressed. Exit code 0 after OK, 1 after Cancel, 2 on bad input, without a display, or when the "
        "block cannot be written.");
    cmd->add_option("--settings", o->settingsFile,
                    "596-byte settings block to edit; a file that does not exist yet starts from the filter's defaults")
        ->required();
    cmd->add_option("--scene", o->scene,
                    "glTF 2.0 scene whose cameras the dialog lists and whose animation the slider spans; default: "
                    "the embedded scene");
    cmd->add_option("--fps", o->fps, fmt::format("Frames per second; ticks per frame are {} / F", TicksPerSecond))
        ->capture_default_str();
    cmd->add_option(
        "--frames", o->frames,
        "A-B: the frames the dialog's slider spans, 0 to 32767; default: the scene's animation, or 0 to 100 "
        "frames of 160 ticks for a still scene");
    cmd->add_option("--module", o->modulePath, "The module file")->capture_default_str();
    cmd->callback([o, &exitCode] { exitCode = RunSetup(*o); });
}

void AddAboutCommand(CLI::App& app, int& exitCode) {
    auto o = std::make_shared<AboutOptions>();
    CLI::App* cmd = app.add_subcommand("about", "Open the filter's about box on screen (X11)");
    cmd->add_option("--module", o->modulePath, "The module file")->capture_default_str();
    cmd->callback([o, &exitCode] { exitCode = RunAbout(*o); });
}

}  // namespace studio
