// SPDX-License-Identifier: MIT
// Animation tracks: keyed values in ticks, sampled with glTF's interpolation rules.
#pragma once

#include <vector>

#include "host/geom.h"
#include "host/types.h"
#include "studio/host/quat.h"

namespace studio {

enum class Interpolation {
    Linear,      // straight line between keys; rotations along the shorter great arc
    Step,        // a key's value holds until the next key
    CubicSpline  // Hermite curve through the keys with their in and out tangents
};

// One key. The tangents are used by CubicSpline only and are per second, as glTF stores
// them: sampling scales them by the key interval in seconds.
template <class V>
struct Key {
    Key() = default;
    Key(TimeValue t, V v, V in = V(), V out = V()) : time(t), value(v), inTangent(in), outTangent(out) {}
    TimeValue time = 0;
    V value = V();
    V inTangent = V();
    V outTangent = V();
};

// Keys in strictly increasing time. Before the first key the track holds the first value,
// after the last key the last value; an empty track answers its fallback.
template <class V>
class Track {
public:
    Track() = default;
    explicit Track(V constant) : fallback_(constant) {}
    Track(Interpolation mode, std::vector<Key<V>> keys);

    // False when the keys were not in strictly increasing time; the track is then empty.
    bool Valid() const { return valid_; }
    bool Animated() const { return keys_.size() > 1; }
    bool Empty() const { return keys_.empty(); }
    Interpolation Mode() const { return mode_; }
    const std::vector<Key<V>>& Keys() const { return keys_; }
    V Sample(TimeValue t) const;

private:
    Interpolation mode_ = Interpolation::Linear;
    std::vector<Key<V>> keys_;
    V fallback_{};
    bool valid_ = true;
};

// Seconds (glTF's key times) to the nearest tick, clamped to the time line.
TimeValue TicksFromSeconds(double seconds);

extern template class Track<float>;
extern template class Track<Point3>;
extern template class Track<Quat>;

}  // namespace studio
