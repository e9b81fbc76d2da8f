// SPDX-License-Identifier: MIT
// Track sampling: linear, step, spherical-linear and cubic-spline keys, held outside the keys.
#include "studio/host/track.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using studio::Interpolation;
using studio::Key;
using studio::Quat;
using studio::Track;

// One expectation: the tick to sample at and the value it should give.
struct Sample {
    TimeValue t;
    float expected;
};

TEST(Track, FloatKeysByMode) {
    // Keys at 0, 1000 and 3000 ticks: 0, 10, 30 (linear in t).
    const std::vector<Key<float>> keys = {{0, 0.0f}, {1000, 10.0f}, {3000, 30.0f}};
    struct Case {
        Interpolation mode;
        std::vector<Sample> samples;
    };
    // Both modes share the keys and differ between them: at tick 2999 linear gives 10 + 20 * 1999
    // / 2000 = 29.99, while step stays at 10 until tick 3000.
    const Case cases[] = {
        {Interpolation::Linear,
         {{-500, 0}, {0, 0}, {250, 2.5f}, {1000, 10}, {2000, 20}, {2999, 29.99f}, {3000, 30}, {99999, 30}}},
        {Interpolation::Step, {{-500, 0}, {0, 0}, {999, 0}, {1000, 10}, {2999, 10}, {3000, 30}, {99999, 30}}},
    };
    for (const Case& c : cases) {
        const Track<float> track(c.mode, keys);
        ASSERT_TRUE(track.Valid());
        for (const Sample& s : c.samples)
            EXPECT_NEAR(track.Sample(s.t), s.expected, 1e-4f) << "mode " << int(c.mode) << " t " << s.t;
    }
}

TEST(Track, CubicSplineUsesHermiteWithTangentsScaledByKeyIntervalInSeconds) {
    // Two segments of different length so the tangent scaling shows: 0.5 s and 2 s.
    const std::vector<Key<float>> keys = {
        {0, 1.0f, 9.0f, 0.5f}, {2400, 2.0f, -1.0f, 3.0f}, {12000, -1.0f, 4.0f, 99.0f}};
    // A key lists its time, value, incoming tangent and outgoing tangent. At 4800 ticks to the
    // second, the segments of 2400 and 9600 ticks last 0.5 s and 2 s.
    const Track<float> track(Interpolation::CubicSpline, keys);
    // An independent copy of the Hermite formula in double: b0 is the outgoing tangent of the left
    // key, a1 the incoming tangent of the right key, and td the length of the segment in seconds.
    auto hermite = [](double v0, double b0, double v1, double a1, double td, double s) {
        return (2 * s * s * s - 3 * s * s + 1) * v0 + td * (s * s * s - 2 * s * s + s) * b0 +
               (-2 * s * s * s + 3 * s * s) * v1 + td * (s * s * s - s * s) * a1;
    };
    // 1.0 is left out because it is the next key's own tick. These fractions of 2400 and 9600 are
    // whole ticks, so the cast to TimeValue loses nothing.
    const double fractions[] = {0.0, 0.25, 0.5, 0.75};
    for (double s : fractions) {
        EXPECT_NEAR(track.Sample(TimeValue(2400 * s)), hermite(1, 0.5, 2, -1, 0.5, s), 1e-5) << "first segment s " << s;
        EXPECT_NEAR(track.Sample(TimeValue(2400 + 9600 * s)), hermite(2, 3, -1, 4, 2.0, s), 1e-5)
            << "second segment s " << s;
    }
    // The mid-point, worked by hand: 0.5*1 + 0.5*0.125*0.5 + 0.5*2 + 0.5*(-0.125)*(-1) = 1.59375
    EXPECT_NEAR(track.Sample(1200), 1.59375f, 1e-6f);
    // Outside the keys the end values hold; the outer tangents play no part.
    EXPECT_FLOAT_EQ(track.Sample(-1), 1.0f);
    // The first key's incoming 9 and the last key's outgoing 99 are large enough to show at once
    // if they leaked into the held values.
    EXPECT_FLOAT_EQ(track.Sample(50000), -1.0f);
}

TEST(Track, PointsInterpolatePerComponent) {
    const Track<Point3> linear(Interpolation::Linear, {{0, {0, 0, 0}}, {4800, {10, 20, -4}}});
    // Exact comparison works because the fractions 0.5 and 0.25, and the products with these
    // values, have exact binary forms.
    EXPECT_EQ(linear.Sample(2400), Point3(5, 10, -2));
    EXPECT_EQ(linear.Sample(1200), Point3(2.5f, 5, -1));
    const Track<Point3> cubic(Interpolation::CubicSpline,
                              {{0, {0, 0, 0}, {}, {4, 0, -4}}, {4800, {1, 1, 1}, {0, 8, 0}, {}}});
    // s = 0.5, td = 1 s: h00 = h01 = 0.5, h10 = 0.125, h11 = -0.125
    const Point3 mid = cubic.Sample(2400);
    // Each component has a tangent pattern of its own, so a mix-up would show: x = 0.5 + 0.5 = 1,
    // y = 0.5 - 1 = -0.5 and z = 0.5 - 0.5 = 0.
    EXPECT_NEAR(mid.x, 0.5 + 0.125 * 4, 1e-6);
    EXPECT_NEAR(mid.y, 0.5 - 0.125 * 8, 1e-6);
    EXPECT_NEAR(mid.z, 0.5 - 0.125 * 4, 1e-6);
}

// For a turn by angle a about z, z is sin(a/2) and w is cos(a/2), hence the factor of 2. It holds
// for rotations about z alone.
float AngleAboutZ(const Quat& q) { return float(2.0 * std::atan2(double(q.z), double(q.w))); }

TEST(Track, RotationsSlerpAlongTheShorterArc) {
    const float quarter = 1.5707963f;
    const Quat start = studio::QuatFromAxisAngle({0, 0, 1}, 0.0f);
    const Quat end = studio::QuatFromAxisAngle({0, 0, 1}, quarter);
    const Quat endFlipped{-end.x, -end.y, -end.z, -end.w};  // the same rotation
    // Negating all four components keeps the rotation but puts the key on the far side of the
    // quaternion sphere. A slerp that ignored the sign would go 270 degrees the other way instead
    // of 90.
    for (const Quat& target : {end, endFlipped}) {
        const Track<Quat> track(Interpolation::Linear, {{0, start}, {1600, target}});
        for (double s : {0.25, 0.5, 0.75}) {
            Quat q = track.Sample(TimeValue(1600 * s));
            // The sample may come back with either sign. Bringing w to the positive side keeps the
            // measured angle from being a full turn off.
            if (q.w < 0) q = {-q.x, -q.y, -q.z, -q.w};
            EXPECT_NEAR(AngleAboutZ(q), quarter * s, 1e-5) << "s " << s;
            EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-6f);
        }
    }
    // A wide arc (160 degrees about x) where plain lerp would go wrong in speed: slerp
    // keeps the angle proportional to time.
    const Quat wide = studio::QuatFromAxisAngle({1, 0, 0}, 2.7925268f);
    const Track<Quat> track(Interpolation::Linear, {{0, Quat{}}, {1000, wide}});
    // A quarter of the time must give a quarter of the angle, 40 of the 160 degrees.
    const Quat q = track.Sample(250);
    EXPECT_NEAR(2.0 * std::atan2(double(q.x), double(q.w)), 2.7925268 * 0.25, 1e-5);
}

TEST(Track, CubicRotationIsRenormalised) {
    const Quat a = studio::QuatFromAxisAngle({0, 1, 0}, 0.0f);
    const Quat b = studio::QuatFromAxisAngle({0, 1, 0}, 1.0f);
    // The outgoing tangent of the first key and the incoming one of the second are equal, so at
    // the middle their weights 0.125 and -0.125 cancel.
    const Track<Quat> track(Interpolation::CubicSpline, {{0, a, {}, {0, 0.5f, 0, 0}}, {4800, b, {0, 0.5f, 0, 0}, {}}});
    const Quat q = track.Sample(2400);
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-6f);
    // Component-wise Hermite at s = 0.5, td = 1, then normalised.
    const double y = 0.5 * a.y + 0.125 * 0.5 + 0.5 * b.y - 0.125 * 0.5;
    const double w = 0.5 * a.w + 0.5 * b.w;
    // The blend of two different unit quaternions is shorter than 1. Without this division the
    // expected values would describe a scaled quaternion, not a rotation.
    const double length = std::sqrt(y * y + w * w);
    EXPECT_NEAR(q.y, y / length, 1e-6);
    EXPECT_NEAR(q.w, w / length, 1e-6);
}

TEST(Track, EmptySingleAndUnorderedTracks) {
    const Track<float> constant(2.5f);
    EXPECT_FALSE(constant.Animated());
    EXPECT_FLOAT_EQ(constant.Sample(-100000), 2.5f);
    // One key gives nothing to interpolate, so the track counts as constant and holds 7 on both
    // sides of tick 500.
    const Track<float> single(Interpolation::Linear, {{500, 7.0f}});
    EXPECT_FALSE(single.Animated());
    EXPECT_FLOAT_EQ(single.Sample(0), 7.0f);
    EXPECT_FLOAT_EQ(single.Sample(1000), 7.0f);
    // Key times must strictly increase: an equal time is refused just as a falling one is.
    const Track<float> repeated(Interpolation::Linear, {{0, 1.0f}, {0, 2.0f}});
    const Track<float> backwards(Interpolation::Linear, {{10, 1.0f}, {5, 2.0f}});
    EXPECT_FALSE(repeated.Valid());
    EXPECT_FALSE(backwards.Valid());
    // A refused track keeps no keys, so it is empty as well as invalid.
    EXPECT_TRUE(backwards.Empty());
}

TEST(Track, TicksFromSecondsRoundsAndClamps) {
    // At 4800 ticks to the second, 0.0001 s is 0.48 of a tick and rounds to 0, while 0.0002 s is
    // 0.96 and rounds to 1. Times too large for a tick count stop at the ends of the range, and
    // NaN is given the lower end.
    const struct {
        double seconds;
        TimeValue ticks;
    } cases[] = {{0.0, 0},
                 {1.0, 4800},
                 {1.0 / 30, 160},
                 {0.0001, 0},
                 {0.0002, 1},
                 {-0.5, -2400},
                 {1e9, TIME_PosInfinity},
                 {-1e9, TIME_NegInfinity},
                 {std::nan(""), TIME_NegInfinity}};
    for (const auto& c : cases) EXPECT_EQ(studio::TicksFromSeconds(c.seconds), c.ticks) << c.seconds << " s";
}

}  // namespace
