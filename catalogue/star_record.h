// SPDX-License-Identifier: MIT
// One catalogue star: 17 packed bytes, the same in memory and in a star database file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/star_file.h"

#pragma pack(push, 1)
struct StarRecord {
    float x;  // direction from the viewer; generated stars have length 1000
    float y;
    float z;
    float magnitude;     // smaller is brighter; the scales span 0 (brightest) to 10
    uint8_t brightness;  // level 0..255, always recomputed from the magnitude
};
#pragma pack(pop)

static_assert(sizeof(StarRecord) == StarFileRecordSize);
static_assert(offsetof(StarRecord, x) == 0);
static_assert(offsetof(StarRecord, y) == 4);
static_assert(offsetof(StarRecord, z) == 8);
static_assert(offsetof(StarRecord, magnitude) == 12);
static_assert(offsetof(StarRecord, brightness) == 16);
