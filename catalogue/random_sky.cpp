#include "formats/random_sky.h"

#include "catalogue/star_buffers.h"
#include "catalogue/star_record.h"
#include "host/geom.h"
#include "plugin/stars_filter.h"

uint32_t StarsFilter::NextRandom() { return RandomSkyNext(rngState); }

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
        const Point3 unit =
            Normalize(Point3(static_cast<float>(a - RandomSkyCubeCentre), static_cast<float>(b - RandomSkyCubeCentre),
                             static_cast<float>(c - RandomSkyCubeCentre)));
        // Every star takes the same number of outputs, so star i always starts at output 5i + 1.
        static_assert(RandomSkyOutputsPerStar == 5);
        NextRandom();
        const double u = NextRandom();
        StarRecord& star = stars[i];
        star.x = static_cast<float>(double(unit.x) * RandomSkyDistance);
        star.y = static_cast<float>(double(unit.y) * RandomSkyDistance);
        star.z = static_cast<float>(double(unit.z) * RandomSkyDistance);
        star.magnitude = static_cast<float>(10.0 - (u * RandomSkyMagnitudeStep) * (u * RandomSkyMagnitudeScale));
        star.brightness = 0;
    }
    return 1;
}
