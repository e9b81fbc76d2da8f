// SPDX-License-Identifier: MIT
// Track sampling. Values are mixed in double and rounded once to float at the end.
#include "studio/host/track.h"

#include <algorithm>
#include <cmath>

namespace studio {
namespace {

// a * va + b * vb, per component.
float Sum(double a, float va, double b, float vb) { return float(a * va + b * vb); }
Point3 Sum(double a, const Point3& va, double b, const Point3& vb) {
    return {float(a * va.x + b * vb.x), float(a * va.y + b * vb.y), float(a * va.z + b * vb.z)};
}

float Linear(float a, float b, double s) { return Sum(1.0 - s, a, s, b); }
Point3 Linear(const Point3& a, const Point3& b, double s) { return Sum(1.0 - s, a, s, b); }
Quat Linear(const Quat& a, const Quat& b, double s) { return Slerp(a, b, s); }

// glTF's cubic spline between keys k0 and k1: p(s) = (2s^3 - 3s^2 + 1) v0 + td (s^3 - 2s^2 + s) b0
// + (-2s^3 + 3s^2) v1 + td (s^3 - s^2) a1, with td the key interval in seconds.
struct HermiteWeights {
    double h00, h10, h01, h11;
    HermiteWeights(double s, double td) {
        const double s2 = s * s, s3 = s2 * s;
        h00 = 2 * s3 - 3 * s2 + 1;
        h10 = td * (s3 - 2 * s2 + s);
        h01 = -2 * s3 + 3 * s2;
        h11 = td * (s3 - s2);
    }
    double Of(double v0, double m0, double v1, double m1) const { return h00 * v0 + h10 * m0 + h01 * v1 + h11 * m1; }
};

float Cubic(const Key<float>& k0, const Key<float>& k1, const HermiteWeights& w) {
    return float(w.Of(k0.value, k0.outTangent, k1.value, k1.inTangent));
}
Point3 Cubic(const Key<Point3>& k0, const Key<Point3>& k1, const HermiteWeights& w) {
    Point3 out;
    for (int i = 0; i < 3; ++i) out[i] = float(w.Of(k0.value[i], k0.outTangent[i], k1.value[i], k1.inTangent[i]));
    return out;
}
Quat Cubic(const Key<Quat>& k0, const Key<Quat>& k1, const HermiteWeights& w) {
    // glTF: the spline runs on the four components, then the result is renormalised.
    return Normalized({float(w.Of(k0.value.x, k0.outTangent.x, k1.value.x, k1.inTangent.x)),
                       float(w.Of(k0.value.y, k0.outTangent.y, k1.value.y, k1.inTangent.y)),
                       float(w.Of(k0.value.z, k0.outTangent.z, k1.value.z, k1.inTangent.z)),
                       float(w.Of(k0.value.w, k0.outTangent.w, k1.value.w, k1.inTangent.w))});
}

}  // namespace

template <class V>
Track<V>::Track(Interpolation mode, std::vector<Key<V>> keys) : mode_(mode), keys_(std::move(keys)) {
    const bool increasing = std::adjacent_find(keys_.begin(), keys_.end(), [](const Key<V>& a, const Key<V>& b) {
                                return a.time >= b.time;
                            }) == keys_.end();
    if (!increasing) {
        keys_.clear();
        valid_ = false;
    }
}

template <class V>
V Track<V>::Sample(TimeValue t) const {
    if (keys_.empty()) return fallback_;
    if (t <= keys_.front().time) return keys_.front().value;
    if (t >= keys_.back().time) return keys_.back().value;
    // The first key later than t; t lies in [k0.time, k1.time).
    const auto next = std::upper_bound(keys_.begin(), keys_.end(), t,
                                       [](TimeValue time, const Key<V>& key) { return time < key.time; });
    const Key<V>& k1 = *next;
    const Key<V>& k0 = *(next - 1);
    const double span = double(k1.time) - double(k0.time);
    const double s = (double(t) - double(k0.time)) / span;
    switch (mode_) {
    case Interpolation::Step:
        return k0.value;
    case Interpolation::CubicSpline:
        return Cubic(k0, k1, HermiteWeights(s, span / TicksPerSecond));
    case Interpolation::Linear:
        break;
    }
    return Linear(k0.value, k1.value, s);
}

TimeValue TicksFromSeconds(double seconds) {
    const double ticks = std::round(seconds * TicksPerSecond);
    if (!(ticks > double(TIME_NegInfinity))) return TIME_NegInfinity;  // NaN too
    if (ticks >= double(TIME_PosInfinity)) return TIME_PosInfinity;
    return TimeValue(ticks);
}

template class Track<float>;
template class Track<Point3>;
template class Track<Quat>;

}  // namespace studio
