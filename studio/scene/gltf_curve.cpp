// SPDX-License-Identifier: MIT
// glTF sampling in double, and the whole-tick keys that reproduce it in the studio's tracks.
#include "studio/scene/gltf_curve.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>

namespace studio::gltf {
namespace {

constexpr int maxWidth = 4;

const double* ValueAt(const Curve& c, std::size_t i) { return &c.values[i * std::size_t(c.width)]; }

void NormalizeQuat(double* q) {
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (length == 0.0 || !std::isfinite(length)) {
        q[0] = q[1] = q[2] = 0.0;
        q[3] = 1.0;
        return;
    }
    for (int i = 0; i < 4; ++i) q[i] /= length;
}

// Along the shorter great arc at constant angular speed, as glTF's slerp does.
void Slerp(const double* a, const double* b, double s, double* out) {
    double qa[4], qb[4];
    std::copy(a, a + 4, qa);
    std::copy(b, b + 4, qb);
    NormalizeQuat(qa);
    NormalizeQuat(qb);
    double dot = 0.0;
    for (int i = 0; i < 4; ++i) dot += qa[i] * qb[i];
    if (dot < 0.0)
        for (double& v : qb) v = -v;
    // The angle from |a - b| and |a + b| keeps its precision for nearly equal rotations,
    // where acos(dot) does not.
    double diff = 0.0, sum = 0.0;
    for (int i = 0; i < 4; ++i) {
        diff += (qa[i] - qb[i]) * (qa[i] - qb[i]);
        sum += (qa[i] + qb[i]) * (qa[i] + qb[i]);
    }
    const double theta = 2.0 * std::atan2(std::sqrt(diff), std::sqrt(sum));
    double wa = 1.0 - s, wb = s;
    if (theta > 1e-12) {
        wa = std::sin((1.0 - s) * theta) / std::sin(theta);
        wb = std::sin(s * theta) / std::sin(theta);
    }
    for (int i = 0; i < 4; ++i) out[i] = wa * qa[i] + wb * qb[i];
    NormalizeQuat(out);
}

// Key interval i (times[i] .. times[i + 1]) at t seconds inside it: the value, before the
// normalisation a cubic rotation gets, and its derivative per second (zero for steps and
// slerps, whose tracks do not use tangents).
void SegmentAt(const Curve& c, std::size_t i, double t, double* value, double* derivative) {
    const int w = c.width;
    const double t0 = c.times[i], td = c.times[i + 1] - t0;
    const double s = (t - t0) / td;
    const double* a = ValueAt(c, i);
    const double* b = ValueAt(c, i + 1);
    std::fill(derivative, derivative + w, 0.0);
    switch (c.mode) {
    case Interpolation::Step:
        std::copy(a, a + w, value);
        return;
    case Interpolation::Linear:
        if (c.rotation) {
            Slerp(a, b, s, value);
            return;
        }
        for (int k = 0; k < w; ++k) {
            value[k] = (1.0 - s) * a[k] + s * b[k];
            derivative[k] = (b[k] - a[k]) / td;
        }
        return;
    case Interpolation::CubicSpline: {
        const double* m0 = &c.outTangents[i * std::size_t(w)];
        const double* m1 = &c.inTangents[(i + 1) * std::size_t(w)];
        const double s2 = s * s, s3 = s2 * s;
        const double h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
        const double d00 = 6 * s2 - 6 * s, d10 = 3 * s2 - 4 * s + 1, d01 = -6 * s2 + 6 * s, d11 = 3 * s2 - 2 * s;
        for (int k = 0; k < w; ++k) {
            value[k] = h00 * a[k] + h10 * td * m0[k] + h01 * b[k] + h11 * td * m1[k];
            derivative[k] = (d00 * a[k] + d01 * b[k]) / td + d10 * m0[k] + d11 * m1[k];
        }
        return;
    }
    }
}

// A key on a whole tick. Put sets only what it is given, so the last tick of one interval
// and the first of the next, when they coincide, merge into one key with the incoming
// tangent of the first and the outgoing tangent of the second.
struct TickKey {
    std::int64_t tick = 0;
    double value[maxWidth] = {};
    double inTangent[maxWidth] = {};
    double outTangent[maxWidth] = {};
};

void Put(std::vector<TickKey>& keys, std::int64_t tick, int width, const double* value, const double* in,
         const double* out) {
    assert((keys.empty() || keys.back().tick <= tick) && "keys must be put in time order");
    if (keys.empty() || keys.back().tick < tick) keys.push_back(TickKey{tick});
    TickKey& key = keys.back();
    std::copy(value, value + width, key.value);
    if (in) std::copy(in, in + width, key.inTangent);
    if (out) std::copy(out, out + width, key.outTangent);
}

double Ticks(double seconds) { return seconds * TicksPerSecond; }
double Seconds(std::int64_t tick) { return double(tick) / TicksPerSecond; }

std::vector<TickKey> RawTickKeys(const Curve& c) {
    const std::size_t n = c.times.size();
    const int w = c.width;
    std::vector<TickKey> keys;
    if (c.mode == Interpolation::Step) {
        // A stepped value changes at its key time, so it is in place from the first whole
        // tick at or after it; a later key on the same tick replaces it.
        for (std::size_t i = 0; i < n; ++i)
            Put(keys, std::int64_t(std::ceil(Ticks(c.times[i]))), w, ValueAt(c, i), nullptr, nullptr);
        return keys;
    }
    // Ticks before the first key hold its value.
    Put(keys, std::int64_t(std::floor(Ticks(c.times[0]))), w, ValueAt(c, 0), nullptr, nullptr);
    double value[maxWidth], derivative[maxWidth];
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const auto first = std::int64_t(std::ceil(Ticks(c.times[i])));
        const auto last = std::int64_t(std::floor(Ticks(c.times[i + 1])));
        if (first > last) continue;  // no whole tick inside
        SegmentAt(c, i, Seconds(first), value, derivative);
        Put(keys, first, w, value, nullptr, derivative);
        // On a single tick the incoming tangent belongs to the interval before, if any.
        if (last == first) continue;
        SegmentAt(c, i, Seconds(last), value, derivative);
        Put(keys, last, w, value, derivative, nullptr);
    }
    Put(keys, std::int64_t(std::ceil(Ticks(c.times[n - 1]))), w, ValueAt(c, n - 1), nullptr, nullptr);
    return keys;
}

std::vector<TickKey> TickKeys(const Curve& c) {
    std::vector<TickKey> keys = RawTickKeys(c);
    // The track slerps between its keys as if they were unit quaternions, so they must be;
    // a cubic spline runs on the stored components, so those stay as they are.
    if (c.rotation && c.mode != Interpolation::CubicSpline)
        for (TickKey& k : keys) NormalizeQuat(k.value);
    return keys;
}

Point3 ToPoint3(const double* p) { return {float(p[0]), float(p[1]), float(p[2])}; }
Quat ToQuat(const double* p) { return {float(p[0]), float(p[1]), float(p[2]), float(p[3])}; }

template <class V, class Convert>
Track<V> MakeTrack(Interpolation mode, const std::vector<TickKey>& ticks, Convert convert) {
    std::vector<Key<V>> keys;
    keys.reserve(ticks.size());
    for (const TickKey& k : ticks)
        keys.push_back({TimeValue(k.tick), convert(k.value), convert(k.inTangent), convert(k.outTangent)});
    return Track<V>(mode, std::move(keys));
}

double HfovSlope(double yfov, double aspect) {
    const double t = std::tan(0.5 * yfov);
    return aspect * (1.0 + t * t) / (1.0 + aspect * aspect * t * t);
}

struct HfovBake {
    const Curve& yfov;
    double aspect;
    std::size_t maxKeys;
    std::vector<TickKey> keys;
    bool overflow = false;

    // hfov and its derivative per second at tick, inside key interval i.
    void At(std::size_t i, std::int64_t tick, double& h, double& dh) const {
        double y[maxWidth], dy[maxWidth];
        SegmentAt(yfov, i, Seconds(tick), y, dy);
        h = HfovFromYfov(y[0], aspect);
        dh = HfovSlope(y[0], aspect) * dy[0];
    }

    bool CloseEnough(std::size_t i, std::int64_t lo, std::int64_t hi, double h0, double m0, double h1,
                     double m1) const {
        const std::int64_t span = hi - lo;
        const int checks = span <= 32 ? int(span) - 1 : 31;
        const double td = Seconds(span);
        for (int k = 1; k <= checks; ++k) {
            const std::int64_t tick = span <= 32 ? lo + k : lo + (span * k) / 32;
            const double s = double(tick - lo) / double(span), s2 = s * s, s3 = s2 * s;
            const double hermite = (2 * s3 - 3 * s2 + 1) * h0 + (s3 - 2 * s2 + s) * td * m0 + (-2 * s3 + 3 * s2) * h1 +
                                   (s3 - s2) * td * m1;
            double exact, slope;
            At(i, tick, exact, slope);
            if (!(std::fabs(hermite - exact) <= fovTolerance)) return false;
        }
        return true;
    }

    void Refine(std::size_t i, std::int64_t lo, std::int64_t hi) {
        double h0, m0, h1, m1;
        At(i, lo, h0, m0);
        At(i, hi, h1, m1);
        if (hi - lo >= 2 && !CloseEnough(i, lo, hi, h0, m0, h1, m1)) {
            if (keys.size() >= maxKeys) {
                overflow = true;
                return;
            }
            const std::int64_t mid = lo + (hi - lo) / 2;
            Refine(i, lo, mid);
            Refine(i, mid, hi);
            return;
        }
        Put(keys, lo, 1, &h0, nullptr, &m0);
        if (hi != lo) Put(keys, hi, 1, &h1, &m1, nullptr);
    }
};

}  // namespace

double HfovFromYfov(double yfov, double aspect) { return 2.0 * std::atan(std::tan(0.5 * yfov) * aspect); }

void Evaluate(const Curve& c, double t, double* out) {
    const std::size_t n = c.times.size();
    double derivative[maxWidth];
    if (n == 1 || t <= c.times.front()) {
        std::copy(ValueAt(c, 0), ValueAt(c, 0) + c.width, out);
    } else if (t >= c.times.back()) {
        std::copy(ValueAt(c, n - 1), ValueAt(c, n - 1) + c.width, out);
    } else {
        const auto next = std::upper_bound(c.times.begin(), c.times.end(), t);
        SegmentAt(c, std::size_t(next - c.times.begin()) - 1, t, out, derivative);
    }
    if (c.rotation) NormalizeQuat(out);
}

Track<Point3> ToPoint3Track(const Curve& curve) {
    assert(curve.width == 3 && !curve.times.empty());
    return MakeTrack<Point3>(curve.mode, TickKeys(curve), ToPoint3);
}

Track<Quat> ToQuatTrack(const Curve& curve) {
    assert(curve.width == 4 && curve.rotation && !curve.times.empty());
    return MakeTrack<Quat>(curve.mode, TickKeys(curve), ToQuat);
}

bool ToHfovTrack(const Curve& yfov, double aspect, std::size_t maxKeys, Track<float>& out) {
    assert(yfov.width == 1 && !yfov.times.empty());
    const auto toFloat = [](const double* p) { return float(p[0]); };
    const std::size_t n = yfov.times.size();
    if (yfov.mode == Interpolation::Step) {
        std::vector<TickKey> keys = TickKeys(yfov);
        for (TickKey& k : keys) k.value[0] = HfovFromYfov(k.value[0], aspect);
        if (keys.size() > maxKeys) return false;
        out = MakeTrack<float>(Interpolation::Step, keys, toFloat);
        return true;
    }
    HfovBake bake{yfov, aspect, maxKeys, {}};
    const double first = HfovFromYfov(yfov.values[0], aspect);
    const double last = HfovFromYfov(yfov.values[n - 1], aspect);
    Put(bake.keys, std::int64_t(std::floor(Ticks(yfov.times[0]))), 1, &first, nullptr, nullptr);
    for (std::size_t i = 0; i + 1 < n && !bake.overflow; ++i) {
        const auto lo = std::int64_t(std::ceil(Ticks(yfov.times[i])));
        const auto hi = std::int64_t(std::floor(Ticks(yfov.times[i + 1])));
        if (lo <= hi) bake.Refine(i, lo, hi);
    }
    Put(bake.keys, std::int64_t(std::ceil(Ticks(yfov.times[n - 1]))), 1, &last, nullptr, nullptr);
    if (bake.overflow || bake.keys.size() > maxKeys) return false;
    out = MakeTrack<float>(Interpolation::CubicSpline, bake.keys, toFloat);
    return true;
}

}  // namespace studio::gltf
