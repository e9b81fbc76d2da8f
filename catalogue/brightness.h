// SPDX-License-Identifier: MIT
// The brightness level of a magnitude under the filter's scale, shared by both star sources.
#pragma once

#include <cmath>
#include <cstdint>

struct StarsSettings;

namespace catalogue {

// Single precision on purpose: magnitude 0 at brightest 254 gives 253, not 254.
inline constexpr float LinearStep = 0.1f;
// 10 to this power is about 255.27, so magnitude 0 lands on the top level.
inline constexpr float LogExponent = 2.407f;

// Whole-number level held in double; file magnitudes can push it anywhere, NaN included.
inline uint8_t ClampLevel(double level) {
    if (!(level >= 0.0)) return 0;
    if (level > 255.0) return 255;
    return static_cast<uint8_t>(level);
}

struct BrightnessScale {
    float k;  // (brightest - dimmest) × 0.1, single precision
    double dimmest;
    bool logarithmic;  // logScale == 1

    uint8_t Level(float magnitude) const {
        const double t = 10.0 - double(magnitude);
        if (logarithmic) {
            // A negative t has no real power; pow(-inf, p) would even say +inf.
            return ClampLevel(t < 0.0 ? 0.0 : std::trunc(std::pow(t, double(LogExponent))));
        }
        return ClampLevel(dimmest + std::trunc(t * double(k)));
    }
};

BrightnessScale BrightnessScaleOf(const StarsSettings& settings);

}  // namespace catalogue
