// SPDX-License-Identifier: MIT
// One process's share of a render: the module, its filter, the settings, the scene and the
// camera made ready once, then frames rendered and written one at a time. The render loop
// of one process and each worker of a --jobs render drive the same renderer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "studio/image/image.h"
#include "studio/image/image_io.h"
#include "studio/module/loaded_module.h"
#include "studio/module/module_errors.h"
#include "studio/module/settings_block.h"
#include "studio/render/memory_estimate.h"
#include "studio/render/render_plan.h"
#include "studio/render/render_window.h"
#include "studio/scene/gltf_import.h"

namespace studio {

class SceneNode;

// What became of one frame.
enum class FrameOutcome : int {
    Written = 0,      // rendered and its file complete (or, asked for no file, rendered)
    Skipped = 1,      // --skip-existing: its file was already complete
    Failed = 2,       // the module reported an error; no file; the render goes on
    Interrupted = 3,  // stopped at an abort query; no file
    Stop = 4,         // no file, and none would be written after it (a write error, a bad plate)
};

// What is at a frame's name before it is rendered.
enum class ExistingFrame {
    Missing,        // nothing
    Incomplete,     // something that does not decode to a frame of the render's size
    MadeOtherwise,  // a complete frame without this render's fingerprint (other inputs, or from elsewhere)
    Matches,        // a complete frame this render would make
};

// Where a renderer's reports go; each may be empty.
struct FrameEvents {
    std::function<void(const std::string& line)> message;   // one line for standard error
    std::function<void(int subframe, int count)> subframe;  // sub-frame `subframe` of `count` begins
    std::function<bool()> stop;                             // asked at every abort query
};

class FrameRenderer {
public:
    // Loads the module, restores the settings, reads the first plate and the scene and
    // finds the camera. Null with error when any of it fails (bad input: nothing rendered).
    static std::unique_ptr<FrameRenderer> Prepare(const RenderPlan& plan, FrameEvents events, std::string& error);
    ~FrameRenderer();
    FrameRenderer(const FrameRenderer&) = delete;
    FrameRenderer& operator=(const FrameRenderer&) = delete;

    void SetEvents(FrameEvents events) { events_ = std::move(events); }
    // The camera chosen for an empty cameraName, to be named once; empty otherwise.
    const std::string& ChosenCamera() const { return chosenCamera_; }
    // The plan, its size taken from the first plate where that decides it.
    const RenderPlan& Plan() const { return plan_; }
    int Width() const { return plan_.width; }
    int Height() const { return plan_.height; }
    // The module's LibVersion.
    unsigned long ModuleVersion() const { return module_->Exports().LibVersion(); }
    // What one worker of this render holds at its peak.
    const PeakEstimate& Estimate() const { return estimate_; }

    // Renders one frame and writes its file; the reasons for anything but Written or
    // Skipped have gone to events.message. After Stop, StopExitCode() tells 1 or 2.
    FrameOutcome Render(int frame);
    int StopExitCode() const { return stopExitCode_; }
    // Whether the last Render found the frame's file complete but made otherwise, and so
    // rendered it again.
    bool MadeOtherwise() const { return madeOtherwise_; }

    // The frame's file name.
    std::string FileName(int frame) const;
    // What decides the frame's pixels, as the frame's file carries it; empty, with error,
    // when an input (the frame's plate) cannot be read.
    std::string Fingerprint(int frame, std::string& error) const;
    // The frame's file as it is now, judged against this render's fingerprint of that frame;
    // by default at the render's own name for it. Safe to call from several threads at once.
    ExistingFrame Existing(int frame) const { return Existing(frame, FileName(frame)); }
    ExistingFrame Existing(int frame, const std::string& name) const;

private:
    FrameRenderer() = default;
    FrameOutcome StopWith(int exitCode, const std::string& message);
    void Say(const std::string& line) const;
    void Warn(const std::string& message) const;
    // A camera whose own aspect ratio is not the frame's keeps its horizontal field of view
    // (the one the host gives the module), so its vertical one is not the file's yfov.
    void WarnAboutAspect(const std::string& camera, const SceneInfo::CameraShape& shape, float frameAspect) const;
    // What an OpenEXR plate held beyond the host's 0 .. 65535 is clipped; said for the first
    // plate. An OpenEXR frame keeps the plate's colour, so there only alpha's clipping counts.
    void WarnAboutClipping(const std::string& name, const Image& plate, bool exrFrame);
    // The fingerprint's inputs that hold for every frame, from the final settings block.
    bool MakeFingerprintBase(const SettingsBlock& block, std::string& error);

    RenderPlan plan_;
    FrameEvents events_;
    std::unique_ptr<LoadedModule> module_;
    FilterPtr filter_;
    std::unique_ptr<RenderWindow> window_;
    std::optional<Image> stillPlate_;
    std::optional<Image> firstPlate_;  // read by Prepare and not kept: for one frame, then freed
    std::string chosenCamera_;
    SceneNode* cameraNode_ = nullptr;
    bool orthographic_ = false;
    bool moduleReported_ = false;
    int stopExitCode_ = 0;
    std::unique_ptr<ModuleErrors> moduleErrors_;
    ModuleErrorContext errorContext_;
    long long clippedPlates_ = 0;
    bool madeOtherwise_ = false;
    std::string fingerprintBase_;  // every input but the frame's own: its number and its plate
    std::string stillPlateDigest_;
    PeakEstimate estimate_;
};

// The seed the runtime's generator gets before the render call of a frame: from the frame
// number and the field setting alone, so that a frame's dithered sub-frames come out the same
// however the range was split, resumed or shared among workers.
unsigned FrameSeed(int frame, bool fields, int fieldOrder);

// True when the file is there and decodes to a width x height image.
bool FrameFileComplete(const std::string& path, int width, int height);

// Writes one finished frame: PNG of that depth, or EXR by the name's suffix, through a
// temporary file and a rename. error names the file and the cause.
bool WriteFrameFile(const std::string& path, const Image& image, int depth, Compression compression,
                    std::string& error);

}  // namespace studio
