// SPDX-License-Identifier: MIT
// The render command's options and the plan made of them: every check that can be made
// before the module is loaded or a file is written, so that bad options cost nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "studio/image/frame_alpha.h"
#include "studio/image/image.h"
#include "studio/image/image_io.h"
#include "studio/module/loaded_module.h"
#include "studio/render/frame_names.h"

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
};

// The size of frames when neither --size nor a plate gives one.
inline constexpr int DefaultFrameWidth = 640;
inline constexpr int DefaultFrameHeight = 480;

enum class SkipExisting { None, Matching, Any };

// A render resolved from its options, once, with everything checked that can be checked before
// any module call or file write: what the renderer, the render loop and the farm read. The one
// thing not known before an input is read, the size a plate gives, is taken by TakePlateSize.
struct RenderPlan {
    // What is read.
    std::string modulePath;
    std::string settingsFile;
    std::vector<std::string> sets;      // FIELD=VALUE, applied after the file in order
    std::string scene;                  // empty: the embedded scene
    std::string camera;                 // empty: the settings' cameraName, else the scene's first
    std::vector<std::string> mapPaths;  // each ending in '/'; the program's star folder last
    std::string plate;                  // empty: none; #### takes the frame number
    std::optional<AlphaConvention> plateAlpha;

    // When.
    FrameList frames;
    FrameRange range;         // from the first frame to the last
    int ticksPerFrame = 160;  // every frame's ticks, its second field's too, fit in 32 bits
    bool fields = false;
    int fieldOrder = 0;

    // The frame's shape.
    int width = DefaultFrameWidth;
    int height = DefaultFrameHeight;
    bool sizeAwaitsPlate = false;  // a plate and no --size: the first plate's size, once read
    float pixelAspect = 1.0f;
    // The shape the camera is given when it is not the drawn frame's (the camera-ticks run draws
    // on the smallest frame); 0: the drawn frame's.
    float shapeAspect = 0.0f;

    // What is written.
    std::string out;
    int depth = 16;          // PNG bit depth, or OpenEXR's: 16 half, 32 float
    int channels = 4;        // 3: RGB, the frame over black
    bool srgbLight = false;  // the light goes into OpenEXR plates' floats through the sRGB curve
    Compression compression = Compression::Default;
    bool write = true;         // false: frames are rendered and dropped (--no-output, --camera-ticks)
    bool cameraTicks = false;  // print the ticks the camera is asked for instead
    SkipExisting skipExisting = SkipExisting::None;
    bool waitLock = false;

    // How the run goes.
    int jobs = 1;
    bool jobsGiven = false;
    bool quiet = false;

    // The first frame's plate: the one that gives the size.
    std::string FirstPlate() const;
    // Takes the first plate's size where the plate decides it.
    void TakePlateSize(const Image& firstPlate);
    // Width over height of the frame the camera sees.
    float FrameAspect() const;
};

// The ticks of one frame at fps frames a second; null, with error naming --fps, for a rate
// the host's 32-bit ticks cannot carry.
std::optional<int> TicksPerFrame(double fps, std::string& error);

// Reads the first plate where it decides the size and takes its size; false, with error, when
// it cannot be read (the plan then keeps awaiting it).
bool ReadPlateSize(RenderPlan& plan, std::string& error);

// The plan, or null with error naming the option at fault.
std::optional<RenderPlan> PlanRender(const RenderOptions& o, std::string& error);

// True when s ends with suffix, a lower-case text, in any case.
bool EndsWith(const std::string& s, const char* suffix);

}  // namespace studio
