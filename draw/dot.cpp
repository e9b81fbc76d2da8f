// SPDX-License-Identifier: MIT
// The anti-aliased box: each touched pixel gets the level times its covered share.
#include <cmath>

#include "draw/canvas.h"
#include "draw/draw_numbers.h"
#include "plugin/stars_filter.h"

using draw::Held;
using draw::TruncLevel;

namespace {

// fmod(v, 1) without the library call, bit for bit, zero's sign included: the difference of
// a float and its truncation is exact. Callers pass finite values.
inline float Fraction(float v) { return std::copysign(v - std::trunc(v), v); }

}  // namespace

void draw::Dot(const Canvas& canvas, float cx, float cy, float w, float h, int level) {
    if (!Finite(cx, cy, w, h)) return;

    const float left = Held(double(cx) - double(w) * 0.5);
    const float top = Held(double(cy) - double(h) * 0.5);
    const float right = Held(double(left) + w);
    const float bottom = Held(double(top) + h);

    // The span stays in floating point: a box far outside the frame has edges no int holds.
    const double c0 = std::trunc(left);
    const double c1 = std::trunc(right);
    const double r0 = std::trunc(top);
    const double r1 = std::trunc(bottom);

    const float fl = Held(1.0 - Fraction(left));
    const float fr = Fraction(right);
    const float ft = Held(1.0 - Fraction(top));
    const float fb = Fraction(bottom);
    const double lit = static_cast<float>(level);

    // Only pixels a deposit accepts are visited; each keeps the weight of its place in the
    // whole box, so the clipped loops deposit exactly what the whole box would there.
    int ca, cb, ra, rb;
    if (!ClipSpan(c0, c1, canvas.width, ca, cb) || !ClipSpan(r0, r1, canvas.height, ra, rb)) return;

    const bool oneColumn = c0 == c1;
    const bool oneRow = r0 == r1;
    const float fx = Held(double(fl) + fr - 1.0);
    const float fy = Held(double(ft) + fb - 1.0);

    auto weighted = [&](int c, int r) -> int {
        if (oneColumn && oneRow) return TruncLevel((double(ft) + fb - 1.0) * fx * lit);
        if (oneColumn) {
            if (r == r0) return TruncLevel(double(fx) * ft * lit);
            if (r == r1) return TruncLevel(double(fx) * fb * lit);
            return TruncLevel(double(fx) * lit);
        }
        if (oneRow) {
            if (c == c0) return TruncLevel(double(fy) * fl * lit);
            if (c == c1) return TruncLevel(double(fy) * fr * lit);
            return TruncLevel(double(fy) * lit);
        }
        const bool edgeRow = r == r0 || r == r1;
        const bool edgeColumn = c == c0 || c == c1;
        const double rowShare = r == r0 ? ft : fb;
        const double columnShare = c == c0 ? fl : fr;
        if (edgeRow && edgeColumn) return TruncLevel(rowShare * columnShare * lit);
        if (edgeRow) return TruncLevel(rowShare * lit);
        if (edgeColumn) return TruncLevel(columnShare * lit);
        return level;
    };

    for (int r = ra; r <= rb; ++r) {
        for (int c = ca; c <= cb; ++c) Deposit(canvas, c, r, weighted(c, r));
    }
}
