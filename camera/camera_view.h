// SPDX-License-Identifier: MIT
// What the projection needs of a camera at one time, and where each star lands.
#pragma once

#include <cstdint>

#include "host/geom.h"

struct CameraView {
    Matrix3 inverse;  // inverse of the world matrix with unit axes and no translation
    float fov;        // horizontal field of view, radians, spanning the target's width
};

enum Visibility : int16_t {
    Behind = -1,    // not more than 100 units in front; x and y left untouched
    OffScreen = 0,  // in front, truncated position outside the target
    OnScreen = 1,   // in front, truncated position inside the target
};

struct ProjectedStar {
    float x;             // screen column, 0 at the left edge
    float y;             // screen row, 0 at the top, growing downward
    int16_t visibility;  // a Visibility code; the drawing pass adds two of them
};
