// SPDX-License-Identifier: MIT
#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>

#include "host/types.h"
#include "studio/cli/commands.h"
#include "studio/module/program_paths.h"
#include "studio/render/render_loop.h"
#include "studio/render/render_plan.h"
#include "studio/scene/gltf_file.h"
#include "studio/text/escape.h"

namespace studio {

namespace {

// Planning comes before drawing: without a plan nothing is rendered and the exit code is
// ExitBadInput. Otherwise the loop's own return value becomes the program's exit code, through the
// callback in AddRenderCommand and main.
int RunRender(const RenderOptions& o) {
    std::string error;
    std::optional<RenderPlan> plan = PlanRender(o, error);
    if (!plan) {
        fmt::print(stderr, "tervane render: {}\n", Escaped(error, 0));
        return ExitBadInput;
    }
    return RunRenderLoop(*plan);
}

}  // namespace

// Registers the options and leaves the callback to the caller, who gets the subcommand back to
// attach one. CLI11 stores references to the fields of o and writes them while parsing, so o must
// stay alive and in place until the parse is over. capture_default_str copies a field's present
// value into the help, so defaults must be set in o before this call.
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
        "FIELD=VALUE: change one setting after loading (repeatable), names as `tervane settings show` prints; "
        "integers decimal, colours 0x00BBGGRR; a value the setup dialog never stores gets a warning");
    // Both ends of a range count: the help's 0-9,15,20-29 is 10 + 1 + 10 = 21 frames.
    cmd->add_option("--frames", o->frames,
                    "One frame A, an inclusive range A-B, or several of them separated by commas (0-9,15,20-29); "
                    "decimal")
        ->capture_default_str();
    cmd->add_option("--fps", o->fps, fmt::format("Frames per second; ticks per frame are {} / F", TicksPerSecond))
        ->capture_default_str();
    // The default is given in words because it depends on whether there is a plate, so no fixed
    // value is captured.
    cmd->add_option(
        "--size", o->size,
        fmt::format("Frame size WxH, each side at most {}; default 640x480, or the plate's size", MaxFrameSide));
    cmd->add_option("--pixel-aspect", o->pixelAspect,
                    "Pixel aspect of the frame (width over height of a pixel), also written into the frame files: "
                    "OpenEXR's pixelAspectRatio, PNG's pHYs")
        ->capture_default_str();
    cmd->add_option("--fields", o->fields, "Render each frame as two fields: odd-first or even-first");
    // The upper clip is the largest 16-bit level in these units: 0xFFFF / 0xFF00 = 65535 / 65280 =
    // 1.00390625.
    cmd->add_option(
        "--plate", o->plate,
        "The image the stars go behind or over: PNG (8 or 16 bit, grey, RGB or RGBA) or OpenEXR; #### takes "
        "the frame number; default: a black frame with alpha 0. The host's frames are 16-bit with 1.0 at 0xFF00: "
        "OpenEXR values below 0 or above 1.00390625 (and NaN) are clipped to that range for the module, with a "
        "warning; but an OpenEXR frame over an OpenEXR plate keeps the plate's own values (float channels as "
        "floats, above 1 too) and adds the star light to them. The plate's text chunks (PNG) or header attributes "
        "(OpenEXR) go into the frame file");
    cmd->add_option("--plate-alpha", o->plateAlpha,
                    "How the plate's colour relates to its alpha: straight (colour not multiplied by alpha, as PNG "
                    "holds it), premultiplied (as OpenEXR holds it), or straight-srgb (straight colour encoded with "
                    "the sRGB curve, as a renderer writes PNG for a display: alpha applies in linear light, so the "
                    "frame over black is the renderer's own); default: the plate's format decides. The module gets "
                    "the frame premultiplied, as a renderer's frame buffer is");
    cmd->add_option("--out", o->out,
                    ".png (16-bit RGBA, straight colour) or .exr (half RGBA, premultiplied colour, 0xFF00 = 1.0); "
                    "#### takes the zero-padded frame number; default stars.png, or stars_####.png for a range");
    // transform runs on the typed text before CLI11 converts it to the field's type, so Decimal
    // sees the argument first.
    cmd->add_option("--depth", o->depth,
                    "Bits a channel: PNG 16 (the default) or 8 for the high bytes; OpenEXR 16 (half, the default) or "
                    "32 (float)")
        ->transform(Decimal());
    cmd->add_option("--channels", o->channels,
                    "rgba (the default): colour and alpha, the colour in the format's own convention (straight in "
                    "PNG, divided by alpha where alpha is above 0; premultiplied in OpenEXR); rgb: the frame over "
                    "black, no alpha")
        ->capture_default_str();
    // By this description a level of 51 is 51 / 255 = 0.2, which linear adds as it is, while srgb
    // adds about 0.033, the linear light of that display value.
    cmd->add_option("--exr-light", o->exrLight,
                    "How the module's light goes into an OpenEXR frame over an OpenEXR plate: linear (the default), "
                    "level / 255 added to the plate's floats; srgb, the level taken through the sRGB curve first, as "
                    "a display value, so that a star shows in the scene-linear frame as it does in a PNG frame")
        ->capture_default_str();
    // The 8 bytes are four channels of 16 bits, so an uncompressed 1920x1080 frame takes about
    // 16.6 MB. Another --depth or --channels changes the figure.
    cmd->add_option("--compression", o->compression,
                    "Lossless compression of the frame files: fast (none: about 8 bytes a pixel, nothing deflated "
                    "but all of it written), default (PNG: a fast deflate on several threads, the row filter "
                    "chosen from the content; OpenEXR: ZIP), small (PNG: the slowest deflate, on one thread; "
                    "OpenEXR: ZIP at zlib's highest level: on 1080p frames 7 to 50 % smaller PNG files at 9 to 47 "
                    "times the CPU time)")
        ->capture_default_str();
    cmd->add_flag("--no-output", o->noOutput,
                  "Render every frame but write no file: to time the rendering alone, or to check that a scene and "
                  "its settings render");
    // DefaultStarDirectory runs while the options are registered, so it is called whichever
    // command the user then names.
    cmd->add_option("--map-path", o->mapPaths,
                    fmt::format("A folder searched for the star database file after the current directory, in order "
                                "(repeatable); after them the program's own star folder, {}",
                                DefaultStarDirectory()));
    cmd->add_option("--jobs", o->jobs,
                    "Render the frames in N worker processes, each taking the next few frames as it gets free; "
                    "a worker that fails is reported with its frames and the others go on")
        ->transform(Decimal())
        ->capture_default_str();
    // The braces are CLI11's syntax for the value a bare flag stores: --skip-existing gives
    // "match" and --skip-existing=any gives "any". Without the flag the field keeps what
    // RenderOptions set. The value has to be joined with '=', as a flag does not take the next
    // word. IsMember refuses other words while parsing.
    cmd->add_flag("--skip-existing{match}", o->skipExisting,
                  "Leave out frames whose file is already there, complete (it decodes to the frame's size) and made "
                  "by the same inputs (its fingerprint: settings, scene, plate, star database, frame, size, program "
                  "and module), so a rerun after an interruption renders exactly the missing frames and those made "
                  "otherwise; --skip-existing=any leaves out every complete frame, wherever it came from")
        ->check(CLI::IsMember({"match", "any"}));
    cmd->add_flag("--wait-lock", o->waitLock,
                  "Wait for another render that is writing some of the same frames of --out, instead of refusing "
                  "with exit code 2 and its pid");
    cmd->add_flag("--quiet", o->quiet, "No progress line and no summary; errors are still printed");
    cmd->add_option("--module", o->modulePath, "The module file")->capture_default_str();
    // This text goes through fmt::format, so the braces of the JSON sample are doubled to print as
    // single ones; a new single brace would be read as a placeholder.
    cmd->add_flag("--camera-ticks", o->cameraTicks,
                  fmt::format("Draw and write nothing: for each frame print one line of JSON, {{\"frame\": F, "
                              "\"time\": T, \"ticksPerFrame\": P, \"cameraTicks\": [...]}}, the ticks ({} a "
                              "second) at which the module asks for the camera, in increasing order, for every frame "
                              "of --frames in one run. The frame is not drawn at its size, but its shape (--size, or "
                              "else the first plate when it is there) decides the camera's, as in the render; --jobs "
                              "is ignored and the plates need not exist yet",
                              TicksPerSecond));
    // The shift by 20 turns bytes into MiB, dropping a remainder: 3145728 >> 20 is 3. Both limits
    // are formatted from their constants, so the help follows a change to them.
    cmd->footer(fmt::format(
        "Limits: frames and plates are at most {} pixels a side. A scene's buffers lie inside its .glb, in "
        "data: URIs, or in files inside the scene's folder (no absolute paths, other schemes, `..` or symbolic "
        "links out of it). A scene may make the program hold at most {} MiB: the file and its buffers together. "
        "Frame times are 32-bit ticks, so every frame's tick must fit in 32 bits.\n"
        "SIGINT and SIGTERM stop every worker at the module's next abort query; no partial file is left and the "
        "exit code is 130 or 143. Frames that were not written are named on the last line as a --frames argument.",
        MaxFrameSide, gltf::maxSceneBytes >> 20));
    return cmd;
}

// The options are shared with the callback, which keeps them alive after this function returns;
// the raw pointer given to AddRenderOptions relies on that. The subcommand belongs to app, so the
// callback can hold it as a plain pointer.
void AddRenderCommand(CLI::App& app, int& exitCode) {
    auto o = std::make_shared<RenderOptions>();
    CLI::App* cmd = AddRenderOptions(app, o.get());
    cmd->callback([o, cmd, &exitCode] {
        // A captured default looks the same in o->jobs as the same number typed by the user, so
        // the count of uses tells them apart. It is read in the callback because it is known once
        // parsing is done.
        o->jobsGiven = cmd->count("--jobs") > 0;
        exitCode = RunRender(*o);
    });
}

}  // namespace studio
