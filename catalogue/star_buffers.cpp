// SPDX-License-Identifier: MIT
#include "catalogue/star_buffers.h"

#include "camera/camera_view.h"
#include "catalogue/star_record.h"
#include "plugin/module_memory.h"
#include "plugin/stars_filter.h"

// Takes the star array and its projection arrays in a fixed order, undoing the earlier ones when a
// later one fails.
int AllocateStarBuffers(StarsFilter& filter, int32_t count) {
    // A negative count must never become a huge unsigned size.
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    // The old pointer is overwritten, not freed, so earlier buffers must be released before this
    // call.
    filter.stars = static_cast<StarRecord*>(ModuleAllocateArray(n, sizeof(StarRecord)));
    // Null counts as failure even when n is 0, so an empty sky depends on a non-null zero-length
    // block.
    if (!filter.stars) {
        filter.FreeStarBuffers();
        return 0;
    }
    filter.projNow = static_cast<ProjectedStar*>(ModuleAllocateArray(n, sizeof(ProjectedStar)));
    if (!filter.projNow) {
        filter.FreeStarBuffers();
        return 0;
    }
    // Cleared first, so without blur no old pointer is left for the drawing code to find.
    filter.projPrev = nullptr;
    if (filter.settings.blurOn != 0) {
        filter.projPrev = static_cast<ProjectedStar*>(ModuleAllocateArray(n, sizeof(ProjectedStar)));
        if (!filter.projPrev) {
            filter.FreeStarBuffers();
            return 0;
        }
    }
    return 1;
}
