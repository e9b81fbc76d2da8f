// SPDX-License-Identifier: MIT
// draw::Dot: the box filter's spans, edge fractions and deposit order.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "draw_fixture.h"

namespace draw_test {
namespace {

using DotTest = DrawTest;

// Checks draw::Dot, which spreads a box given by centre and size over the pixels it overlaps. The
// table lists the expected deposits in order, row by row and left to right, with levels that are
// the covered share of the given level, cut to whole numbers. Further tests use a bitmap that
// keeps its pixels, to see colour and clamping, and boxes of extreme size or position, which must
// fill the frame or leave the bitmap unread.
struct DotCase {
    const char* what;
    float cx, cy, w, h;
    int level;
    std::vector<Deposit> expected;
};

TEST_F(DotTest, DepositsTheCoveredShareOfEachPixelInRowOrder) {
    // Width and height shares multiply. In the one-column case 10.3 ± 0.3 covers 0.6 of column 10,
    // and 20.6 ± 1.1 covers 0.5, 1 and 0.7 of rows 19 to 21, so level 101 gives 30.3, 60.6 and
    // 42.42, truncated to 30, 60 and 42.
    const DotCase cases[] = {
        {"0.5 x 0.5 inside one pixel", 10.3f, 20.7f, 0.5f, 0.5f, 200, {{10, 20, 50}}},
        {"width 1 on an integer: two half columns; bottom edge on an integer gives a level-0 row",
         12.0f,
         20.5f,
         1.0f,
         1.0f,
         200,
         {{11, 20, 100}, {12, 20, 100}, {11, 21, 0}, {12, 21, 0}}},
        {"width 1 from an integer: full column, then a level-0 deposit past the right edge",
         20.5f,
         10.3f,
         1.0f,
         0.5f,
         201,
         {{20, 10, 100}, {21, 10, 0}}},
        {"one column over three rows", 10.3f, 20.6f, 0.6f, 2.2f, 101, {{10, 19, 30}, {10, 20, 60}, {10, 21, 42}}},
        {"one row over three columns", 20.6f, 10.3f, 2.2f, 0.6f, 101, {{19, 10, 30}, {20, 10, 60}, {21, 10, 42}}},
        {"three by five: interior unscaled, edges and corners weighted",
         10.3f,
         20.6f,
         4.2f,
         3.4f,
         201,
         {{8, 18, 16},   {9, 18, 20},   {10, 18, 20}, {11, 18, 20},  {12, 18, 8},   {8, 19, 160},  {9, 19, 201},
          {10, 19, 201}, {11, 19, 201}, {12, 19, 80}, {8, 20, 160},  {9, 20, 201},  {10, 20, 201}, {11, 20, 201},
          {12, 20, 80},  {8, 21, 160},  {9, 21, 201}, {10, 21, 201}, {11, 21, 201}, {12, 21, 80},  {8, 22, 48},
          {9, 22, 60},   {10, 22, 60},  {11, 22, 60}, {12, 22, 24}}},
        // Column 0 and row 0 take mixed shares and are discarded; column 1 gets its true share.
        {"negative left edge", 0.2f, 5.5f, 2.0f, 1.0f, 201, {{1, 5, 40}, {1, 6, 0}}},
        {"box over the top-left corner", 0.5f, 0.5f, 3.0f, 3.0f, 255, {{1, 1, 255}, {2, 1, 0}, {1, 2, 0}, {2, 2, 0}}},
    };
    for (const DotCase& c : cases) {
        canvas.writes.clear();
        draw::Dot(Target(), c.cx, c.cy, c.w, c.h, c.level);
        EXPECT_EQ(Deposits(), c.expected) << c.what;
    }
}

TEST_F(DotTest, LevelZeroDepositIsStillWrittenBack) {
    RecordingBitmap keeping(64, 48);
    // Red, green and blue start above the 0xFF00 ceiling, so even a write that adds nothing
    // changes them and can be seen.
    keeping.At(21, 10) = {0xFFFF, 0xFFFF, 0xFFFF, 0x1200};
    targetBitmap = &keeping;
    draw::Dot(Target(), 20.5f, 10.3f, 1.0f, 0.5f, 200);
    ASSERT_EQ(keeping.writes.size(), 2u);
    EXPECT_EQ(keeping.At(21, 10), (BMM_Color_64{0xFF00, 0xFF00, 0xFF00, 0x1200}));
}

TEST_F(DotTest, DrawsInTheCurrentStarColour) {
    RecordingBitmap keeping(64, 48);
    targetBitmap = &keeping;
    starColour = {0x7700, 0x8800, 0x9900, 0};
    // The default argument of Target() reads starColour at each call, so the colour must be set
    // before this line.
    draw::Dot(Target(), 10.5f, 20.5f, 1.0f, 1.0f, 255);
    EXPECT_EQ(keeping.At(10, 20), (BMM_Color_64{0x7700, 0x8800, 0x9900, 0}));
}

TEST_F(DotTest, HugeBoxLightsEveryPixelTheFrameAcceptsAtFullLevel) {
    for (float size : {1.0e6f, 1.0e30f, std::numeric_limits<float>::max()}) {
        canvas.writes.clear();
        draw::Dot(Target(), 32.0f, 24.0f, size, size, 170);
        const std::vector<Deposit> got = Deposits();
        // The box edges lie far outside the frame, so no pixel has a partial share; column 0 and
        // row 0 are still refused, leaving 63 × 47.
        ASSERT_EQ(got.size(), size_t(63 * 47)) << size;
        for (const Deposit& d : got) ASSERT_EQ(d.level, 170) << size << " at " << d.x << ", " << d.y;
        EXPECT_EQ(got.front(), (Deposit{1, 1, 170}));
        EXPECT_EQ(got.back(), (Deposit{63, 47, 170}));
    }
}

TEST_F(DotTest, NonFiniteOrFarAwayBoxesDrawNothing) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Finite boxes can still overflow: in the last one 3e38 + 1.5e38 exceeds the largest float,
    // about 3.4e38, so its right edge is infinite in single precision.
    const float boxes[][4] = {
        {nan, 10, 1, 1},  {10, nan, 1, 1},   {10, 10, nan, 1},       {10, 10, 1, inf}, {inf, 10, 1, 1},
        {10, -inf, 1, 1}, {1e30f, 10, 5, 5}, {-1e30f, -1e30f, 5, 5}, {10, 1e9f, 3, 3}, {3e38f, 3e38f, 3e38f, 3e38f}};
    for (const auto& b : boxes) draw::Dot(Target(), b[0], b[1], b[2], b[3], 255);
    EXPECT_TRUE(canvas.writes.empty());
    EXPECT_EQ(canvas.reads, 0);
}

}  // namespace
}  // namespace draw_test
