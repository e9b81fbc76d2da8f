// SPDX-License-Identifier: MIT
// Star levels from magnitudes on the linear and the logarithmic scale.
#include <climits>
#include <limits>

#include "catalogue_fixture.h"

namespace catalogue_test {
namespace {

using BrightnessTest = CatalogueTest;

struct LevelCase {
    int32_t logScale;
    int32_t dimmest;
    int32_t brightest;
    float magnitude;
    int expected;
};

TEST_F(BrightnessTest, LevelFollowsTheScale) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const LevelCase cases[] = {
        {0, 0, 255, 0.0f, 255},
        {0, 0, 255, 5.0f, 127},
        {0, 0, 255, 10.0f, 0},
        {0, 0, 254, 0.0f, 253},  // k is the single-precision 25.3999996
        {0, 255, 0, 0.0f, 0},    // dimmest above brightest: the scale runs the other way
        {0, 255, 0, 5.0f, 128},  // trunc(-127.5) is -127
        {0, 255, 0, 10.0f, 255},
        {0, 40, 40, 3.0f, 40},
        {2, 0, 255, 5.0f, 127},  // any logScale but 1 is linear
        {-1, 0, 255, 0.0f, 255},
        {1, 0, 255, 0.0f, 255},
        {1, 0, 255, 10.0f, 0},
        {1, 0, 255, 7.5f, 9},     // trunc(2.5^2.407) = trunc(9.07)
        {1, 200, 10, 0.0f, 255},  // the logarithmic scale ignores dimmest and brightest
        {1, 200, 10, 10.0f, 0},
        {1, 200, 10, 7.5f, 9},
        // Off the scale: clamped to 0..255, NaN to 0.
        {0, 0, 255, -5.0f, 255},
        {0, 0, 255, 20.0f, 0},
        {0, 0, 255, nan, 0},
        {0, 0, 255, inf, 0},
        {0, 0, 255, -inf, 255},
        {0, 0, 0, inf, 0},  // -inf × 0 is NaN
        {0, 300, 300, 5.0f, 255},
        {0, -50, -50, 5.0f, 0},
        {0, INT_MIN, INT_MAX, 0.0f, 255},  // no overflow in the difference
        {0, INT_MAX, INT_MIN, 0.0f, 0},
        {1, 0, 255, -1.0f, 255},  // 11^2.407 is about 321
        {1, 0, 255, 12.0f, 0},    // negative t has no real power
        {1, 0, 255, inf, 0},
        {1, 0, 255, -inf, 255},
        {1, 0, 255, nan, 0},
    };
    filter.stars = static_cast<StarRecord*>(ModuleAllocateArray(1, sizeof(StarRecord)));
    ASSERT_NE(filter.stars, nullptr);
    filter.starCount = 1;
    for (const LevelCase& c : cases) {
        filter.settings.logScale = c.logScale;
        filter.settings.dimmest = c.dimmest;
        filter.settings.brightest = c.brightest;
        filter.stars[0] = Star(0.0f, 0.0f, -1000.0f, c.magnitude, 0x5A);
        filter.AssignBrightness();
        EXPECT_EQ(int(filter.stars[0].brightness), c.expected)
            << "logScale " << c.logScale << " dimmest " << c.dimmest << " brightest " << c.brightest << " magnitude "
            << c.magnitude;
    }
}

TEST_F(BrightnessTest, EveryStarOfTheCatalogueIsLevelled) {
    const int32_t n = 11;
    filter.stars = static_cast<StarRecord*>(ModuleAllocateArray(size_t(n), sizeof(StarRecord)));
    ASSERT_NE(filter.stars, nullptr);
    filter.starCount = n;
    for (int32_t i = 0; i < n; ++i) filter.stars[i] = Star(0.0f, 0.0f, -1000.0f, float(i), 0xFF);
    filter.settings.dimmest = 0;
    filter.settings.brightest = 100;
    filter.AssignBrightness();
    // k = 100 × 0.1f rounds to exactly 10, so star i gets 10 × (10 - i).
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(int(filter.stars[i].brightness), 10 * (10 - i)) << "star " << i;
}

}  // namespace
}  // namespace catalogue_test
