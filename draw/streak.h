// SPDX-License-Identifier: MIT
// The boxes a motion streak is laid down with, handed one by one to a sink (draw::Dot
// when drawing; a recorder in the tests).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "draw/draw_numbers.h"

namespace draw {

// One box, as draw::Dot takes it: centre and size in pixels, level of a fully covered pixel.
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

// Where a float that starts at value and has step added count times stands, as the
// additions one by one would leave it, in a bounded number of operations. Between two
// powers of two (and on the even grid of 2^-149 around zero) every value is a whole number
// of units u apart, so each addition moves the value by the same whole number of units
// while the sums stay in that stretch; a tie moves it to the even unit first, after which
// the step is even and stays so. A stretch is therefore crossed in one product, and only
// the additions that leave a stretch, settle a tie or meet a value that no longer changes
// are made one at a time: a few per stretch, and there are fewer than 600 stretches.
inline float Accumulated(float value, float step, double count) {
    while (count > 0) {
        const float next = value + step;
        count -= 1.0;
        // A value that one addition leaves alone stays so for good; so do infinities and NaN.
        if (next == value || !std::isfinite(next)) return next;
        value = next;
        if (!(count > 0)) break;

        // The stretch of value, with the bounds of sums (in units) that keep to its grid.
        // Values are mirrored to positive outside the grid around zero: rounding is symmetric.
        double unit, lo, hi;
        bool mirrored = false;
        float v = value;
        float s = step;
        if (std::fabs(value) < 0x1p-125f) {
            unit = 0x1p-149;
            lo = -(0x1p24 - 1.0);
            hi = 0x1p24;
        } else {
            if (value < 0) {
                mirrored = true;
                v = -value;
                s = -step;
            }
            int exponent = 0;
            std::frexp(v, &exponent);
            unit = std::ldexp(1.0, exponent - 24);
            lo = 0x1p23;
            hi = 0x1p24;
        }
        double units = double(v) / unit;  // whole
        const double t = double(s) / unit;
        const double below = std::floor(t);
        double move = below;
        if (t - below > 0.5) {
            move = below + 1.0;
        } else if (t - below == 0.5) {
            if (std::fmod(units, 2.0) != 0) continue;  // one more addition settles the tie
            if (std::fmod(below, 2.0) != 0) move = below + 1.0;
        }
        const double sum = units + t;
        if (move == 0 || !(sum >= lo && sum < hi)) continue;

        // The number of additions whose sums stay in the stretch: sum + i × move for i from 0.
        double fit = move > 0 ? std::ceil((hi - sum) / move) : std::floor((sum - lo) / -move) + 1.0;
        auto inside = [&](double i) {
            const double at = sum + i * move;
            return at >= lo && at < hi;
        };
        while (fit > 0 && !inside(fit - 1.0)) fit -= 1.0;
        while (inside(fit)) fit += 1.0;
        const double taken = std::min(fit, count);
        units += taken * move;
        count -= taken;
        const float landed = static_cast<float>(units * unit);
        value = mirrored ? -landed : landed;
    }
    return value;
}

// The run of middle boxes along the major axis, as count boxes stepped one by one would
// lay it: the first centred at (first, start + step), each next one 1 further along the
// major axis and step further along the minor, each sum held in single precision. Only boxes centred at major 0 ..
// extent + 1 can reach the pixels 1 .. extent - 1 a deposit accepts, so only those are emitted; the boxes before them
// are replayed, not stepped, so a start however far off costs no more than the frame.
template <class Emit>
void MiddleRun(float first, float start, float step, double count, int extent, Emit&& emit) {
    if (!(count > 0)) return;
    // Up to 2^24 every whole number is a float and the major coordinate steps by exactly 1;
    // beyond it an addition of 1 rounds, after at most one such addition for good.
    float major = first;
    double skipped = 0;
    while (major < 0 && skipped < count) {
        if (major >= -0x1p24f) {
            skipped += -double(major);
            major = 0;
            break;
        }
        const float next = major + 1.0f;
        if (next == major) return;  // stuck before the frame: no box of the run lights it
        major = next;
        skipped += 1.0;
    }
    if (!(skipped < count)) return;

    float minor = Accumulated(start, step, skipped + 1.0);
    for (double k = skipped; k < count && major <= float(extent) + 1.0f; k += 1.0) {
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
        detail::MiddleRun(Held(double(cs) + 1.0), ya, slope, count, setup.width, [&](float x, float y) {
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
    detail::MiddleRun(Held(double(cs) + 1.0), xa, m, count, setup.height, [&](float y, float x) {
        sink(StreakBox{x, y, size, 1.0f, level});
    });
}

}  // namespace draw
