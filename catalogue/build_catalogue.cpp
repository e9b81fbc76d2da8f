// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstring>

#include "catalogue/kept_sky.h"
#include "catalogue/star_buffers.h"
#include "catalogue/star_record.h"
#include "plugin/module_memory.h"
#include "plugin/stars_filter.h"

namespace {

// The random sky is a function of these settings alone, so a copy made under the same
// values is the sky a new build would give. They are compared at every build because host
// code (the progress and abort messages) runs between sub-frames and could change them.
// A star database file is not kept: it lives outside the module, and another read may
// find it changed or gone and must then report so.
struct SkyKey {
    int32_t seed;
    int32_t count;
    int32_t dimmest;
    int32_t brightest;
    int32_t logScale;
    bool operator==(const SkyKey&) const = default;
};

SkyKey KeyOf(const StarsSettings& s) { return {s.seed, s.count, s.dimmest, s.brightest, s.logScale}; }

struct KeptSky {
    const StarsFilter* owner = nullptr;  // null: nothing is kept
    bool valid = false;
    // The copy could not be had once in this run; the run builds the sky every time instead
    // of asking again at every sub-frame.
    bool refused = false;
    SkyKey key{};
    int32_t count = 0;
    uint32_t rngState = 0;
    StarRecord* stars = nullptr;  // a module block, so the allocation sweep sees and fails it
};

KeptSky kept;

}  // namespace

void KeepRandomSky(const StarsFilter& filter) {
    ReleaseRandomSky();
    kept.owner = &filter;
}

void ReleaseRandomSky() {
    kept.owner = nullptr;
    kept.valid = false;
    kept.refused = false;
    ModuleFree(kept.stars);
    kept.stars = nullptr;
}

int StarsFilter::BuildCatalogue() {
    if (settings.useFile == 1) {
        FILE* file = nullptr;
        if (!OpenStarDatabase(&file)) return 0;
        // The read closes the file on every path.
        if (!ReadStarDatabase(file)) return 0;
        AssignBrightness();
        return 1;
    }

    const bool keeping = kept.owner == this;
    if (keeping && kept.valid && kept.key == KeyOf(settings)) {
        // The same allocations as a fresh build, so an allocation failure is reported as there.
        starCount = kept.count;
        if (!AllocateStarBuffers(*this, starCount)) {
            ReportError(IDS_OUT_OF_MEMORY);
            return 0;
        }
        std::memcpy(static_cast<void*>(stars), kept.stars, size_t(starCount) * sizeof(StarRecord));
        rngState = kept.rngState;
        return 1;
    }

    // The random sky comes with its brightness.
    if (!GenerateRandomStars()) return 0;
    if (keeping && !kept.refused) {
        // Without memory for the copy the run simply builds the sky every time, unreported:
        // the frame comes out the same either way.
        kept.valid = false;
        ModuleFree(kept.stars);
        kept.stars =
            static_cast<StarRecord*>(ModuleAllocateArray(size_t(starCount > 0 ? starCount : 0), sizeof(StarRecord)));
        kept.refused = kept.stars == nullptr;
        if (kept.stars) {
            std::memcpy(static_cast<void*>(kept.stars), stars, size_t(starCount) * sizeof(StarRecord));
            kept.key = KeyOf(settings);
            kept.count = starCount;
            kept.rngState = rngState;
            kept.valid = true;
        }
    }
    return 1;
}
