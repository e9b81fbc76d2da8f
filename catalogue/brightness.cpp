// SPDX-License-Identifier: MIT
#include "catalogue/brightness.h"

#include <cstdint>

#include "catalogue/star_record.h"
#include "plugin/stars_filter.h"

namespace catalogue {

// Condenses the brightness settings into one scale, then gives stars read from a database their
// levels from it.
BrightnessScale BrightnessScaleOf(const StarsSettings& settings) {
    // The difference in 64 bits: loaded settings are not range-checked.
    const int64_t span = int64_t(settings.brightest) - int64_t(settings.dimmest);
    return {static_cast<float>(double(span) * double(LinearStep)), double(settings.dimmest), settings.logScale == 1};
}

}  // namespace catalogue

// Replaces the brightness byte that came with each file record. BuildCatalogue calls it only after
// a successful read; generated stars already have their level.
void StarsFilter::AssignBrightness() {
    const catalogue::BrightnessScale scale = catalogue::BrightnessScaleOf(settings);
    for (int32_t i = 0; i < starCount; ++i) stars[i].brightness = scale.Level(stars[i].magnitude);
}
