// The streak's boxes: moved start, dimming, degenerate shapes, x-major and y-major runs.
#include "draw/streak.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <vector>

#include "draw_fixture.h"

namespace draw {
// Box centres are decimal in the examples, so they compare within a float's rounding.
inline bool operator==(const StreakBox& a, const StreakBox& b) {
    auto near = [](float p, float q) { return std::fabs(p - q) <= 1e-4f * std::max(1.0f, std::fabs(q)); };
    return near(a.cx, b.cx) && near(a.cy, b.cy) && near(a.w, b.w) && near(a.h, b.h) && a.level == b.level;
}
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
    std::vector<StreakBox> v = {{12, 10.4f, 1, 1.5f, 13}, {20.5f, 12.1f, 1, 1.5f, 39}};
    for (int k = 0; k < 8; ++k) v.push_back({13.0f + k, 10.6f + 0.2f * k, 1, 1.5f, 53});
    return v;
}

std::vector<StreakBox> YMajorExample() {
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
        EXPECT_GT(forward.size(), 2u) << p.what;
        EXPECT_TRUE(Identical(forward, backward)) << p.what << "\n"
                                                  << ::testing::PrintToString(forward) << "\n"
                                                  << ::testing::PrintToString(backward);
    }
    // At 45 degrees the boxes are rows: size wide and 1 high.
    EXPECT_EQ(Boxes(10, 10, 18, 18, 1.5f, 200, {0.0f, 0, 64, 48}).front().h, 1.0f);
}

TEST(StreakBoxes, NoBlurAmountDrawsASquareAtTheEndDimmedByTheWholeMotion) {
    const StreakSetup none{1.0f, 40, 64, 48};
    // Motions of about 20.1 pixels: 255 / ((20.1 x 0.4 + 1.5) / 1.5) = 40.09.
    EXPECT_EQ(Boxes(10, 10, 30.1f, 10, 1.5f, 255, none), (std::vector<StreakBox>{{30.1f, 10, 1.5f, 1.5f, 40}}));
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
        for (size_t i = 2; i < boxes.size(); ++i) {
            const float major = c.xMajor ? boxes[i].cx : boxes[i].cy;
            EXPECT_GE(major, 0.0f) << c.what;
            EXPECT_LE(major, c.xMajor ? 65.0f : 49.0f) << c.what;
            if (i > 2) {
                EXPECT_EQ(major, (c.xMajor ? boxes[i - 1].cx : boxes[i - 1].cy) + 1.0f) << c.what;
            }
        }
    }
}

class StreakDrawTest : public DrawTest {};

TEST_F(StreakDrawTest, DrawStreakLaysItsBoxesWithTheFiltersBlurSettings) {
    filter.streakStart = 0.25f;
    filter.settings.blurDimming = 40;
    filter.DrawStreak(10, 10, 20, 10, 1.5f, 200);
    const std::vector<Deposit> streak = Deposits();

    canvas.writes.clear();
    filter.DrawDot(16.25f, 10, 9, 1.5f, 54);
    EXPECT_EQ(streak, Deposits());
    EXPECT_EQ(streak.size(), 20u);  // columns 11 to 20, rows 9 and 10
}

}  // namespace
}  // namespace draw_test
