// SPDX-License-Identifier: MIT
// ProjectStars of a million stars against the memory traffic it cannot avoid: a loop that
// reads every record and writes every projected entry, with no arithmetic in between.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_scene.h"

namespace bench {
namespace {

constexpr int Count = 1000000;

// Built once and shared by both benchmarks, so neither timing includes preparing the million
// stars.
struct Projecting {
    StarsFilter filter;
    CameraView now, before;
    studio::BitmapPtr frame{NewFrame(1920, 1080)};
    Projecting() {
        PrepareHost();
        PrepareFilter(filter, Shape::Dots, Count);
        FrameViews(filter, now, before);
        // ProjectStars scales rows by -(aspect × half width), so at 1920 columns an aspect of 1
        // gives both axes the same factor, 960.
        filter.aspect = 1.0f;
    }
};

Projecting& Scene() {
    static Projecting scene;
    return scene;
}

void ProjectModule(benchmark::State& state) {
    Projecting& p = Scene();
    // ProjectStars takes the frame size from this global; with it null the size is 0 by 0 and no
    // star could come out OnScreen.
    targetBitmap = p.frame.get();
    std::vector<ProjectedStar> out(Count);
    for (auto _ : state) {
        p.filter.ProjectStars(p.now, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    targetBitmap = nullptr;
}

void ProjectBound(benchmark::State& state) {
    Projecting& p = Scene();
    std::vector<ProjectedStar> out(Count);
    const StarRecord* stars = p.filter.stars;
    for (auto _ : state) {
        for (int i = 0; i < Count; ++i) {
            const StarRecord& s = stars[i];
            // Folding the sign of z into visibility makes the loop need all three coordinates, so
            // the compiler cannot drop the load of z. Each pass walks 17 MB of packed records.
            out[size_t(i)] = ProjectedStar{s.x, s.y, int16_t(s.z < 0.0f)};
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

void RegisterProjectionBenchmarks() {
    benchmark::RegisterBenchmark("project/module/1000000", ProjectModule)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("project/bound/1000000", ProjectBound)->Unit(benchmark::kMillisecond);
}

}  // namespace bench
