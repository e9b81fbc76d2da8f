// SPDX-License-Identifier: MIT
// draw::Disc: inside, outside and rim pixels from the corners' distances to the rim.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "draw_fixture.h"

namespace draw_test {
namespace {

using DiscTest = DrawTest;

// Feeds draw::Disc a centre, radius, aspect and level and compares the pixels it lights. Tables of
// expected deposits fix the rim shares, extents check symmetry and stretching, and a bitmap that
// keeps its pixels checks the colour. The shared canvas goes on logging writes and counting reads
// across calls, so it is cleared before a new drawing is judged. Extreme input has to end in a
// full frame or in no bitmap access at all.
struct DiscCase {
    const char* what;
    tervane_test::DiscExpectation disc;
};

TEST_F(DiscTest, CornerDistancesDecideEachPixel) {
    // The corners of a pixel lie 0.7071 from its centre. Radius 0.7 therefore reaches none of
    // them, while 0.71 takes in all four; the neighbours share those corners, but just 0.003
    // inside the rim, so their level truncates to 0 and is still deposited.
    const DiscCase cases[] = {
        {"r 0.5 on a pixel centre: no corner inside", {10.5f, 20.5f, 0.5f, 1.0f, 255, {}}},
        {"r 0.7 on a pixel centre: no corner inside", {10.5f, 20.5f, 0.7f, 1.0f, 255, {}}},
        {"r 0.71 on a pixel centre: the centre full, the eight neighbours 0",
         {10.5f,
          20.5f,
          0.71f,
          1.0f,
          255,
          {{9, 19, 0},
           {9, 20, 0},
           {9, 21, 0},
           {10, 19, 0},
           {10, 20, 255},
           {10, 21, 0},
           {11, 19, 0},
           {11, 20, 0},
           {11, 21, 0}}}},
        {"r 0.5 on a pixel corner: a quarter each",
         {10.0f, 20.0f, 0.5f, 1.0f, 255, {{9, 19, 63}, {9, 20, 63}, {10, 19, 63}, {10, 20, 63}}}},
        {"r 1.5 stretched by 1.333: column 12 has no corner inside", tervane_test::StretchedDisc},
    };
    for (const DiscCase& c : cases) {
        canvas.writes.clear();
        filter.aspect = c.disc.aspect;
        draw::Disc(Target(), c.disc.centreX, c.disc.centreY, c.disc.radius, c.disc.aspect, filter.aspect, c.disc.level);
        EXPECT_EQ(Deposits(), c.disc.deposits) << c.what;
    }
}

struct Extent {
    int x0, x1, y0, y1;
    bool operator==(const Extent&) const = default;
};

Extent ExtentOf(const std::vector<Deposit>& deposits) {
    // The bounds start inverted and outside the frame, so the first deposit replaces all four; an
    // empty list returns them unchanged and matches no real extent.
    Extent e{1 << 20, -(1 << 20), 1 << 20, -(1 << 20)};
    for (const Deposit& d : deposits)
        e = {std::min(e.x0, d.x), std::max(e.x1, d.x), std::min(e.y0, d.y), std::max(e.y1, d.y)};
    return e;
}

TEST_F(DiscTest, AspectOneIsACircleAndALargerAspectStretchesTheRows) {
    for (float centre : {20.5f, 20.25f, 19.8f}) {
        canvas.writes.clear();
        draw::Disc(Target(), centre, centre, 2.5f, 1.0f, filter.aspect, 255);
        int levels[48][64] = {};
        // Stored as level + 1 so that a level-0 deposit differs from a pixel left alone.
        for (const Deposit& d : Deposits()) levels[d.y][d.x] = d.level + 1;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) ASSERT_EQ(levels[y][x], levels[x][y]) << centre << " at " << x << ", " << y;
    }

    canvas.writes.clear();
    draw::Disc(Target(), 20.5f, 20.5f, 2.5f, 1.0f, filter.aspect, 255);
    EXPECT_EQ(ExtentOf(Deposits()), (Extent{18, 22, 18, 22}));

    canvas.writes.clear();
    filter.aspect = 2.0f;
    draw::Disc(Target(), 20.5f, 20.5f, 2.5f, 2.0f, filter.aspect, 255);
    // Aspect 2 doubles the vertical reach: 20.5 ± 5 covers rows 15 to 25, while 20.5 ± 2.5 still
    // gives columns 18 to 22.
    EXPECT_EQ(ExtentOf(Deposits()), (Extent{18, 22, 15, 25}));
}

TEST_F(DiscTest, DepositsTheGivenColour) {
    RecordingBitmap keeping(64, 48);
    targetBitmap = &keeping;
    const BMM_Color_64 tint = {0x7700, 0x8800, 0x9900, 0};
    draw::Disc(Target(tint), 10.5f, 20.5f, 1.5f, 1.0f, filter.aspect, 255);
    EXPECT_EQ(keeping.At(10, 20), tint);
}

TEST_F(DiscTest, HugeDiscFillsTheFrameAndNonFiniteOrFarDiscsDrawNothing) {
    draw::Disc(Target(), 32.0f, 24.0f, 1.0e30f, 1.0f, filter.aspect, 99);
    const std::vector<Deposit> full = Deposits();
    // Column 0 and row 0 take no light, which leaves 63 × 47 of the 64 × 48 pixels. Squaring a
    // radius of 1e30 in single precision would give infinity.
    ASSERT_EQ(full.size(), size_t(63 * 47));
    EXPECT_TRUE(std::all_of(full.begin(), full.end(), [](const Deposit& d) { return d.level == 99; }));
    EXPECT_EQ(full.front(), (Deposit{1, 1, 99}));
    EXPECT_EQ(full.back(), (Deposit{63, 47, 99}));

    canvas.writes.clear();
    // The filled frame above left reads behind, so the counter is reset before the check for none.
    canvas.reads = 0;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float discs[][4] = {{nan, 20, 2, 1},    {20, inf, 2, 1},   {20, 20, nan, 1},  {20, 20, inf, 1},
                              {20, 20, 2, nan},   {20, 20, 2, -inf}, {1e30f, 20, 2, 1}, {20, -1e30f, 2, 1},
                              {-3e38f, 20, 2, 1}, {20, 20, -2, 1}};
    for (const auto& d : discs) draw::Disc(Target(), d[0], d[1], d[2], d[3], filter.aspect, 255);
    EXPECT_TRUE(canvas.writes.empty());
    EXPECT_EQ(canvas.reads, 0);
}

}  // namespace
}  // namespace draw_test
