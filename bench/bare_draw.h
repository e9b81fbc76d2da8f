// SPDX-License-Identifier: MIT
// The drawing bound: the projections and the same deposits as the module's drawing pass,
// written straight into a plain pixel array with no host in between. The benchmark checks
// once that it gives the module's frame exactly, so both do the same work.
#pragma once

#include <cstdint>
#include <vector>

#include "camera/camera_view.h"
#include "catalogue/star_record.h"
#include "host/types.h"

namespace bench {

struct BareScene {
    const StarRecord* stars;
    int count;
    CameraView now;
    CameraView before;
    bool streaks;
    float starSize;
    float streakStart;
    int blurDimming;
    uint32_t colours[4];
};

// A visible star as the bound draws it: previous and current position, level, index.
struct BareStar {
    float x0, y0, x1, y1;
    int32_t index;
    int32_t level;
};

struct BareFrame {
    int width;
    int height;
    std::vector<BMM_Color_64> pixels;  // row after row
    std::vector<ProjectedStar> now;
    std::vector<ProjectedStar> before;
    std::vector<BareStar> order;  // the visible stars, row by row
};

// Draws the scene into frame.pixels (adding to what is there), all rows, stars behind a
// frame of alpha 0, taking the visible stars in row order.
void BareDraw(const BareScene& scene, BareFrame& frame);

}  // namespace bench
