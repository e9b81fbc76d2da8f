// `tervane setup` and `tervane about`: the module's own dialogs on screen, as a host opens them.
#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/display/display.h"
#include "platform/display/fltk/fltk_display.h"
#include "studio/cli/catalogue_import.h"
#include "studio/cli/commands.h"
#include "studio/cli/loaded_module.h"
#include "studio/cli/settings_block.h"
#include "studio/host/host.h"
#include "studio/scene/default_scene.h"
#include "studio/scene/gltf_import.h"

namespace studio {

namespace {

// The scene is imported for the program's default frame, 640 x 480 square pixels: the aspect a
// glTF camera without its own aspect ratio is given.
constexpr float SceneFrameAspect = 640.0f / 480.0f;

struct SetupOptions {
    std::string settingsFile;
    std::string scene;
    double fps = 30.0;
    std::string modulePath = DefaultModulePath();
};

struct AboutOptions {
    std::string modulePath = DefaultModulePath();
};

int Fail(const char* command, const std::string& message) {
    fmt::print(stderr, "tervane {}: {}\n", command, message);
    return ExitBadInput;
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
    if (!(o.fps > 0.0) || !std::isfinite(o.fps) || 4800.0 / o.fps < 1.0 || 4800.0 / o.fps > 4800.0 * 60)
        return Fail(Command, fmt::format("--fps {}: expected a frame rate from 1/60 to 4800 frames a second", o.fps));
    const int ticksPerFrame = static_cast<int>(std::lround(4800.0 / o.fps));

    std::string error;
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

    // A file that is not there yet starts from the filter's defaults; one that is must be good.
    SettingsBlock block{};
    if (std::filesystem::exists(o.settingsFile)) {
        if (!ReadSettingsFile(o.settingsFile, block, error)) return Fail(Command, error);
        if (!filter->LoadSettings(block.data())) return Fail(Command, "the module refused the settings block");
    }

    auto root = std::make_unique<SceneNode>();
    SceneInfo scene;
    const bool imported = o.scene.empty() ? ImportDefaultScene(SceneFrameAspect, *root, error, &scene)
                                          : ImportGltf(o.scene, SceneFrameAspect, *root, error, &scene);
    if (!imported) return Fail(Command, error);
    host.SetRoot(std::move(root));
    // The dialog's frame slider runs over the scene's keys; a still scene keeps the host's range.
    if (scene.animated) host.SetAnimationRange(scene.keyRange);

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
        "back when OK is pressed. Exit code 0 after OK, 1 after Cancel, 2 on bad input, without a display, or when the block cannot be written.");
    cmd->add_option("--settings", o->settingsFile,
                    "596-byte settings block to edit; a file that does not exist yet starts from the filter's defaults")
        ->required();
    cmd->add_option("--scene", o->scene,
                    "glTF 2.0 scene whose cameras the dialog lists and whose animation the slider spans; default: "
                    "the embedded scene");
    cmd->add_option("--fps", o->fps, "Frames per second; ticks per frame are 4800 / F")->capture_default_str();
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
