#include "catalogue/star_buffers.h"
#include "catalogue/star_record.h"
#include "host/geom.h"
#include "plugin/stars_filter.h"

namespace {
// Single precision on purpose: the sky's magnitudes depend on these exact values.
constexpr float MagnitudeStep = 1.0f / 4095.0f;
constexpr float MagnitudeScale = 10.0f / 4095.0f;
constexpr float StarDistance = 1000.0f;
constexpr int CubeCentre = 2048;
}  // namespace

uint32_t StarsFilter::NextRandom() {
    rngState = rngState * 1103515245u + 12345u;
    return (rngState >> 16) & 0xFFFu;
}

int StarsFilter::GenerateRandomStars() {
    // Below zero reads as an empty sky, like zero.
    starCount = settings.count > 0 ? settings.count : 0;
    if (!AllocateStarBuffers(*this, starCount)) {
        ReportError(10);
        return 0;
    }
    rngState = static_cast<uint32_t>(settings.seed);
    for (int32_t i = 0; i < starCount; ++i) {
        const int a = static_cast<int>(NextRandom());
        const int b = static_cast<int>(NextRandom());
        const int c = static_cast<int>(NextRandom());
        const Point3 unit = Normalize(Point3(static_cast<float>(a - CubeCentre),
                                             static_cast<float>(b - CubeCentre),
                                             static_cast<float>(c - CubeCentre)));
        // Every star takes five outputs, so star i always starts at output 5i + 1.
        NextRandom();
        const double u = NextRandom();
        StarRecord& star = stars[i];
        star.x = static_cast<float>(double(unit.x) * StarDistance);
        star.y = static_cast<float>(double(unit.y) * StarDistance);
        star.z = static_cast<float>(double(unit.z) * StarDistance);
        star.magnitude = static_cast<float>(10.0 - (u * MagnitudeStep) * (u * MagnitudeScale));
        star.brightness = 0;
    }
    return 1;
}
