// SPDX-License-Identifier: MIT
// The whole-tick tracks made from glTF curves answer, at every tick, what the curve answers
// at that time in seconds, for keys on and between ticks.
#include "studio/scene/gltf_curve.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using studio::Interpolation;
using studio::gltf::Curve;

struct CurveCase {
    const char* name;
    Interpolation mode;
    std::vector<double> times;  // seconds
};

void PrintTo(const CurveCase& c, std::ostream* os) { *os << c.name; }

// Key times on ticks, between ticks, closer together than a tick, and before zero.
const CurveCase cases[] = {
    {"on ticks", Interpolation::Linear, {0.0, 0.5, 1.0}},
    {"between ticks", Interpolation::Linear, {0.03333333507, 0.1000001, 0.4567}},
    {"closer than a tick", Interpolation::Linear, {0.1, 0.10001, 0.10015, 0.3}},
    {"negative start", Interpolation::Linear, {-0.25011, 0.2}},
    {"step between ticks", Interpolation::Step, {0.0104, 0.0106, 0.25, 0.5000001}},
    {"cubic between ticks", Interpolation::CubicSpline, {0.0211, 0.2, 0.20007, 0.61}},
    {"single key", Interpolation::CubicSpline, {0.3}},
};

// Deterministic, varied values: no two keys alike.
double Value(std::size_t key, int component) { return std::sin(1.7 * double(key) + 0.9 * component + 0.3) * 2.0; }

Curve MakeCurve(const CurveCase& c, int width, bool rotation) {
    Curve curve;
    curve.mode = c.mode;
    curve.width = width;
    curve.rotation = rotation;
    curve.times = c.times;
    for (std::size_t k = 0; k < c.times.size(); ++k)
        for (int i = 0; i < width; ++i) {
            curve.values.push_back(Value(k, i));
            curve.inTangents.push_back(Value(k + 7, i) * 3);
            curve.outTangents.push_back(Value(k + 13, i) * 3);
        }
    return curve;
}

std::pair<TimeValue, TimeValue> TickRange(const Curve& c) {
    return {TimeValue(std::floor(c.times.front() * TicksPerSecond)) - 50,
            TimeValue(std::ceil(c.times.back() * TicksPerSecond)) + 50};
}

class TickTrack : public testing::TestWithParam<CurveCase> {};

TEST_P(TickTrack, Point3TrackMatchesTheCurveAtEveryTick) {
    const Curve curve = MakeCurve(GetParam(), 3, false);
    const studio::Track<Point3> track = studio::gltf::ToPoint3Track(curve);
    ASSERT_TRUE(track.Valid());
    const auto [from, to] = TickRange(curve);
    for (TimeValue t = from; t <= to; ++t) {
        double want[3];
        studio::gltf::Evaluate(curve, double(t) / TicksPerSecond, want);
        const Point3 got = track.Sample(t);
        for (int i = 0; i < 3; ++i) ASSERT_NEAR(got[i], want[i], 4e-6) << "tick " << t << " component " << i;
    }
}

TEST_P(TickTrack, QuatTrackGivesTheCurvesRotationAtEveryTick) {
    const Curve curve = MakeCurve(GetParam(), 4, true);
    const studio::Track<studio::Quat> track = studio::gltf::ToQuatTrack(curve);
    ASSERT_TRUE(track.Valid());
    const auto [from, to] = TickRange(curve);
    for (TimeValue t = from; t <= to; ++t) {
        double want[4];
        studio::gltf::Evaluate(curve, double(t) / TicksPerSecond, want);
        const studio::Quat q = studio::Normalized(track.Sample(t));
        // q and -q are one rotation.
        const double dot = q.x * want[0] + q.y * want[1] + q.z * want[2] + q.w * want[3];
        const double sign = dot < 0 ? -1.0 : 1.0;
        const float got[4] = {q.x, q.y, q.z, q.w};
        for (int i = 0; i < 4; ++i) ASSERT_NEAR(sign * got[i], want[i], 2e-6) << "tick " << t << " component " << i;
    }
}

TEST_P(TickTrack, HfovTrackFollowsTheYfovCurveAtEveryTick) {
    Curve curve = MakeCurve(GetParam(), 1, false);
    // yfov between 0.3 and 1.3 rad.
    for (double& v : curve.values) v = 0.8 + 0.25 * v;
    const double aspect = 16.0 / 9.0;
    studio::Track<float> track;
    ASSERT_TRUE(studio::gltf::ToHfovTrack(curve, aspect, 1 << 20, track));
    const auto [from, to] = TickRange(curve);
    for (TimeValue t = from; t <= to; ++t) {
        double yfov;
        studio::gltf::Evaluate(curve, double(t) / TicksPerSecond, &yfov);
        // Float storage of the fov and its tangents, above the bake's own 1e-8.
        ASSERT_NEAR(track.Sample(t), studio::gltf::HfovFromYfov(yfov, aspect), 2e-7) << "tick " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Curves, TickTrack, testing::ValuesIn(cases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

TEST(Evaluate, FollowsGltfRules) {
    // Linear and step at a point a quarter of the way between keys, and outside the keys.
    Curve linear;
    linear.times = {1.0, 3.0};
    linear.values = {2.0, 10.0};
    double v;
    const struct {
        double t, linear, step;
    } rows[] = {{0.0, 2.0, 2.0}, {1.5, 4.0, 2.0}, {2.999, 9.996, 2.0}, {3.0, 10.0, 10.0}, {9.0, 10.0, 10.0}};
    Curve step = linear;
    step.mode = Interpolation::Step;
    for (const auto& r : rows) {
        studio::gltf::Evaluate(linear, r.t, &v);
        EXPECT_NEAR(v, r.linear, 1e-12) << r.t;
        studio::gltf::Evaluate(step, r.t, &v);
        EXPECT_EQ(v, r.step) << r.t;
    }
    // Cubic: p(s) = h00 v0 + h10 td m0 + h01 v1 + h11 td m1 with td = 2, at s = 0.5:
    // 0.5 * 2 + 0.125 * 2 * 3 + 0.5 * 10 - 0.125 * 2 * (-1) = 7.0
    Curve cubic = linear;
    cubic.mode = Interpolation::CubicSpline;
    cubic.inTangents = {0.0, -1.0};
    cubic.outTangents = {3.0, 0.0};
    studio::gltf::Evaluate(cubic, 2.0, &v);
    EXPECT_NEAR(v, 7.0, 1e-12);
}

}  // namespace
