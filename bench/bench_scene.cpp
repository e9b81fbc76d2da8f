// SPDX-License-Identifier: MIT
#include "bench/bench_scene.h"

#include <cmath>
#include <cstring>

#include "platform/loader.h"
#include "plugin/module.h"
#include "studio/host/host.h"

// Builds the fixed conditions that the drawing figures run under. PrepareHost comes first, because
// it creates the camera that FrameViews later finds by name; PrepareFilter then sets the look and
// builds the catalogue. The turning camera makes the two views of a frame differ, which gives
// streaks their length.
extern "C" const unsigned char TervaneResources[];

namespace bench {

const char* ShapeName(Shape shape) {
    switch (shape) {
    case Shape::Dots:
        return "dots";
    case Shape::Discs:
        return "discs";
    case Shape::Streaks:
        return "streaks";
    }
    return "?";
}

void PrepareHost() {
    // The static runs the attach once per process, while the host is reset on each call.
    static HINSTANCE instance = [] {
        HINSTANCE h = platform::InstanceForResources(TervaneResources);
        DllMain(h, DLL_PROCESS_ATTACH, nullptr);
        return h;
    }();
    (void)instance;
    studio::TheHost().Reset();
    studio::SceneNode& camera = studio::TheHost().Root().AddChild("Cam");
    camera.MakeCamera(1.5707964f);
    // Two degrees every 160 ticks.
    std::vector<studio::Key<studio::Quat>> keys;
    // Keys lie 1600 ticks and 20 degrees apart, up to tick 16000, so tick 4800 stands at 60
    // degrees.
    for (int k = 0; k <= 10; ++k)
        keys.emplace_back(k * 1600,
                          studio::QuatFromAxisAngle(Point3(0, 1, 0), static_cast<float>(k * 20 * M_PI / 180)));
    camera.SetRotationTrack(studio::Track<studio::Quat>(studio::Interpolation::Linear, keys));
}

void PrepareFilter(StarsFilter& filter, Shape shape, int count) {
    std::strcpy(filter.settings.cameraName, "Cam");
    filter.settings.count = count;
    filter.settings.seed = 2024;
    filter.settings.starSize = shape == Shape::Dots ? 0.6f : 1.5f;
    filter.settings.blurOn = shape == Shape::Streaks ? 1 : 0;
    filter.settings.blurDimming = 40;
    filter.streakStart = 1.0f - static_cast<float>(filter.settings.blurAmount) * 0.01f;
    // The old buffers are released before a new catalogue is built.
    filter.FreeStarBuffers();
    filter.BuildCatalogue();
}

void FrameViews(StarsFilter& filter, CameraView& now, CameraView& before) {
    INode* node = filter.FindCamera("Cam");
    // One frame of 160 ticks earlier, so at 58 degrees.
    filter.EvaluateCameraView(node, 4800 - 160, before);
    filter.EvaluateCameraView(node, 4800, now);
}

studio::MemoryBitmap* NewFrame(int width, int height) { return studio::NewBitmap(width, height); }

}  // namespace bench
