// SPDX-License-Identifier: MIT
// glTF animation samplers evaluated as glTF defines them, in double and in seconds, and
// their conversion into the studio's tracks, which are keyed in whole ticks.
#pragma once

#include <cstddef>
#include <vector>

#include "studio/host/track.h"

namespace studio::gltf {

// One sampler's keys. A value is `width` numbers: 1 (a scalar such as yfov), 3
// (translation, scale) or 4 (a rotation quaternion x, y, z, w).
struct Curve {
    Interpolation mode = Interpolation::Linear;
    int width = 1;
    bool rotation = false;            // linear mode slerps; samples are normalised
    std::vector<double> times;        // seconds, strictly increasing, at least one
    std::vector<double> values;       // times.size() * width
    std::vector<double> inTangents;   // CubicSpline only, per second, like values
    std::vector<double> outTangents;  // CubicSpline only
};

// The curve at t seconds: before the first key the first value, after the last key the
// last. out receives width numbers.
void Evaluate(const Curve& curve, double t, double* out);

// Tracks that answer, at every whole tick T, what Evaluate answers at T / 4800 s, up to
// float rounding. Keys may sit between ticks; each key interval becomes keys on the first
// and last whole tick inside it, which a line, a great arc or a Hermite cubic restricted
// to a shorter interval reproduces exactly.
Track<Point3> ToPoint3Track(const Curve& curve);
Track<Quat> ToQuatTrack(const Curve& curve);

// The horizontal field of view 2 atan(tan(yfov / 2) * aspect) of a yfov curve, as a track
// of radians. The conversion is not a polynomial, so linear and cubic yfov become Hermite
// pieces split until they stay within fovTolerance of the exact value at the ticks
// checked (up to 33 a piece); stepped yfov stays stepped and exact.
// Answers false when that takes more than maxKeys keys.
constexpr double fovTolerance = 1e-8;
bool ToHfovTrack(const Curve& yfov, double aspect, std::size_t maxKeys, Track<float>& out);

// 2 atan(tan(yfov / 2) * aspect), radians.
double HfovFromYfov(double yfov, double aspect);

}  // namespace studio::gltf
