// SPDX-License-Identifier: MIT
// The anti-aliased disc, stretched vertically by the pixel aspect.
#include <algorithm>
#include <cmath>

#include "draw/canvas.h"
#include "draw/draw_numbers.h"
#include "plugin/stars_filter.h"

using draw::Held;

namespace {

// Where along the edge from inside corner p to outside corner q the rim crosses, as a
// share of the edge measured from p.
double Crossing(float p, float q) { return -double(p) / (double(q) - double(p)); }

// Covered share of a rim pixel from the signed rim distances of its corners (negative
// inside).
float RimCoverage(float tl, float bl, float br, float tr) {
    const int pattern = (tl < 0 ? 1 : 0) + (bl < 0 ? 2 : 0) + (br < 0 ? 4 : 0) + (tr < 0 ? 8 : 0);
    switch (pattern) {
    case 1:
        return Held(0.5 * std::max(Crossing(tl, tr), Crossing(tl, bl)));
    case 2:
        return Held(0.5 * std::max(Crossing(bl, tl), Crossing(bl, br)));
    case 4:
        return Held(0.5 * std::max(Crossing(br, bl), Crossing(br, tr)));
    case 8:
        return Held(0.5 * std::max(Crossing(tr, br), Crossing(tr, tl)));
    case 3:
        return Held(0.5 * (Crossing(tl, tr) + Crossing(bl, br)));
    case 6:
        return Held(0.5 * (Crossing(bl, tl) + Crossing(br, tr)));
    case 9:
        return Held(0.5 * (Crossing(tl, bl) + Crossing(tr, br)));
    case 12:
        return Held(0.5 * (Crossing(tr, tl) + Crossing(br, bl)));
    case 7:
        return Held(0.5 * (1.0 + std::max(Crossing(br, tr), Crossing(tl, tr))));
    case 11:
        return Held(0.5 * (1.0 + std::max(Crossing(bl, br), Crossing(tr, br))));
    case 13:
        return Held(0.5 * (1.0 + std::max(Crossing(tl, bl), Crossing(br, bl))));
    case 14:
        return Held(0.5 * (1.0 + std::max(Crossing(tr, tl), Crossing(bl, tl))));
    // Only rounding with a corner on the rim gives these: the corners straddle it.
    case 15:
        return 1.0f;
    case 5:
    case 10:
        return 0.5f;
    default:
        return 0.0f;
    }
}

}  // namespace

void draw::Disc(const Canvas& canvas, float cx, float cy, float radius, float yScale, float aspect, int level) {
    if (!Finite(cx, cy, radius, yScale)) return;

    const double x0 = std::trunc(double(cx) - radius);
    const double x1 = std::trunc(double(cx) + radius);
    const double rowReach = double(radius) * yScale;
    const double y0 = std::trunc(double(cy) - rowReach);
    const double y1 = std::trunc(double(cy) + rowReach);
    if (x0 > x1) return;

    // Every pixel is decided from its own corners, so visiting only those a deposit
    // accepts changes nothing inside the frame.
    int xa, xb, ya, yb;
    if (!ClipSpan(x0, x1, canvas.width, xa, xb) || !ClipSpan(y0, y1, canvas.height, ya, yb)) return;

    const float r2 = Held(double(radius) * radius);
    for (int x = xa; x <= xb; ++x) {
        const float dxL = Held(double(x) - cx);
        const float dxR = Held(double(dxL) + 1.0);
        for (int y = ya; y <= yb; ++y) {
            // Vertical offsets in column units.
            const float dyT = Held((double(y) - cy) / aspect);
            const float dyB = Held((double(y) + 1.0 - cy) / aspect);
            const float tl = Held(double(dxL) * dxL + double(dyT) * dyT);
            const float bl = Held(double(dxL) * dxL + double(dyB) * dyB);
            const float br = Held(double(dxR) * dxR + double(dyB) * dyB);
            const float tr = Held(double(dxR) * dxR + double(dyT) * dyT);
            if (tl < r2 && bl < r2 && br < r2 && tr < r2) {
                Deposit(canvas, x, y, level);
                continue;
            }
            // A corner exactly on the rim counts as outside.
            if (!(tl < r2 || bl < r2 || br < r2 || tr < r2)) continue;
            auto rim = [radius](float squared) { return Held(std::sqrt(double(squared)) - radius); };
            const float coverage = RimCoverage(rim(tl), rim(bl), rim(br), rim(tr));
            Deposit(canvas, x, y, TruncLevel(double(level) * coverage));
        }
    }
}
