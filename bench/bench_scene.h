// SPDX-License-Identifier: MIT
// What the benchmarks share: a filter over the studio host with one camera, frames, and
// the star catalogues of the drawing figures.
#pragma once

#include <cstdint>
#include <vector>

#include "camera/camera_view.h"
#include "catalogue/star_record.h"
#include "plugin/stars_filter.h"
#include "studio/host/bitmap.h"

namespace bench {

enum class Shape { Dots, Discs, Streaks };
const char* ShapeName(Shape shape);

// The module attached to its string table, the host reset, a camera "Cam" with a 90 degree
// field of view turning about 2 degrees a frame (160 ticks) about the vertical axis.
void PrepareHost();

// A filter drawing shape with count random stars from a fixed seed; the catalogue is built.
void PrepareFilter(StarsFilter& filter, Shape shape, int count);

// The views the frame pipeline would use for a frame at tick 4800.
void FrameViews(StarsFilter& filter, CameraView& now, CameraView& before);

// A zeroed studio bitmap owned by the caller (delete with DeleteThis).
studio::MemoryBitmap* NewFrame(int width, int height);

// Star counts and frame sizes of the growth figures.
inline constexpr int64_t GrowthCounts[] = {10000, 100000, 1000000};
struct Size {
    int width;
    int height;
};
inline constexpr Size GrowthSizes[] = {{960, 540}, {1920, 1080}, {3840, 2160}};

}  // namespace bench
