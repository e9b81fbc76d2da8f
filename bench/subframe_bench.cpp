// SPDX-License-Identifier: MIT
// The sub-frame stage against the memory traffic it cannot avoid, measured in the run:
// per sub-frame, copy the frame, read it back row by row and accumulate 16 bytes a pixel
// in float; then one write-back.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_scene.h"
#include "studio/render/render_window.h"

namespace bench {
namespace {

// Times whole RenderStage calls on one filter, frame and window, all built before the loop so
// their setup stays out of the figure. The stage is driven through globals as well as filter
// fields: hostRender is set once, targetBitmap on each pass.
void SubframeModule(benchmark::State& state, int count, Size size, int subframes) {
    PrepareHost();
    StarsFilter filter;
    PrepareFilter(filter, Shape::Discs, count);
    filter.FreeStarBuffers();
    filter.settings.subframeOn = 1;
    filter.settings.duration = 1.0f;
    filter.settings.subdivisions = subframes;
    studio::BitmapPtr frame(NewFrame(size.width, size.height));
    studio::RenderWindow window;
    hostRender = 1;
    filter.aspect = 1.0f;
    for (auto _ : state) {
        targetBitmap = frame.get();
        // Set again on each pass, so that every iteration starts from the same time and field
        // state whatever the previous call left there.
        filter.time0 = filter.time1 = 4800;
        filter.fieldRendering = 0;
        if (!filter.RenderStage(window.Handle())) state.SkipWithError("the sub-frame stage failed");
    }
    // The global must not keep pointing at frame, which goes out of scope here.
    targetBitmap = nullptr;
}

// Does the copying, reading and summing with no stars drawn, so its cost depends on size and
// subframes alone. The buffers are allocated once, outside the timed loop.
void SubframeBound(benchmark::State& state, Size size, int subframes) {
    const size_t pixels = size_t(size.width) * size_t(size.height);
    std::vector<BMM_Color_64> frame(pixels), scratch(pixels), row(size_t(size.width));
    std::vector<float> sums(pixels * 4);
    // Equal weights make the sums an average: with 10 sub-frames a channel of 1000 adds about 100
    // ten times.
    const float w = 1.0f / float(subframes);
    for (auto _ : state) {
        std::memset(sums.data(), 0, sums.size() * sizeof(float));
        for (int i = 0; i < subframes; ++i) {
            std::memcpy(scratch.data(), frame.data(), pixels * sizeof(BMM_Color_64));
            benchmark::ClobberMemory();
            for (int y = 0; y < size.height; ++y) {
                std::memcpy(row.data(), scratch.data() + size_t(y) * size.width, row.size() * sizeof(BMM_Color_64));
                float* out = sums.data() + size_t(y) * size.width * 4;
                for (int x = 0; x < size.width; ++x) {
                    out[4 * x + 0] += float(row[size_t(x)].r) * w;
                    out[4 * x + 1] += float(row[size_t(x)].g) * w;
                    out[4 * x + 2] += float(row[size_t(x)].b) * w;
                    out[4 * x + 3] += float(row[size_t(x)].a) * w;
                }
            }
        }
        // The conversion drops the fraction, so a sum of 99.9 is stored as 99. The result lands in
        // frame, which the next iteration copies from.
        for (size_t p = 0; p < pixels; ++p) {
            frame[p].r = uint16_t(sums[4 * p + 0]);
            frame[p].g = uint16_t(sums[4 * p + 1]);
            frame[p].b = uint16_t(sums[4 * p + 2]);
            frame[p].a = uint16_t(sums[4 * p + 3]);
        }
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}

std::string Size2(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

}  // namespace

// Registers a module figure for each point and pairs it with a bound of the same sub-frame count
// and size, the shared tail of both names.
void RegisterSubframeBenchmarks() {
    struct Point {
        int count;
        Size size;
        int subframes;
    };
    const Point points[] = {
        {15000, {3840, 2160}, 50},   {15000, {1920, 1080}, 10}, {10000, {1920, 1080}, 10},  {100000, {1920, 1080}, 10},
        {1000000, {1920, 1080}, 10}, {100000, {960, 540}, 10},  {100000, {3840, 2160}, 10},
    };
    std::vector<std::string> bounds;
    for (const Point& p : points) {
        const std::string tail = std::to_string(p.subframes) + "/" + Size2(p.size);
        benchmark::RegisterBenchmark(("subframes/module/" + std::to_string(p.count) + "/" + tail).c_str(),
                                     SubframeModule, p.count, p.size, p.subframes)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(p.subframes >= 50 ? 1 : 3);
        const std::string bound = "subframes/bound/" + tail;
        // The bound takes no star count, so points differing only in that share one: the four at
        // 1920x1080 with 10 sub-frames all give subframes/bound/10/1920x1080.
        if (std::find(bounds.begin(), bounds.end(), bound) != bounds.end()) continue;
        bounds.push_back(bound);
        benchmark::RegisterBenchmark(bound.c_str(), SubframeBound, p.size, p.subframes)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(p.subframes >= 50 ? 1 : 3);
    }
}

}  // namespace bench
