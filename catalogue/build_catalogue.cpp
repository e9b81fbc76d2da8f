#include <cstdio>

#include "plugin/stars_filter.h"

int StarsFilter::BuildCatalogue() {
    if (settings.useFile == 1) {
        FILE* file = nullptr;
        if (!OpenStarDatabase(&file)) return 0;
        // The read closes the file on every path.
        if (!ReadStarDatabase(file)) return 0;
    } else if (!GenerateRandomStars()) {
        return 0;
    }
    AssignBrightness();
    return 1;
}
