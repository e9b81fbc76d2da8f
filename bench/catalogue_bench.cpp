// SPDX-License-Identifier: MIT
// BuildCatalogue of a million random stars against a bare loop doing the same generator
// steps, normalisation and brightness into an array allocated beforehand.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/bench_scene.h"
#include "formats/random_sky.h"

namespace bench {
namespace {

// Measures building a random catalogue in two ways: through the filter, with its buffers allocated
// and freed in each iteration, and as a plain loop over a vector that already exists. Both start
// from the default settings, and the loop restarts from the same seed each time.
constexpr int Count = 1000000;

void CatalogueModule(benchmark::State& state) {
    PrepareHost();
    StarsFilter filter;
    filter.settings.count = Count;
    for (auto _ : state) {
        if (!filter.BuildCatalogue()) state.SkipWithError("BuildCatalogue failed");
        benchmark::DoNotOptimize(filter.stars);
        // Freeing is part of the measured time, and it lets the next iteration allocate anew.
        filter.FreeStarBuffers();
    }
}

void CatalogueBare(benchmark::State& state) {
    std::vector<StarRecord> stars(Count);
    StarsFilter defaults;
    const uint32_t seed = static_cast<uint32_t>(defaults.settings.seed);
    // Levels per magnitude. With dimmest 50 and brightest 250 it is 20, so magnitude 4 gives 50 +
    // 6 * 20 = 170.
    const float k = static_cast<float>(double(defaults.settings.brightest - defaults.settings.dimmest) * double(0.1f));
    const double dimmest = defaults.settings.dimmest;
    for (auto _ : state) {
        uint32_t s = seed;
        auto next = [&s] { return RandomSkyNext(s); };
        constexpr int centre = RandomSkyCubeCentre;
        for (StarRecord& star : stars) {
            const float x = float(int(next()) - centre), y = float(int(next()) - centre),
                        z = float(int(next()) - centre);
            const float length = std::sqrt(x * x + y * y + z * z);
            // This draw is thrown away, but it has to stay: without it the following values would
            // come from other steps of the generator.
            next();
            const double u = next();
            star.x = float(double(x / length) * RandomSkyDistance);
            star.y = float(double(y / length) * RandomSkyDistance);
            star.z = float(double(z / length) * RandomSkyDistance);
            star.magnitude = float(10.0 - (u * RandomSkyMagnitudeStep) * (u * RandomSkyMagnitudeScale));
            const double level = dimmest + std::trunc((10.0 - double(star.magnitude)) * double(k));
            // The clamp comes before the cast, since converting a double outside the byte's range
            // is undefined.
            star.brightness = level < 0 ? 0 : level > 255 ? 255 : static_cast<uint8_t>(level);
        }
        benchmark::DoNotOptimize(stars.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

void RegisterCatalogueBenchmarks() {
    benchmark::RegisterBenchmark("catalogue/module/1000000", CatalogueModule)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("catalogue/bound/1000000", CatalogueBare)->Unit(benchmark::kMillisecond);
}

}  // namespace bench
