// SPDX-License-Identifier: MIT
#include "formats/random_sky.h"

#include <cmath>

#include "catalogue/brightness.h"
#include "catalogue/star_buffers.h"
#include "catalogue/star_record.h"
#include "plugin/stars_filter.h"

namespace {

// The host geometry library's Normalize, operation for operation: the length is the single
// precision sqrt of ((x x + y y) + z z), each component divided by it, the zero vector
// returned as it is. Written here so the generator loop makes no call per star; contraction
// is off for this file, so the result is the library's bit for bit.
inline void Normalized(float& x, float& y, float& z) {
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length == 0.0f) return;
    x = x / length;
    y = y / length;
    z = z / length;
}

}  // namespace

uint32_t StarsFilter::NextRandom() { return RandomSkyNext(rngState); }

int StarsFilter::GenerateRandomStars() {
    // Below zero reads as an empty sky, like zero.
    starCount = settings.count > 0 ? settings.count : 0;
    if (!AllocateStarBuffers(*this, starCount)) {
        ReportError(IDS_OUT_OF_MEMORY);
        return 0;
    }
    // Each star gets its level here, as AssignBrightness would give it, while its record is
    // at hand: a second pass would read the whole sky back from memory.
    const catalogue::BrightnessScale scale = catalogue::BrightnessScaleOf(settings);
    uint32_t state = static_cast<uint32_t>(settings.seed);
    for (int32_t i = 0; i < starCount; ++i) {
        const int a = static_cast<int>(RandomSkyNext(state));
        const int b = static_cast<int>(RandomSkyNext(state));
        const int c = static_cast<int>(RandomSkyNext(state));
        float x = static_cast<float>(a - RandomSkyCubeCentre);
        float y = static_cast<float>(b - RandomSkyCubeCentre);
        float z = static_cast<float>(c - RandomSkyCubeCentre);
        Normalized(x, y, z);
        // Every star takes the same number of outputs, so star i always starts at output 5i + 1.
        static_assert(RandomSkyOutputsPerStar == 5);
        RandomSkyNext(state);
        const double u = RandomSkyNext(state);
        StarRecord& star = stars[i];
        star.x = static_cast<float>(double(x) * RandomSkyDistance);
        star.y = static_cast<float>(double(y) * RandomSkyDistance);
        star.z = static_cast<float>(double(z) * RandomSkyDistance);
        star.magnitude = static_cast<float>(10.0 - (u * RandomSkyMagnitudeStep) * (u * RandomSkyMagnitudeScale));
        star.brightness = scale.Level(star.magnitude);
    }
    rngState = state;
    return 1;
}
