// The boxes a motion streak is laid down with, handed one by one to a sink (DrawDot when
// drawing; a recorder in the tests).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "draw/draw_numbers.h"

namespace draw {

// One box, as DrawDot takes it: centre and size in pixels, level of a fully covered pixel.
struct StreakBox {
    float cx;
    float cy;
    float w;
    float h;
    int level;
};

struct StreakSetup {
    float streakStart;    // share of the motion, from the previous position, not drawn
    int32_t blurDimming;  // percent; 0 turns dimming off
    int width;            // the target's storage, which bounds the middle boxes
    int height;
};

namespace detail {

// The run of middle boxes along the major axis: box k is centred at major = first + k
// (integers) and minor = start + (k + 1) × step accumulated in single precision. Only
// boxes centred at major 0 .. extent + 1 can reach the pixels 1 .. extent - 1 a deposit
// accepts; the rest are skipped. Skipping a few boxes before the frame keeps the exact
// accumulated minor position; a start further off than a bound tied to the target's size
// takes the position from one product instead, so no run ever costs more than the frame.
template <class Emit>
void MiddleRun(float first, float start, float step, double count, int extent, int skipLimit, Emit&& emit) {
    if (!(count > 0)) return;
    const double lastMajor = double(first) + (count - 1.0);
    const double from = std::max(double(first), 0.0);
    const double to = std::min(lastMajor, double(extent) + 1.0);
    if (!(from <= to)) return;

    float major = first;
    float minor = Held(double(start) + step);
    const double skip = from - double(first);
    if (skip <= skipLimit) {
        for (int k = 0; k < static_cast<int>(skip); ++k) {
            major += 1.0f;
            minor += step;
        }
    } else {
        major = Held(from);
        minor = Held(double(start) + (skip + 1.0) * step);
    }
    const int boxes = static_cast<int>(to - from) + 1;
    for (int k = 0; k < boxes; ++k) {
        emit(major, minor);
        major += 1.0f;
        minor += step;
    }
}

}  // namespace detail

// Lays the streak from (x0, y0), the previous position, to (x1, y1), the current one:
// the last (1 - streakStart) of the motion, dimmed by the motion's whole length, as one
// box when it is exactly horizontal, vertical or a point, else one box per column
// (x-major) or row (y-major) with fractional ends. Boxes come in drawing order.
template <class Sink>
void LayStreak(float x0, float y0, float x1, float y1, float size, int level, const StreakSetup& setup, Sink&& sink) {
    if (!Finite(x0, y0, x1, y1) || !std::isfinite(size)) return;

    const double dx = double(x1) - x0;
    const double dy = double(y1) - y0;
    float sx = Held(x0 + dx * setup.streakStart);
    float sy = Held(y0 + dy * setup.streakStart);

    if (setup.blurDimming != 0) {
        const double length = std::sqrt(dx * dx + dy * dy);
        const double dimmed = level / ((length * (setup.blurDimming * double(0.01f)) + size) / size);
        if (!std::isfinite(dimmed)) return;
        level = TruncLevel(dimmed);
    }

    if (sx == x1 && sy == y1) {
        sink(StreakBox{sx, sy, size, size, level});
        return;
    }
    if (sx == x1) {
        sink(StreakBox{sx, Held((double(y1) + sy) * 0.5), size, Held(std::fabs(double(y1) - sy) + size), level});
        return;
    }
    if (sy == y1) {
        sink(StreakBox{Held((double(x1) + sx) * 0.5), sy, Held(std::fabs(double(x1) - sx) + size), size, level});
        return;
    }

    if (x1 < sx) {
        std::swap(sx, x1);
        std::swap(sy, y1);
    }
    const float ddx = Held(double(x1) - sx);
    const float ddy = Held(double(y1) - sy);
    const float half = Held(size * 0.5);
    const double lit = static_cast<float>(level);
    // A few frames' worth of skipped boxes is still cheap to step through exactly.
    const int skipLimit = 16 * (setup.width + setup.height) + 256;

    if (std::fabs(ddy) < std::fabs(ddx)) {
        const float slope = Held(double(ddy) / ddx);
        const float xs = Held(double(sx) - half);
        const float cs = Held(std::trunc(double(xs) + 0.5));
        const float ya = Held(sy - (double(sx) - cs) * slope);
        sink(StreakBox{cs, ya, 1.0f, size, TruncLevel((1.0 - Frac(xs)) * lit)});

        // The end column's centre is truncated first and then moved by a half, unlike the
        // start's; the two ends are placed differently on purpose.
        const float xe = Held(double(x1) + half);
        const float ce = Held(std::trunc(xe) + 0.5);
        sink(StreakBox{ce, Held(y1 + (double(ce) - x1) * slope), 1.0f, size, TruncLevel(Frac(xe) * lit)});

        // Computed in double: ends far outside the frame have spans no int holds.
        const double count = std::trunc(xe) - std::trunc(xs) - 1.0;
        detail::MiddleRun(Held(double(cs) + 1.0), ya, slope, count, setup.width, skipLimit, [&](float x, float y) {
            sink(StreakBox{x, y, 1.0f, size, level});
        });
        return;
    }

    if (y1 < sy) {
        std::swap(sx, x1);
        std::swap(sy, y1);
    }
    const float m = Held(double(ddx) / ddy);
    const float ys = Held(double(sy) - half);
    const float cs = Held(std::trunc(double(ys) + 0.5));
    const float xa = Held(sx - (double(sy) - cs) * m);
    sink(StreakBox{xa, cs, size, 1.0f, TruncLevel((1.0 - Frac(ys)) * lit)});

    const float ye = Held(double(y1) + half);
    const float ce = Held(std::trunc(double(ye) + 0.5));
    sink(StreakBox{Held(x1 + (double(ce) - y1) * m), ce, size, 1.0f, TruncLevel(Frac(ye) * lit)});

    // Both ends in one row still give one full box: the count is taken as a magnitude.
    const double count = std::fabs(std::trunc(ye) - std::trunc(ys) - 1.0);
    detail::MiddleRun(Held(double(cs) + 1.0), xa, m, count, setup.height, skipLimit, [&](float y, float x) {
        sink(StreakBox{x, y, size, 1.0f, level});
    });
}

}  // namespace draw
