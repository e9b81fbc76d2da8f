// SPDX-License-Identifier: MIT
// The render command's options and the plan made of them: every check that can be made
// before the module is loaded or a file is written, so that bad options cost nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "studio/image/frame_alpha.h"
#include "studio/image/image_io.h"
#include "studio/module/loaded_module.h"
#include "studio/render/frame_names.h"

namespace CLI {
class App;
}

namespace studio {

// Frames, and plates, are at most this many pixels a side.
inline constexpr int MaxFrameSide = 16384;

struct RenderOptions {
    std::string scene;
    std::string camera;
    std::string settingsFile;
    std::vector<std::string> sets;
    std::string frames = "0";
    double fps = 30.0;
    std::string size;
    float pixelAspect = 1.0f;
    std::string fields;
    std::string plate;
    std::string out;
    int depth = 0;  // 0: not given (16: 16-bit PNG, half OpenEXR)
    std::string channels = "rgba";
    std::string plateAlpha;  // empty: the plate's format decides
    std::string exrLight = "linear";
    std::string compression = "default";
    bool noOutput = false;
    std::vector<std::string> mapPaths;
    int jobs = 1;
    bool jobsGiven = false;  // --jobs on the command line: never lowered, refused when it does not fit
    std::string modulePath = DefaultModulePath();
    bool cameraTicks = false;  // a dry run: print the ticks the camera is asked for, write nothing
    // --skip-existing: empty when not given; "match" skips complete frames with this render's
    // fingerprint, "any" every complete frame.
    std::string skipExisting;
    bool quiet = false;
    bool waitLock = false;  // wait for another render of the same frames instead of refusing
    // Not an option: the frame's width over height when it is not the drawn frame's (the
    // camera-ticks run draws on the smallest frame); 0 for the drawn frame's.
    float frameAspect = 0.0f;
};

// Everything checked before any module call or file write.
struct RenderPlan {
    FrameList frames;
    FrameRange range;         // from the first frame to the last
    int ticksPerFrame = 160;  // every frame's ticks, its second field's too, fit in 32 bits
    int width = 640;
    int height = 480;
    bool fields = false;
    int fieldOrder = 0;
    std::string out;
    int depth = 16;    // PNG bit depth, or OpenEXR's: 16 half, 32 float
    int channels = 4;  // 3: RGB, the frame over black
    std::optional<AlphaConvention> plateAlpha;
    bool srgbLight = false;  // the light goes into OpenEXR plates' floats through the sRGB curve
    Compression compression = Compression::Default;
    bool write = true;  // false: frames are rendered and dropped
};

// The plan, or null with error naming the option at fault.
std::optional<RenderPlan> PlanRender(const RenderOptions& o, std::string& error);

// The render subcommand with its options bound to *o, which must outlive the parse; the
// caller sets the callback.
CLI::App* AddRenderOptions(CLI::App& app, RenderOptions* o);

// True when s ends with suffix, a lower-case text, in any case.
bool EndsWith(const std::string& s, const char* suffix);

}  // namespace studio
