#include <cmath>
#include <cstdint>

#include "catalogue/star_record.h"
#include "plugin/stars_filter.h"

namespace {
// Single precision on purpose: magnitude 0 at brightest 254 gives 253, not 254.
constexpr float LinearStep = 0.1f;
// 10 to this power is about 255.27, so magnitude 0 lands on the top level.
constexpr float LogExponent = 2.407f;

// Whole-number level held in double; file magnitudes can push it anywhere, NaN included.
uint8_t ClampLevel(double level) {
    if (!(level >= 0.0)) return 0;
    if (level > 255.0) return 255;
    return static_cast<uint8_t>(level);
}
}  // namespace

void StarsFilter::AssignBrightness() {
    // The difference in 64 bits: loaded settings are not range-checked.
    const int64_t span = int64_t(settings.brightest) - int64_t(settings.dimmest);
    const float k = static_cast<float>(double(span) * double(LinearStep));
    const bool logarithmic = settings.logScale == 1;
    for (int32_t i = 0; i < starCount; ++i) {
        StarRecord& star = stars[i];
        const double t = 10.0 - double(star.magnitude);
        double level;
        if (logarithmic) {
            // A negative t has no real power; pow(-inf, p) would even say +inf.
            level = t < 0.0 ? 0.0 : std::trunc(std::pow(t, double(LogExponent)));
        } else {
            level = double(settings.dimmest) + std::trunc(t * double(k));
        }
        star.brightness = ClampLevel(level);
    }
}
