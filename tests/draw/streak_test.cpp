// SPDX-License-Identifier: MIT
// The streak's boxes: moved start, dimming, degenerate shapes, x-major and y-major runs.
#include "draw/streak.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include "draw_fixture.h"

namespace draw {
// Box centres are decimal in the examples, so they compare within a float's rounding.
inline bool operator==(const StreakBox& a, const StreakBox& b) {
    // The tolerance grows with the expected value: 1e-4 up to 1, 0.01 at 100. A NaN on either side
    // compares unequal. Levels are whole numbers and must match exactly.
    auto near = [](float p, float q) { return std::fabs(p - q) <= 1e-4f * std::max(1.0f, std::fabs(q)); };
    return near(a.cx, b.cx) && near(a.cy, b.cy) && near(a.w, b.w) && near(a.h, b.h) && a.level == b.level;
}
// GoogleTest finds this through the argument's namespace, so it has to live in draw beside
// StreakBox.
inline void PrintTo(const StreakBox& b, std::ostream* os) {
    *os << "box at (" << b.cx << ", " << b.cy << ") " << b.w << " x " << b.h << " level " << b.level;
}
}  // namespace draw

namespace draw_test {
namespace {

using draw::StreakBox;
using draw::StreakSetup;

// The examples' defaults: blurAmount 75 and blurDimming 40, on a 64 x 48 target.
constexpr StreakSetup Defaults{0.25f, 40, 64, 48};

std::vector<StreakBox> Boxes(float x0, float y0, float x1, float y1, float size, int level,
                             const StreakSetup& setup = Defaults) {
    std::vector<StreakBox> boxes;
    // Keeps the boxes in the order LayStreak hands them out. For a slanted streak that is start
    // box, end box, then the middle run, and tests below rely on it when they index from 2.
    draw::LayStreak(x0, y0, x1, y1, size, level, setup, [&](const StreakBox& b) { boxes.push_back(b); });
    return boxes;
}

// Exact equality, for the same segment laid from either end.
bool Identical(const std::vector<StreakBox>& a, const std::vector<StreakBox>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].cx != b[i].cx || a[i].cy != b[i].cy || a[i].w != b[i].w || a[i].h != b[i].h ||
            a[i].level != b[i].level)
            return false;
    return true;
}

struct StreakCase {
    const char* what;
    float x0, y0, x1, y1;
    std::vector<StreakBox> expected;
};

std::vector<StreakBox> XMajorExample() {
    // The start moves a quarter of the way to (12.5, 10.5); half the size takes the left edge to
    // 11.75, so the first box is centred on 12 with share 0.25. The level is 200 / ((10.198 × 0.4
    // + 1.5) / 1.5) = 53.8, truncated to 53 before the shares apply: 0.25 × 53 gives 13 and 0.75 ×
    // 53 gives 39.
    std::vector<StreakBox> v = {{12, 10.4f, 1, 1.5f, 13}, {20.5f, 12.1f, 1, 1.5f, 39}};
    // The right edge is 20.75, so 20 - 11 - 1 = 8 full boxes lie between the ends, with y growing
    // by the slope of 0.2 per box.
    for (int k = 0; k < 8; ++k) v.push_back({13.0f + k, 10.6f + 0.2f * k, 1, 1.5f, 53});
    return v;
}

std::vector<StreakBox> YMajorExample() {
    // Mirrors the x-major example except at the end: the last box is centred on trunc(20.75 + 0.5)
    // = 21, not 20.5, so its x is 12 + (21 - 20) × 0.2 = 12.2.
    std::vector<StreakBox> v = {{10.4f, 12, 1.5f, 1, 13}, {12.2f, 21, 1.5f, 1, 39}};
    for (int k = 0; k < 8; ++k) v.push_back({10.6f + 0.2f * k, 13.0f + k, 1.5f, 1, 53});
    return v;
}

TEST(StreakBoxes, ExamplesAtSize1_5AndLevel200) {
    const StreakCase cases[] = {
        {"not moved: one square box, undimmed", 15, 15, 15, 15, {{15, 15, 1.5f, 1.5f, 200}}},
        {"horizontal: one box over the drawn part", 10, 10, 20, 10, {{16.25f, 10, 9, 1.5f, 54}}},
        {"vertical: one box over the drawn part", 10, 10, 10, 20, {{10, 16.25f, 1.5f, 9, 54}}},
        {"x-major", 10, 10, 20, 12, XMajorExample()},
        {"y-major: end row from trunc(ye + 0.5)", 10, 10, 12, 20, YMajorExample()},
    };
    for (const StreakCase& c : cases) EXPECT_EQ(Boxes(c.x0, c.y0, c.x1, c.y1, 1.5f, 200), c.expected) << c.what;
}

TEST(StreakBoxes, ShortMotionCountsMiddleBoxesDifferentlyPerAxis) {
    // Nothing is moved or dimmed here. The half size of 0.15 puts the ends at 10.15 and 10.75, so
    // the end levels are 0.85 × 255 = 216 and 0.75 × 255 = 191. The full-box count is 10 - 10 - 1
    // = -1 on both axes, and just the y-major side takes its magnitude.
    const StreakSetup whole{0.0f, 0, 64, 48};
    // y-major with both ends in row 10: the magnitude of -1 still gives one full box.
    EXPECT_EQ(Boxes(10.2f, 10.3f, 10.3f, 10.6f, 0.3f, 255, whole),
              (std::vector<StreakBox>{
                  {10.1f, 10, 0.3f, 1, 216}, {10.4333f, 11, 0.3f, 1, 191}, {10.4333f, 11, 0.3f, 1, 255}}));
    // The mirrored x-major motion: a count of -1 gives none.
    EXPECT_EQ(Boxes(10.3f, 10.2f, 10.6f, 10.3f, 0.3f, 255, whole),
              (std::vector<StreakBox>{{10, 10.1f, 1, 0.3f, 216}, {10.5f, 10.2667f, 1, 0.3f, 191}}));
}

TEST(StreakBoxes, DirectionOfTravelDoesNotMatterOnceTheStartIsMoved) {
    struct Pair {
        const char* what;
        float a[4];  // x0, y0, x1, y1 of one travel
        float b[4];  // the other travel over the same drawn segment, with the same length
        StreakSetup setup;
    };
    // The first pair draws the same segment both ways: from (22.5, 12.5) a quarter of the way back
    // is (20, 12), and the far end is (12.5, 10.5). The whole motions must be equally long too,
    // since dimming is worked out from them.
    const Pair pairs[] = {
        {"x-major, moved start", {10, 10, 20, 12}, {22.5f, 12.5f, 12.5f, 10.5f}, Defaults},
        {"y-major, moved start", {10, 10, 12, 20}, {12.5f, 22.5f, 10.5f, 12.5f}, Defaults},
        {"x-major, falling", {10, 14, 20, 11}, {20, 11, 10, 14}, {0.0f, 40, 64, 48}},
        {"y-major, leaning left", {12, 12.5f, 10.5f, 20}, {10.5f, 20, 12, 12.5f}, {0.0f, 40, 64, 48}},
        {"45 degrees steps along y", {10, 10, 18, 18}, {18, 18, 10, 10}, {0.0f, 0, 64, 48}},
    };
    for (const Pair& p : pairs) {
        const auto forward = Boxes(p.a[0], p.a[1], p.a[2], p.a[3], 1.5f, 200, p.setup);
        const auto backward = Boxes(p.b[0], p.b[1], p.b[2], p.b[3], 1.5f, 200, p.setup);
        // More than two boxes means a middle run exists, which is the part that stepping from the
        // other end could change.
        EXPECT_GT(forward.size(), 2u) << p.what;
        EXPECT_TRUE(Identical(forward, backward)) << p.what << "\n"
                                                  << ::testing::PrintToString(forward) << "\n"
                                                  << ::testing::PrintToString(backward);
    }
    // At 45 degrees the boxes are rows: size wide and 1 high.
    EXPECT_EQ(Boxes(10, 10, 18, 18, 1.5f, 200, {0.0f, 0, 64, 48}).front().h, 1.0f);
}

TEST(StreakBoxes, NoBlurAmountDrawsASquareAtTheEndDimmedByTheWholeMotion) {
    // A start fraction of 1 moves the start onto the end, so one square is left, while the dimming
    // still uses the full distance.
    const StreakSetup none{1.0f, 40, 64, 48};
    // Motions of about 20.1 pixels: 255 / ((20.1 x 0.4 + 1.5) / 1.5) = 40.09.
    EXPECT_EQ(Boxes(10, 10, 30.1f, 10, 1.5f, 255, none), (std::vector<StreakBox>{{30.1f, 10, 1.5f, 1.5f, 40}}));
    // The length is sqrt(12² + 16.1²) = 20.08, which divides 255 by 6.35 and gives 40.1.
    EXPECT_EQ(Boxes(10, 10, 22, 26.1f, 1.5f, 255, none), (std::vector<StreakBox>{{22, 26.1f, 1.5f, 1.5f, 40}}));
    // Dimming off leaves the level alone.
    EXPECT_EQ(Boxes(10, 10, 22, 26.1f, 1.5f, 255, {1.0f, 0, 64, 48}),
              (std::vector<StreakBox>{{22, 26.1f, 1.5f, 1.5f, 255}}));
}

TEST(StreakBoxes, NonFiniteInputsOrLevelDrawNothing) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float motions[][5] = {{nan, 10, 20, 12, 1.5f},
                                {10, inf, 20, 12, 1.5f},
                                {10, 10, -inf, 12, 1.5f},
                                {10, 10, 20, nan, 1.5f},
                                {10, 10, 20, 12, nan},
                                {10, 10, 20, 12, inf},
                                // Size 0 without motion dims by 0 / 0.
                                {10, 10, 10, 10, 0.0f}};
    for (const auto& m : motions) EXPECT_TRUE(Boxes(m[0], m[1], m[2], m[3], m[4], 200).empty()) << m[0] << " " << m[4];
}

TEST(StreakBoxes, MiddleRunsStopAtTheFrameWhateverTheExtent) {
    struct Far {
        const char* what;
        float x0, y0, x1, y1, size;
        bool xMajor;
    };
    const Far cases[] = {
        {"x-major from a million pixels left", -1.0e6f, 10, 30, 12, 1.5f, true},
        {"x-major beyond any int", -1.0e30f, 10, 30, 12, 1.5f, true},
        {"x-major to far right", 30, 10, 3.0e38f, 1.0e30f, 1.5f, true},
        {"y-major from far above", 30, -1.0e7f, 31, 20, 1.5f, false},
        {"y-major beyond any int", 30, -3.0e38f, 31, 3.0e38f, 1.5f, false},
        {"huge size", 10, 10, 20, 12, 1.0e30f, true},
    };
    for (const Far& c : cases) {
        const auto boxes = Boxes(c.x0, c.y0, c.x1, c.y1, c.size, 200, {0.0f, 0, 64, 48});
        ASSERT_GE(boxes.size(), 2u) << c.what;
        // Start and end box, then at most the boxes centred on 0 .. extent + 1.
        EXPECT_LE(boxes.size(), 2u + (c.xMajor ? 66u : 50u)) << c.what;
        // The first two boxes are the ends and may lie far outside the frame, so the range check
        // starts at index 2.
        for (size_t i = 2; i < boxes.size(); ++i) {
            const float major = c.xMajor ? boxes[i].cx : boxes[i].cy;
            EXPECT_GE(major, 0.0f) << c.what;
            EXPECT_LE(major, c.xMajor ? 65.0f : 49.0f) << c.what;
            if (i > 2) {
                // Neighbours must be exactly 1 apart: a run may leave out boxes before the frame,
                // but none inside it.
                EXPECT_EQ(major, (c.xMajor ? boxes[i - 1].cx : boxes[i - 1].cy) + 1.0f) << c.what;
            }
        }
    }
}

// Additions one by one, the value after each count in counts (ascending).
std::vector<float> Stepped(float value, float step, const std::vector<double>& counts) {
    std::vector<float> at;
    double done = 0;
    for (double count : counts) {
        // Each addition rounds to float, and that rounding is what the test is about, so the loop
        // cannot become a multiplication. value and done carry over between counts, which is why
        // the counts must ascend.
        for (; done < count; done += 1) value += step;
        at.push_back(value);
    }
    return at;
}

TEST(StreakReplay, AccumulationMatchesAdditionsOneByOne) {
    struct Run {
        const char* what;
        float start;
        float step;
        double count;
    };
    // Floats from 2^22 to 2^23 lie 0.5 apart, so adding 0.75 lands half-way and rounds to the even
    // neighbour. From 2^22 each step gains 1.0; from 2^22 + 0.5 the first gains 0.5 and later ones
    // 1.0. Past 2^24 the spacing is 2: -2^24 - 2 plus 1 rounds to -2^24 and goes on, while -2^24 -
    // 4 plus 1 rounds back to itself.
    const Run runs[] = {
        {"drift over many binades", -1.0e5f, 0.3f, 1.0e6},
        {"crossing zero downward", 3.0e5f, -0.7071068f, 9.0e5},
        {"tie at half a unit, even start", 0x1p22f, 0.75f, 3.0e6},
        {"tie at half a unit, odd start", 0x1p22f + 0.5f, 0.75f, 3.0e6},
        {"tie with an odd whole part", 0x1p21f + 0.25f, 0.375f, 4.0e6},
        {"step below half a unit stays", 3.0e7f, 0.9f, 1.0e6},
        {"major from just past 2^24", -0x1p24f - 2.0f, 1.0f, 3.0e7},
        {"major stuck past 2^24", -0x1p24f - 4.0f, 1.0f, 1.0e6},
        {"major into 2^24 from below", 0x1p24f - 5.0f, 1.0f, 100},
        {"subnormal steps through zero", 3.0e-39f, -7.0e-42f, 2.0e6},
        {"subnormal step on a normal value", 1.0e-30f, -1.0e-44f, 1.0e5},
        {"step rounding up in every binade", -7.0e6f, 0.9999999f, 1.4e7},
        {"zero step", 12.5f, 0.0f, 1.0e3},
        {"negative zero start", -0.0f, 0.0f, 10},
    };
    for (const Run& r : runs) {
        std::vector<double> counts;
        for (double c = 1; c < r.count; c = c * 1.7 + 1) counts.push_back(std::floor(c));
        counts.push_back(r.count);
        const std::vector<float> want = Stepped(r.start, r.step, counts);
        for (size_t i = 0; i < counts.size(); ++i) {
            const float got = draw::detail::Accumulated(r.start, r.step, counts[i]);
            // Bits are compared because -0.0 == 0.0 would hide a wrong sign: adding 0.0 to -0.0
            // gives +0.0 in the default rounding mode.
            ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want[i]))
                << r.what << ": after " << counts[i] << " additions got " << got << ", one by one " << want[i];
        }
    }

    // A sweep of starts and steps of every size and sign, checked at a few counts each.
    std::mt19937 random(2205);
    std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
    // Start exponents below -126 give subnormal floats. Counts stay at or below 2^17, which keeps
    // the one-by-one reference quick.
    std::uniform_int_distribution<int> startExponent(-140, 26), stepExponent(-40, 0), sign(0, 1);
    std::uniform_int_distribution<int> countScale(0, 17);
    for (int i = 0; i < 300; ++i) {
        const float start = std::ldexp(mantissa(random), startExponent(random)) * (sign(random) ? -1.0f : 1.0f);
        float step = std::ldexp(mantissa(random), stepExponent(random)) * (sign(random) ? -1.0f : 1.0f);
        if (i % 3 == 0) step = std::ldexp(std::round(std::ldexp(step, 4)), -4);  // few bits: many ties
        const double count = double(std::uniform_int_distribution<int>(1, 1 << countScale(random))(random));
        // A count of 1 or 2 makes the first entry 0, so no additions at all is covered as well.
        const std::vector<double> counts = {std::floor(count / 3), std::floor(count / 2), count};
        const std::vector<float> want = Stepped(start, step, counts);
        for (size_t k = 0; k < counts.size(); ++k) {
            const float got = draw::detail::Accumulated(start, step, counts[k]);
            ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want[k]))
                << "start " << start << " step " << step << " after " << counts[k] << ": got " << got << ", one by one "
                << want[k];
        }
    }
}

// The general streak with its middle boxes stepped one by one, as drawn without blur
// amount or dimming: the reference the replayed runs must equal. Boxes whose major centre
// lies more than 4 outside the frame cannot touch it and are not drawn; a major coordinate
// that adding 1 no longer changes stays where it is, so the stepping ends there.
void LiteralStreak(StarsFilter& filter, float sx, float sy, float x1, float y1, float size, int level, int width,
                   int height) {
    const draw::Canvas target = draw::CanvasOf(filter, starColour);
    if (x1 < sx) {
        std::swap(sx, x1);
        std::swap(sy, y1);
    }
    // Products in double, held in single precision; only the runs are stepped differently.
    using draw::Held;
    const float ddx = Held(double(x1) - sx);
    const float ddy = Held(double(y1) - sy);
    const float half = Held(size * 0.5);
    const double lit = float(level);
    auto trunc = [](double v) { return draw::TruncLevel(v); };
    auto literalRun = [](float major, float minor, float step, double n, int extent, auto&& dot) {
        // k and n are doubles because a run may have more steps than an int can count.
        for (double k = 0; k < n; k += 1) {
            // major does not decrease, so once it is past the frame no later box can return.
            if (major > float(extent + 4)) return;
            if (major >= -4.0f)
                dot(major, minor);
            else if (major + 1.0f == major)
                return;
            major += 1.0f;
            minor += step;
        }
    };
    // Equal differences fall through to the y-major part, so 45 degrees steps by rows.
    if (std::fabs(ddy) < std::fabs(ddx)) {
        const float slope = Held(double(ddy) / ddx);
        const float xs = Held(double(sx) - half);
        const float cs = Held(std::trunc(double(xs) + 0.5));
        // Slides the minor coordinate along the slope to the box centre: in the x-major example
        // 10.5 - (12.5 - 12) × 0.2 = 10.4.
        const float ya = Held(sy - (double(sx) - cs) * slope);
        draw::Dot(target, cs, ya, 1, size, trunc((1.0 - std::fmod(xs, 1.0f)) * lit));
        const float xe = Held(double(x1) + half);
        const float ce = Held(std::trunc(xe) + 0.5);
        draw::Dot(target, ce, Held(y1 + (double(ce) - x1) * slope), 1, size, trunc(std::fmod(xe, 1.0f) * lit));
        // Both ends in one column give -1, and the loop then draws no middle box.
        const double n = std::trunc(xe) - std::trunc(xs) - 1.0;
        literalRun(cs + 1.0f, ya + slope, slope, n, width,
                   [&](float x, float y) { draw::Dot(target, x, y, 1, size, level); });
        return;
    }
    if (y1 < sy) {
        std::swap(sx, x1);
        std::swap(sy, y1);
    }
    // ddx and ddy were taken before the ends were swapped; their ratio is the same either way,
    // since swapping flips both signs.
    const float m = Held(double(ddx) / ddy);
    const float ys = Held(double(sy) - half);
    const float cs = Held(std::trunc(double(ys) + 0.5));
    const float xa = Held(sx - (double(sy) - cs) * m);
    draw::Dot(target, xa, cs, size, 1, trunc((1.0 - std::fmod(ys, 1.0f)) * lit));
    const float ye = Held(double(y1) + half);
    const float ce = Held(std::trunc(double(ye) + 0.5));
    draw::Dot(target, Held(x1 + (double(ce) - y1) * m), ce, size, 1, trunc(std::fmod(ye, 1.0f) * lit));
    const double n = std::fabs(std::trunc(ye) - std::trunc(ys) - 1.0);
    // The run hands over the major coordinate first, which is y here, so the lambda takes y before
    // x.
    literalRun(cs + 1.0f, xa + m, m, n, height, [&](float y, float x) { draw::Dot(target, x, y, size, 1, level); });
}

TEST_F(DrawTest, FarStreaksDepositWhatTheirBoxesSteppedOneByOneDeposit) {
    // Where the run is said to light the frame, it deposits more than the two end boxes can
    // (each touches at most 2 x 3 pixels); elsewhere the stepping itself carries it off.
    struct Far {
        const char* what;
        float x0, y0, x1, y1;
        int width, height;
        bool runLights;
    };
    // Repeated rounding moves the rows, so start + k × slope would not match. From (-1.0e6,
    // -3.0e5) the slope is 0.3002, but floats near -300000 lie 1/32 apart and each addition there
    // gains 0.3125; such errors add up over a million steps until the run misses the frame. At
    // -3e7 floats lie 2 apart, and adding 1 rounds back to the same value.
    const Far cases[] = {
        {"x-major from 20,000 left", -20000, -100, 300, 240, 640, 480, true},
        {"x-major from 100,000 left, shallow", -1.0e5f, 50, 100, 60, 160, 120, true},
        {"x-major from a million left, rising", -1.0e6f, -312500, 600, 400, 640, 480, true},
        {"x-major from a million left, falling", -1.0e6f, 797360, 600, 400, 1920, 1080, true},
        {"x-major from a million left, carried off", -1.0e6f, -3.0e5f, 600, 400, 640, 480, false},
        {"x-major from just inside 2^24", -16777000.0f, -83050, 30, 40, 64, 48, true},
        {"x-major from 2^24 + 2: one rounded step, then exact", -16777218.0f, 10, 30, 40, 64, 48, true},
        {"x-major from 3e7: the column never advances", -3.0e7f, -100, 300, 240, 640, 480, false},
        {"x-major, rows rounding on ties", -262114, 23, 30, 100, 160, 120, true},
        {"x-major, rows on ties carried off", -8.0e6f, -6000010.0f, 40, 20, 160, 120, false},
        {"x-major to far right", 10, 10, 5.0e6f, 12, 160, 120, true},
        {"x-major to far right, falling", 10, 100, 3.0e6f, -2.0e6f, 160, 120, true},
        {"y-major from 20,000 above", -100, -20000, 240, 300, 640, 480, true},
        {"y-major from a million above, leaning", -312530, -1.0e6f, 400, 600, 640, 480, true},
        {"y-major from a million below", 7.0e5f, 1.0e6f, 30, 40, 1920, 1080, true},
        {"y-major from just inside 2^24", -83050, -16777000.0f, 40, 30, 64, 48, true},
        {"y-major, columns rounding on ties", 23, -262114, 100, 30, 120, 160, true},
        {"y-major from 3e7: the row never advances", -100, -3.0e7f, 240, 300, 640, 480, false},
        {"y-major to far below", 10, 10, 12, 5.0e6f, 160, 120, true},
    };
    for (const Far& c : cases) {
        RecordingBitmap frame(c.width, c.height, true);
        targetBitmap = &frame;
        // LiteralStreak neither moves the start nor dims, so both settings must be 0 for the two
        // drawings to agree.
        filter.streakStart = 0.0f;
        filter.settings.blurDimming = 0;
        draw::Streak(Target(), filter.streakStart, filter.settings.blurDimming, c.x0, c.y0, c.x1, c.y1, 1.5f, 200);
        const std::vector<Deposit> got = frame.Deposits();
        frame.writes.clear();
        LiteralStreak(filter, c.x0, c.y0, c.x1, c.y1, 1.5f, 200, c.width, c.height);
        const std::vector<Deposit> want = frame.Deposits();
        // Two empty lists would compare equal and prove nothing.
        EXPECT_FALSE(want.empty()) << c.what;
        if (c.runLights) {
            EXPECT_GT(want.size(), 12u) << c.what;
        }
        EXPECT_EQ(got, want) << c.what;
    }
    // frame is gone after each round, so the target goes back to the fixture's canvas.
    targetBitmap = &canvas;
}

class StreakDrawTest : public DrawTest {};

TEST_F(StreakDrawTest, StreakLaysItsBoxesWithTheBlurSettingsGiven) {
    draw::Streak(Target(), 0.25f, 40, 10, 10, 20, 10, 1.5f, 200);
    const std::vector<Deposit> streak = Deposits();

    canvas.writes.clear();
    // The start moves to 12.5, so the box is 7.5 + 1.5 = 9 wide around 16.25, and a motion of 10
    // dims 200 to 54. Its edges, 11.75 to 20.75 and 9.25 to 10.75, touch ten columns and two rows.
    draw::Dot(Target(), 16.25f, 10, 9, 1.5f, 54);
    EXPECT_EQ(streak, Deposits());
    EXPECT_EQ(streak.size(), 20u);  // columns 11 to 20, rows 9 and 10
}

}  // namespace
}  // namespace draw_test
