// SPDX-License-Identifier: MIT
// Basic value types of the host SDK: pixels, time, class identifiers.
#pragma once

#include <cstdint>

// One pixel: four unsigned 16-bit channels. Full colour intensity is 0xFF00,
// an 8-bit value carried in the high byte.
struct BMM_Color_64 {
    uint16_t r = 0;
    uint16_t g = 0;
    uint16_t b = 0;
    uint16_t a = 0;
};
static_assert(sizeof(BMM_Color_64) == 8);

// Host time, in ticks: 4800 per second.
using TimeValue = int32_t;
inline constexpr TimeValue TIME_NegInfinity = INT32_MIN;
inline constexpr TimeValue TIME_PosInfinity = INT32_MAX;
inline constexpr int TicksPerSecond = 4800;

// A closed range of time, in ticks.
struct Interval {
    TimeValue start = 0;
    TimeValue end = 0;
    Interval() = default;
    Interval(TimeValue s, TimeValue e) : start(s), end(e) {}
    TimeValue Start() const { return start; }
    TimeValue End() const { return end; }
};

// A plug-in class identifier: two 32-bit words.
struct Class_ID {
    uint32_t a = 0;
    uint32_t b = 0;
    bool operator==(const Class_ID&) const = default;
};

using SClass_ID = uint32_t;
inline constexpr SClass_ID CAMERA_CLASS_ID = 32;
inline constexpr SClass_ID LIGHT_CLASS_ID = 48;
inline constexpr SClass_ID GEOMOBJECT_CLASS_ID = 16;
inline constexpr SClass_ID HELPER_CLASS_ID = 64;
inline constexpr SClass_ID FLT_CLASS_ID = 0xE00;
