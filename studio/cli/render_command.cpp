#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/bitmap.h"
#include "studio/cli/catalogue_import.h"
#include "studio/cli/commands.h"
#include "studio/cli/frame_names.h"
#include "studio/cli/loaded_module.h"
#include "studio/cli/render_plan.h"
#include "studio/cli/render_window.h"
#include "studio/cli/settings_block.h"
#include "studio/host/bitmap.h"
#include "studio/host/host.h"
#include "studio/image/image.h"
#include "studio/image/image_io.h"
#include "studio/scene/default_scene.h"
#include "studio/scene/gltf_file.h"
#include "studio/scene/gltf_import.h"

namespace studio {

namespace {

constexpr size_t CameraNameOffset = SettingsFieldNamed("cameraName").offset;
std::atomic<bool> interrupted{false};

void OnInterrupt(int) { interrupted = true; }

int Fail(const std::string& message) {
    fmt::print(stderr, "tervane render: {}\n", message);
    return ExitBadInput;
}

// The scene under the host's root: the file, or the embedded scene.
bool LoadScene(const std::string& path, float frameAspect, Host& host, SceneInfo& info, std::string& error) {
    std::unique_ptr<SceneNode> root = std::make_unique<SceneNode>();
    bool ok = path.empty() ? ImportDefaultScene(frameAspect, *root, error, &info)
                           : ImportGltf(path, frameAspect, *root, error, &info);
    if (!ok) return false;
    host.SetRoot(std::move(root));
    if (info.animated) host.SetAnimationRange(info.keyRange);
    return true;
}

// The camera the module will find: the first camera node of that name in walk order.
SceneNode* FindCameraNode(SceneNode& node, const std::string& name) {
    for (int i = 0; i < node.ChildCount(); ++i) {
        SceneNode* child = node.Child(i);
        if (child->Name() == name && child->GetCamera()) return child;
        if (SceneNode* found = FindCameraNode(*child, name)) return found;
    }
    return nullptr;
}

// One line of JSON a frame on standard output: the frame, its time, the ticks per frame and
// every tick at which the module asked for the camera's transform, state or field of view,
// in increasing order. A front end samples its own camera at exactly these ticks.
void PrintCameraTicks(int frame, TimeValue time, int ticksPerFrame, SceneNode& camera) {
    std::vector<TimeValue> ticks = camera.transformQueries;
    ticks.insert(ticks.end(), camera.evaluateQueries.begin(), camera.evaluateQueries.end());
    ticks.insert(ticks.end(), camera.GetCamera()->fovQueries.begin(), camera.GetCamera()->fovQueries.end());
    std::sort(ticks.begin(), ticks.end());
    ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
    camera.ClearQueries();
    fmt::print("{{\"frame\": {}, \"time\": {}, \"ticksPerFrame\": {}, \"cameraTicks\": [{}]}}\n", frame, time,
               ticksPerFrame, fmt::join(ticks, ", "));
    std::fflush(stdout);
}

// One progress line on a terminal, rewritten in place.
class ProgressLine {
public:
    explicit ProgressLine(bool enabled) : enabled_(enabled) {}
    ~ProgressLine() { Finish(); }
    void Frame(int index, int count, int frame) {
        frameText_ = fmt::format("frame {} ({} of {})", frame, index + 1, count);
        Show(frameText_);
    }
    void Subframe(int i, int n) { Show(fmt::format("{}, sub-frame {} of {}", frameText_, i + 1, n)); }
    void Finish() {
        if (enabled_ && shown_) fmt::print(stderr, "\n");
        shown_ = false;
    }

private:
    void Show(const std::string& text) {
        if (!enabled_) return;
        fmt::print(stderr, "\r{:<60}", text);
        std::fflush(stderr);
        shown_ = true;
    }
    bool enabled_;
    bool shown_ = false;
    std::string frameText_;
};

// Renders frames [first, last] in this process. Answers the exit code.
int RenderFrames(const RenderOptions& o, const RenderPlan& plan, int first, int last, bool showProgress) {
    Host& host = TheHost();
    host.Reset();
    host.SetTicksPerFrame(plan.ticksPerFrame);
    // The module appends the file name to a map directory directly; a user's folder
    // name works with or without its trailing separator.
    for (std::string dir : o.mapPaths) {
        if (!dir.empty() && dir.back() != '/') dir += '/';
        host.AddMapPath(dir);
    }
    // After the user's folders, so that theirs win: the star folder the build fills.
    if (std::string stars = DefaultStarDirectory(); !stars.empty()) host.AddMapPath(stars);

    bool moduleReported = false;
    ProgressLine progress(showProgress);
    host.SetLogCallback([&](const LogEntry& e) {
        progress.Finish();
        fmt::print(stderr, "{}: {}\n", e.title, e.text);
        moduleReported = true;
    });

    std::string error;
    std::unique_ptr<LoadedModule> module = LoadedModule::Open(o.modulePath, error);
    if (!module) return Fail(error);
    FilterPtr filter(module->CreateFilter());
    if (!filter) return Fail("the module could not create a filter");

    SettingsBlock block{};
    if (!filter->SaveSettings(block.data())) return Fail("the module gave no settings block");
    if (!o.settingsFile.empty() && !ReadSettingsFile(o.settingsFile, block, error)) return Fail(error);
    for (const std::string& s : o.sets)
        if (!ApplySetting(block, s, error)) return Fail(error);

    // The first plate fixes the frame size when --size is not given.
    int width = plan.width, height = plan.height;
    std::optional<Image> stillPlate;
    if (!o.plate.empty()) {
        Image plate;
        if (!ReadPlate(ExpandFramePattern(o.plate, first), plate, error)) return Fail(error);
        if (o.size.empty()) {
            width = plate.width;
            height = plate.height;
        }
        if (!HasFramePattern(o.plate)) stillPlate = std::move(plate);
    }

    float frameAspect = static_cast<float>(width) * o.pixelAspect / static_cast<float>(height);
    SceneInfo scene;
    if (!LoadScene(o.scene, frameAspect, host, scene, error)) return Fail(error);

    std::string cameraName = o.camera.empty() ? ReadText(block, CameraNameOffset) : o.camera;
    if (o.camera.empty() && cameraName.empty()) {
        if (scene.cameraNames.empty())
            return Fail(fmt::format("{}: the scene has no camera", o.scene.empty() ? "the embedded scene" : o.scene));
        cameraName = scene.cameraNames.front();
        if (showProgress || first == plan.range.first)
            fmt::print(stderr, "tervane render: looking through camera \"{}\"\n", cameraName);
    }
    if (!ApplySetting(block, "cameraName=" + cameraName, error)) return Fail(error);
    if (!filter->LoadSettings(block.data())) return Fail("the module refused the settings block");
    SceneNode* cameraNode = FindCameraNode(host.Root(), cameraName);
    bool orthographic = cameraNode && cameraNode->GetCamera()->orthographic;

    RenderWindow window;
    window.OnProgress([&](int i, int n) { progress.Subframe(i, n); });
    window.OnAbortQuery([] { return interrupted.load(); });

    int count = last - first + 1;
    for (int frame = first; frame <= last; ++frame) {
        if (interrupted) break;
        progress.Frame(frame - first, count, frame);
        MemoryBitmap* bitmap = NewBitmap(width, height, o.pixelAspect);
        if (!bitmap) return Fail(fmt::format("cannot make a {}x{} frame", width, height));
        BitmapPtr owner(bitmap);
        if (!o.plate.empty()) {
            Image plate;
            const Image* source = stillPlate ? &*stillPlate : nullptr;
            if (!source) {
                std::string name = ExpandFramePattern(o.plate, frame);
                if (!ReadPlate(name, plate, error)) return Fail(error);
                source = &plate;
            }
            if (source->width != width || source->height != height)
                return Fail(fmt::format("{}: the plate is {}x{}, the frame {}x{}", ExpandFramePattern(o.plate, frame),
                                        source->width, source->height, width, height));
            for (size_t i = 0; i < source->pixels.size(); ++i) {
                const Rgba16& p = source->pixels[i];
                bitmap->Pixels()[i] = BMM_Color_64{p.r, p.g, p.b, p.a};
            }
        }
        RenderInfo info;
        info.projectionKind = orthographic ? 1 : 0;
        info.fieldRendering = plan.fields ? 1 : 0;
        info.fieldOrder = plan.fieldOrder;
        info.renderTime0 = frame * plan.ticksPerFrame;
        info.renderTime1 = info.renderTime0 + (plan.fields ? plan.ticksPerFrame / 2 : 0);
        bitmap->AttachRenderInfo(info);

        filter->SetSource(bitmap);
        bool ok = filter->Render(window.Handle()) != 0;
        filter->SetSource(nullptr);
        if (interrupted) break;
        if (!ok) continue;  // the module has said why; the frame is not written
        if (o.cameraTicks && cameraNode) {
            PrintCameraTicks(frame, info.renderTime0, plan.ticksPerFrame, *cameraNode);
            continue;
        }
        if (!plan.write) continue;

        Image out(width, height);
        for (size_t i = 0; i < out.pixels.size(); ++i) {
            const BMM_Color_64& p = bitmap->Pixels()[i];
            out.pixels[i] = Rgba16{p.r, p.g, p.b, p.a};
        }
        std::string name = ExpandFramePattern(plan.out, frame);
        bool written = EndsWith(name, ".exr") ? WriteExr(name, out, error, plan.compression)
                                              : WritePng(name, out, o.depth, error, plan.compression);
        if (!written) {
            progress.Finish();
            fmt::print(stderr, "tervane render: {}\n", error);
            return ExitFailed;
        }
    }
    progress.Finish();
    if (interrupted) return ExitInterrupted;
    return moduleReported ? ExitFailed : ExitOk;
}

// Splits the range into contiguous parts, one worker process each; every worker loads
// its own module, since the module renders one frame at a time.
int RenderInWorkers(const RenderOptions& o, const RenderPlan& plan) {
    int jobs = std::min(o.jobs, plan.range.Count());
    std::vector<pid_t> workers;
    int per = plan.range.Count() / jobs, extra = plan.range.Count() % jobs;
    int next = plan.range.first;
    std::fflush(nullptr);
    for (int j = 0; j < jobs; ++j) {
        int first = next, last = next + per - 1 + (j < extra ? 1 : 0);
        next = last + 1;
        pid_t pid = fork();
        if (pid < 0) {
            fmt::print(stderr, "tervane render: cannot start a worker process: {}\n", std::strerror(errno));
            break;
        }
        if (pid == 0) {
            // The workers share the cores between their files' compression threads too.
            SetExrWriteThreads(std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / jobs));
            int code = RenderFrames(o, plan, first, last, false);
            std::fflush(nullptr);
            _exit(code);
        }
        workers.push_back(pid);
    }
    int result = workers.size() == static_cast<size_t>(jobs) ? ExitOk : ExitFailed;
    for (pid_t pid : workers) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : ExitFailed;
        if (code == ExitInterrupted || (code > result && result != ExitInterrupted)) result = code;
    }
    if (interrupted) return ExitInterrupted;
    return result;
}

int RunRender(const RenderOptions& options) {
    RenderOptions o = options;
    if (o.cameraTicks) {
        // The ticks depend on the settings and the frames alone, so the smallest frame does.
        o.plate.clear();
        o.size = "1x1";
        o.jobs = 1;
    }
    std::string error;
    std::optional<RenderPlan> plan = PlanRender(o, error);
    if (!plan) return Fail(error);
    std::signal(SIGINT, OnInterrupt);
    if (o.jobs > 1 && plan->range.Count() > 1) return RenderInWorkers(o, *plan);
    return RenderFrames(o, *plan, plan->range.first, plan->range.last, isatty(STDERR_FILENO) != 0);
}

}  // namespace

CLI::App* AddRenderOptions(CLI::App& app, RenderOptions* o) {
    CLI::App* cmd = app.add_subcommand(
        "render",
        "Render star fields: load the module, restore its settings and call its render slot for every frame, "
        "as a host does, then write the frames. Frames the module reports an error for are not written; "
        "the exit code is then 1.");
    cmd->add_option("--scene", o->scene,
                    "glTF 2.0 scene (.gltf with its buffers, or .glb); default: the embedded scene");
    cmd->add_option("--camera", o->camera,
                    "Camera node to look through (sets cameraName); default: the settings' cameraName, or when that is "
                    "empty the scene's first camera");
    cmd->add_option("--settings", o->settingsFile,
                    "596-byte settings block, as `tervane settings` writes; default: the filter's defaults");
    cmd->add_option(
        "--set", o->sets,
        "FIELD=VALUE: change one setting after loading (repeatable), names as `tervane settings show` prints");
    cmd->add_option("--frames", o->frames, "One frame A or an inclusive range A-B")->capture_default_str();
    cmd->add_option("--fps", o->fps, "Frames per second; ticks per frame are 4800 / F")->capture_default_str();
    cmd->add_option(
        "--size", o->size,
        fmt::format("Frame size WxH, each side at most {}; default 640x480, or the plate's size", MaxFrameSide));
    cmd->add_option("--pixel-aspect", o->pixelAspect, "Pixel aspect of the frame")->capture_default_str();
    cmd->add_option("--fields", o->fields, "Render each frame as two fields: odd-first or even-first");
    cmd->add_option(
        "--plate", o->plate,
        "The image the stars go behind or over: PNG (8 or 16 bit, grey, RGB or RGBA) or OpenEXR; #### takes "
        "the frame number; default: a black frame with alpha 0");
    cmd->add_option("--out", o->out,
                    ".png (16-bit RGBA, channel values unchanged) or .exr (half RGBA, 0xFF00 = 1.0); #### takes the "
                    "zero-padded frame number; default stars.png, or stars_####.png for a range");
    cmd->add_option("--depth", o->depth, "PNG bit depth: 16, or 8 for the high bytes")->capture_default_str();
    cmd->add_option("--compression", o->compression,
                    "Lossless compression of the frame files: fast (none: about 8 bytes a pixel, the least time), "
                    "default (quick, files close to the smallest), small (the smallest files, several times slower "
                    "to write)")
        ->capture_default_str();
    cmd->add_flag("--no-output", o->noOutput,
                  "Render every frame but write no file: to time the rendering alone, or to check that a scene and "
                  "its settings render");
    cmd->add_option("--map-path", o->mapPaths,
                    fmt::format("A folder searched for the star database file after the current directory, in order "
                                "(repeatable); after them the program's own star folder, {}",
                                DefaultStarDirectory()));
    cmd->add_option("--jobs", o->jobs, "Render the frames in N worker processes")->capture_default_str();
    cmd->add_option("--module", o->modulePath, "The module file")->capture_default_str();
    cmd->add_flag("--camera-ticks", o->cameraTicks,
                  "Draw and write nothing: for each frame print one line of JSON, {\"frame\": F, \"time\": T, "
                  "\"ticksPerFrame\": P, \"cameraTicks\": [...]}, the ticks (4800 a second) at which the module asks "
                  "for the camera, in increasing order. --plate, --size and --jobs are ignored");
    cmd->footer(fmt::format(
        "Limits: frames and plates are at most {} pixels a side. A scene's buffers lie inside its .glb, in "
        "data: URIs, or in files inside the scene's folder (no absolute paths, other schemes, `..` or symbolic "
        "links out of it). A scene may make the program hold at most {} MiB: the file and its buffers together. "
        "Frame times are 32-bit ticks, so every frame's tick must fit in 32 bits.",
        MaxFrameSide, gltf::maxSceneBytes >> 20));
    return cmd;
}

void AddRenderCommand(CLI::App& app, int& exitCode) {
    auto o = std::make_shared<RenderOptions>();
    CLI::App* cmd = AddRenderOptions(app, o.get());
    cmd->callback([o, &exitCode] { exitCode = RunRender(*o); });
}

}  // namespace studio
