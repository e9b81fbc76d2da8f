// SPDX-License-Identifier: MIT
// Shapes that straddle the frame's edges deposit, inside the frame, exactly what the
// drawing rules give when nothing is clipped. The reference here follows the rules
// literally over every pixel and box, with no regard for the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "draw_fixture.h"

namespace draw_test {
namespace {

using DepositList = std::vector<Deposit>;

// Rounds to single precision. Deposits are compared for exact equality, so where a reference
// formula rounds and where it stays in double is part of the rule; moving an F can change a
// truncated level by one.
float F(double v) { return static_cast<float>(v); }

// Splits a box given by centre and size into per-pixel deposits, each the level times the covered
// share. The box at 63.7, 10.2 sized 0.9 by 0.4 spans x 63.25 to 64.15 in row 10, so 237 becomes
// int(0.4 * 0.75 * 237) = 71 in column 63 and 14 in column 64. Pixels with no coverage are still
// listed, with level 0.
void ReferenceDot(float cx, float cy, float w, float h, int level, DepositList& out) {
    const float left = F(cx - w * 0.5), top = F(cy - h * 0.5);
    // Measured from the already rounded left and top, not from the centre, so the far edges carry
    // that rounding too.
    const float right = F(left + double(w)), bottom = F(top + double(h));
    // Conversion truncates toward zero, so edges at -0.35 and 0.55 both fall in row 0. The near
    // share is then 1.35, yet 1.35 + 0.55 - 1 still gives the true height of 0.9.
    const int c0 = int(left), c1 = int(right), r0 = int(top), r1 = int(bottom);
    const float fl = F(1.0 - std::fmod(left, 1.0f)), fr = std::fmod(right, 1.0f);
    const float ft = F(1.0 - std::fmod(top, 1.0f)), fb = std::fmod(bottom, 1.0f);
    const double L = float(level);
    if (c0 == c1 && r0 == r1) {
        const float fx = F(double(fl) + fr - 1.0);
        out.push_back({c0, r0, int((double(ft) + fb - 1.0) * fx * level)});
    } else if (c0 == c1) {
        // With both edges in one column, the covered width is what the two edge shares have in
        // common: shares of 0.8 and 0.7 leave 0.5.
        const float fx = F(double(fl) + fr - 1.0);
        out.push_back({c0, r0, int(double(fx) * ft * L)});
        for (int r = r0 + 1; r < r1; ++r) out.push_back({c0, r, int(double(fx) * L)});
        out.push_back({c0, r1, int(double(fx) * fb * L)});
    } else if (r0 == r1) {
        const float fy = F(double(ft) + fb - 1.0);
        out.push_back({c0, r0, int(double(fy) * fl * L)});
        for (int c = c0 + 1; c < c1; ++c) out.push_back({c, r0, int(double(fy) * L)});
        out.push_back({c1, r0, int(double(fy) * fr * L)});
    } else {
        // Emits a partly covered top or bottom row, where f is the row's vertical share and the
        // two end pixels are also scaled by their horizontal share.
        auto edgeRow = [&](int r, float f) {
            out.push_back({c0, r, int(double(f) * fl * L)});
            for (int c = c0 + 1; c < c1; ++c) out.push_back({c, r, int(double(f) * L)});
            out.push_back({c1, r, int(double(f) * fr * L)});
        };
        edgeRow(r0, ft);
        for (int r = r0 + 1; r < r1; ++r) {
            out.push_back({c0, r, int(double(fl) * L)});
            for (int c = c0 + 1; c < c1; ++c) out.push_back({c, r, level});
            out.push_back({c1, r, int(double(fr) * L)});
        }
        edgeRow(r1, fb);
    }
}

// Visits the disc's bounding box column by column and estimates each pixel's coverage from its
// four corners. The aspect stretches the disc vertically, so vertical distances are divided by it
// before they are compared with the radius.
void ReferenceDisc(float cx, float cy, float radius, float aspect, int level, DepositList& out) {
    const int xa = int(cx - double(radius)), xb = int(cx + double(radius));
    const int ya = int(cy - double(radius) * aspect), yb = int(cy + double(radius) * aspect);
    const float r2 = F(double(radius) * radius);
    for (int x = xa; x <= xb; ++x) {
        for (int y = ya; y <= yb; ++y) {
            const float dxL = F(x - double(cx)), dxR = F(dxL + 1.0);
            const float dyT = F((y - double(cy)) / aspect), dyB = F((y + 1.0 - cy) / aspect);
            const float sq[4] = {F(double(dxL) * dxL + double(dyT) * dyT), F(double(dxL) * dxL + double(dyB) * dyB),
                                 F(double(dxR) * dxR + double(dyB) * dyB), F(double(dxR) * dxR + double(dyT) * dyT)};
            // A corner exactly on the circle counts as outside. With centre 32, 24 and radius 40,
            // the lower right corner of pixel 63, 47 has 32 * 32 + 24 * 24 = 1600 = r2, so only
            // three corners are inside; the crossing fractions below are then 1 and the pixel
            // still gets the full 241.
            const int inside = int(sq[0] < r2) + int(sq[1] < r2) + int(sq[2] < r2) + int(sq[3] < r2);
            if (inside == 4) out.push_back({x, y, level});
            // A pixel with no corner inside gets no deposit at all, not even one of level 0, even
            // if the circle bulges across one of its sides.
            if (inside == 0 || inside == 4) continue;
            float d[4];  // TL, BL, BR, TR
            // Signed distance to the circle, negative inside.
            for (int i = 0; i < 4; ++i) d[i] = F(std::sqrt(double(sq[i])) - radius);
            // Fraction of the side from corner p, inside, to corner q, outside, that lies within
            // the circle, by linear interpolation. Distances of -0.25 and 0.75 give 0.25.
            auto t = [&](int p, int q) { return -double(d[p]) / (double(d[q]) - d[p]); };
            const int TL = 0, BL = 1, BR = 2, TR = 3;
            const int pattern = (d[TL] < 0) + 2 * (d[BL] < 0) + 4 * (d[BR] < 0) + 8 * (d[TR] < 0);
            double c = 0;
            switch (pattern) {
            case 1:
                // One corner inside counts as half the longer crossing, not as the triangle's
                // area: crossings of 0.6 and 0.4 give 0.3.
                c = 0.5 * std::max(t(TL, TR), t(TL, BL));
                break;
            case 2:
                c = 0.5 * std::max(t(BL, TL), t(BL, BR));
                break;
            case 4:
                c = 0.5 * std::max(t(BR, BL), t(BR, TR));
                break;
            case 8:
                c = 0.5 * std::max(t(TR, BR), t(TR, TL));
                break;
            case 3:
                // Two neighbouring corners inside give the mean of the two crossed sides, the area
                // of the trapezoid they bound.
                c = 0.5 * (t(TL, TR) + t(BL, BR));
                break;
            case 6:
                c = 0.5 * (t(BL, TL) + t(BR, TR));
                break;
            case 9:
                c = 0.5 * (t(TL, BL) + t(TR, BR));
                break;
            case 12:
                c = 0.5 * (t(TR, TL) + t(BR, BL));
                break;
            case 7:
                // Three corners inside give one half plus half the longer crossing towards the
                // outside corner: 0.4 and 0.6 give 0.8.
                c = 0.5 * (1 + std::max(t(BR, TR), t(TL, TR)));
                break;
            case 11:
                c = 0.5 * (1 + std::max(t(BL, BR), t(TR, BR)));
                break;
            case 13:
                c = 0.5 * (1 + std::max(t(TL, BL), t(BR, BL)));
                break;
            case 14:
                c = 0.5 * (1 + std::max(t(TR, TL), t(BL, TL)));
                break;
            // Squared distances to opposite corners of a rectangle have equal sums, so, rounding
            // aside, two opposite corners can't be the only ones inside. The failure is not fatal,
            // and c stays 0 for the deposit below.
            default:
                ADD_FAILURE() << "pattern " << pattern << " at " << x << ", " << y;
                break;
            }
            out.push_back({x, y, int(level * double(F(c)))});
        }
    }
}

// Draws a moving dot's trail as boxes one pixel long along the dominant axis. The box at the lower
// end comes first, then the one at the upper end, then those between; Compare checks the deposits
// in this order.
void ReferenceStreak(float x0, float y0, float x1, float y1, float size, int level, float streakStart, int dimming,
                     DepositList& out) {
    const double dx = double(x1) - x0, dy = double(y1) - y0;
    // Skips the first part of the path: from -30, 10 to 20, 14 with streakStart 0.25, the trail
    // begins at -17.5, 11.
    float sx = F(x0 + dx * streakStart), sy = F(y0 + dy * streakStart);
    // Uses the length of the whole path, not of the shortened trail. A path of 90 with size 1.5
    // and dimming 40 divides by (36 + 1.5) / 1.5 = 25, taking 200 to 8.
    if (dimming != 0) level = int(level / ((std::sqrt(dx * dx + dy * dy) * (dimming * double(0.01f)) + size) / size));
    auto dot = [&](float cx, float cy, float w, float h, int l) { ReferenceDot(cx, cy, w, h, l, out); };
    if (sx == x1 && sy == y1) return dot(sx, sy, size, size, level);
    // An axis-aligned trail is a single box, lengthened by size so that it reaches half a size
    // beyond both end points.
    if (sx == x1) return dot(sx, F((double(y1) + sy) * 0.5), size, F(std::fabs(double(y1) - sy) + size), level);
    if (sy == y1) return dot(F((double(x1) + sx) * 0.5), sy, F(std::fabs(double(x1) - sx) + size), size, level);
    if (x1 < sx) std::swap(sx, x1), std::swap(sy, y1);
    const float ddx = F(double(x1) - sx), ddy = F(double(y1) - sy), half = F(size * 0.5);
    const double L = float(level);
    if (std::fabs(ddy) < std::fabs(ddx)) {
        const float slope = F(double(ddy) / ddx);
        const float xs = F(double(sx) - half);
        // The end box sits on a rounded position and is weighted by the share of its pixel that is
        // covered: xs = 3.3 gives cs = 3 and 0.7 of the level.
        const float cs = F(int(double(xs) + 0.5));
        const float ya = F(sy - (double(sx) - cs) * slope);
        dot(cs, ya, 1, size, int((1.0 - std::fmod(xs, 1.0f)) * L));
        const float xe = F(double(x1) + half);
        // This end is centred on a half pixel, whereas the steep branch rounds to a whole one, so
        // neither branch can be derived from the other by exchanging axes.
        const float ce = F(int(xe) + 0.5);
        dot(ce, F(y1 + (double(ce) - x1) * slope), 1, size, int(std::fmod(xe, 1.0f) * L));
        const int n = int(xe) - int(xs) - 1;
        float x = cs + 1.0f, y = ya + slope;
        // Positions are running single-precision sums. Computing them as start plus k times slope
        // would round differently and move boxes.
        for (int k = 0; k < n; ++k, x += 1.0f, y += slope) dot(x, y, 1, size, level);
        return;
    }
    // The steep branch, which also takes exact diagonals, steps downwards in y and so needs the
    // lower y first. Swapping after ddx and ddy are taken is harmless to m, since both would only
    // change sign.
    if (y1 < sy) std::swap(sx, x1), std::swap(sy, y1);
    const float m = F(double(ddx) / ddy);
    const float ys = F(double(sy) - half);
    const float cs = F(int(double(ys) + 0.5));
    const float xa = F(sx - (double(sy) - cs) * m);
    dot(xa, cs, size, 1, int((1.0 - std::fmod(ys, 1.0f)) * L));
    const float ye = F(double(y1) + half);
    const float ce = F(int(double(ye) + 0.5));
    dot(F(x1 + (double(ce) - y1) * m), ce, size, 1, int(std::fmod(ye, 1.0f) * L));
    // When both ends fall in the same row the difference is -1, and abs turns it into one box; the
    // shallow branch draws none there.
    const int n = std::abs(int(ye) - int(ys) - 1);
    float x = xa + m, y = cs + 1.0f;
    for (int k = 0; k < n; ++k, x += m, y += 1.0f) dot(x, y, size, 1, level);
}

class BoundedTest : public DrawTest {
protected:
    explicit BoundedTest(int width = 64, int height = 48) : DrawTest(width, height) {}
    // Keeps the order of the deposits. Row 0 and column 0 count as outside, so a 64 by 48 canvas
    // keeps columns 1 to 63 and rows 1 to 47.
    DepositList InFrame(const DepositList& all) const {
        DepositList kept;
        for (const Deposit& d : all)
            if (d.x >= 1 && d.y >= 1 && d.x < canvas.Width() && d.y < canvas.Height()) kept.push_back(d);
        return kept;
    }
    void Compare(const DepositList& reference, const char* what, int index) {
        const DepositList expected = InFrame(reference);
        const DepositList got = Deposits();
        // Guards the test data: a shape lying wholly inside the frame would not exercise clipping.
        EXPECT_GT(reference.size(), expected.size()) << what << " " << index << " does not straddle the frame";
        ASSERT_EQ(got.size(), expected.size()) << what << " " << index;
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], expected[i]) << what << " " << index << " deposit " << i;
        canvas.writes.clear();
    }
};

TEST_F(BoundedTest, DotsAcrossTheEdges) {
    // Centre x, centre y, width and height. The box at 10.2, 0.1 touches row 0 only, so nothing at
    // all is expected from it.
    const float dots[][4] = {{0.3f, 5.5f, 3.0f, 2.0f},   {-1.2f, -0.7f, 4.5f, 3.3f}, {63.4f, 47.6f, 2.7f, 2.2f},
                             {63.7f, 10.2f, 0.9f, 0.4f}, {10.2f, 0.1f, 0.6f, 0.9f},  {32.0f, 24.0f, 100.3f, 80.7f},
                             {-3.7f, 20.2f, 9.1f, 0.3f}, {20.4f, -2.1f, 0.5f, 7.3f}, {63.5f, 23.5f, 1.0f, 1.0f},
                             {-0.4f, 47.9f, 1.9f, 1.3f}};
    for (size_t i = 0; i < std::size(dots); ++i) {
        const auto& d = dots[i];
        DepositList reference;
        ReferenceDot(d[0], d[1], d[2], d[3], 237, reference);
        draw::Dot(Target(), d[0], d[1], d[2], d[3], 237);
        Compare(reference, "dot", int(i));
    }
}

TEST_F(BoundedTest, DiscsAcrossTheEdges) {
    const float discs[][4] = {{0.5f, 10.5f, 1.5f, 1.0f},  {-1.2f, -0.8f, 2.7f, 1.0f},  {63.7f, 47.2f, 1.2f, 1.333f},
                              {62.1f, 23.4f, 3.1f, 0.9f}, {32.0f, 24.0f, 40.0f, 1.0f}, {10.3f, 1.1f, 1.4f, 2.0f}};
    for (size_t i = 0; i < std::size(discs); ++i) {
        const auto& d = discs[i];
        // Disc receives the aspect twice, as d[3] and through the filter, so the two have to
        // agree.
        filter.aspect = d[3];
        DepositList reference;
        ReferenceDisc(d[0], d[1], d[2], d[3], 241, reference);
        draw::Disc(Target(), d[0], d[1], d[2], d[3], filter.aspect, 241);
        Compare(reference, "disc", int(i));
    }
}

TEST_F(BoundedTest, StreaksAcrossTheEdges) {
    struct Motion {
        float x0, y0, x1, y1, size, streakStart;
        int dimming;
    };
    // The motion from 70.3, 50.6 runs leftwards, which makes the reference exchange its end
    // points.
    const Motion motions[] = {
        {-30, 10, 20, 14, 1.5f, 0.25f, 40},
        {40, 5, 90, 30, 1.5f, 0.25f, 40},
        {10, -40, 14, 20, 2.6f, 0.25f, 40},
        {50, 20, 55, 70, 1.5f, 0.25f, 40},
        {-500.5f, -20.3f, 70.2f, 60.7f, 1.5f, 0.0f, 0},
        {0.2f, 0.3f, 0.9f, 1.4f, 0.3f, 0.0f, 0},
        {-10, 0.4f, 80, 0.4f, 1.5f, 0.25f, 40},
        {63.8f, -5, 63.8f, 60, 1.5f, 0.25f, 40},
        {30, -1500, 31.7f, 40.3f, 1.5f, 0.0f, 10},
        {70.3f, 50.6f, -20.1f, 3.3f, 2.2f, 0.1f, 0},
        {5.5f, 60.2f, 1.2f, -9.9f, 0.7f, 0.5f, 20},
    };
    for (size_t i = 0; i < std::size(motions); ++i) {
        const Motion& m = motions[i];
        // Set for each motion before the call, because Streak is passed the filter's values while
        // the reference takes them from the table.
        filter.streakStart = m.streakStart;
        filter.settings.blurDimming = m.dimming;
        DepositList reference;
        ReferenceStreak(m.x0, m.y0, m.x1, m.y1, m.size, 200, m.streakStart, m.dimming, reference);
        draw::Streak(Target(), filter.streakStart, filter.settings.blurDimming, m.x0, m.y0, m.x1, m.y1, m.size, 200);
        Compare(reference, "streak", int(i));
    }
}

class WideBoundedTest : public BoundedTest {
protected:
    WideBoundedTest() : BoundedTest(1024, 768) {}
};

// Streaks starting thousands of boxes before the frame: their single-precision steps drift
// from the exact line by a good part of a pixel on the way in, and the boxes inside must
// land where that drift puts them.
TEST_F(WideBoundedTest, StreaksFromFarBeforeTheFrameKeepTheirAccumulatedPositions) {
    // Start and end points. The last motion leaves upwards, but stepping begins at the lower y, so
    // its boxes take about 9000 steps from -9000 to reach the frame.
    const float motions[][4] = {{1000, -20000, 1020.3f, 700}, {-20000, 700, 700, 720.3f}, {900, 760, 930.7f, -9000}};
    // With no skipped start and no dimming, stepping covers the whole path and the level stays
    // 200.
    filter.streakStart = 0.0f;
    filter.settings.blurDimming = 0;
    for (size_t i = 0; i < std::size(motions); ++i) {
        const auto& m = motions[i];
        DepositList reference;
        ReferenceStreak(m[0], m[1], m[2], m[3], 0.7f, 200, 0.0f, 0, reference);
        draw::Streak(Target(), filter.streakStart, filter.settings.blurDimming, m[0], m[1], m[2], m[3], 0.7f, 200);
        Compare(reference, "far streak", int(i));
    }
}

}  // namespace
}  // namespace draw_test
