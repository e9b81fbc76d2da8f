// SPDX-License-Identifier: MIT
// Number handling the drawing routines share: where values are held in single precision,
// how weighted levels are truncated, and which pixels of the target can receive light.
#pragma once

#include <algorithm>
#include <cmath>

#include "plugin/stars_filter.h"

namespace draw {

// Sums and products are carried in double; a value that is kept is rounded to float here.
inline float Held(double v) { return static_cast<float>(v); }

// Floating remainder by 1 with the sign of v.
inline float Frac(float v) { return std::fmod(v, 1.0f); }

// A weighted level truncated toward zero. Values no int holds arise only for pixels the
// deposit discards (or from out-of-range levels); they become 0 instead of undefined.
inline int TruncLevel(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return 0;
    return static_cast<int>(v);
}

inline bool Finite(float a, float b, float c, float d) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// The part of the truncated span lo..hi (integer-valued, possibly huge or infinite) that
// lies in 1 .. size - 1, the only columns or rows a deposit accepts. False when empty.
inline bool ClipSpan(double lo, double hi, int size, int& first, int& last) {
    const double a = std::max(lo, 1.0);
    const double b = std::min(hi, static_cast<double>(size - 1));
    if (!(a <= b)) return false;
    first = static_cast<int>(a);
    last = static_cast<int>(b);
    return true;
}

}  // namespace draw
