// SPDX-License-Identifier: MIT
// One drawing pass of random stars through the module and the studio host, against the
// same deposits made straight into memory and against cairo drawing the same shapes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "bench/bare_draw.h"
#include "bench/bench_scene.h"
#include "draw/draw_pass.h"

namespace bench {

#ifdef TERVANE_HAVE_CAIRO
void RegisterCairoBenchmarks();
#endif

namespace {

struct Prepared {
    StarsFilter filter;
    CameraView now;
    CameraView before;
};

// One filter per shape and count, its catalogue built once for all the figures that use it.
Prepared& PreparedFor(Shape shape, int count) {
    static std::map<std::pair<int, int>, std::unique_ptr<Prepared>> cache;
    auto& slot = cache[{int(shape), count}];
    if (!slot) {
        PrepareHost();
        slot = std::make_unique<Prepared>();
        PrepareFilter(slot->filter, shape, count);
        FrameViews(slot->filter, slot->now, slot->before);
    }
    return *slot;
}

BareScene SceneOf(Prepared& p, Shape shape) {
    BareScene s{p.filter.stars,
                p.filter.starCount,
                p.now,
                p.before,
                shape == Shape::Streaks,
                p.filter.settings.starSize,
                p.filter.streakStart,
                p.filter.settings.blurDimming,
                {}};
    std::memcpy(s.colours, p.filter.settings.colours, sizeof(s.colours));
    return s;
}

void DrawModule(benchmark::State& state, Shape shape, int count, Size size) {
    Prepared& p = PreparedFor(shape, count);
    studio::BitmapPtr owner(NewFrame(size.width, size.height));
    auto* frame = static_cast<studio::MemoryBitmap*>(owner.get());
    targetBitmap = frame;
    p.filter.aspect = 1.0f;
    for (auto _ : state) {
        state.PauseTiming();
        std::memset(static_cast<void*>(frame->Pixels().data()), 0, frame->Pixels().size_bytes());
        state.ResumeTiming();
        p.filter.DrawPass(AllRows, p.now, p.before);
    }

    // The bound must do exactly this work: its frame has to come out the same.
    BareFrame bare{size.width, size.height, std::vector<BMM_Color_64>(frame->Pixels().size()), {}, {}, {}};
    BareDraw(SceneOf(p, shape), bare);
    if (std::memcmp(bare.pixels.data(), frame->Pixels().data(), frame->Pixels().size_bytes()) != 0)
        state.SkipWithError("the direct-memory bound draws a different frame");
    targetBitmap = nullptr;
}

// The stars the pass draws for these projections: on screen, or for a streak visible in
// either view and behind in neither.
int DrawnStars(const StarsFilter& f, Shape shape) {
    int drawn = 0;
    for (int i = 0; i < f.starCount; ++i)
        drawn += shape == Shape::Streaks ? f.projPrev[i].visibility + f.projNow[i].visibility > 0
                                         : f.projNow[i].visibility == OnScreen;
    return drawn;
}

// The pass without its projections, which are made before the clock starts: the work the
// cairo peer is timed on.
void DrawModuleOnly(benchmark::State& state, Shape shape, int count, Size size) {
    Prepared& p = PreparedFor(shape, count);
    studio::BitmapPtr owner(NewFrame(size.width, size.height));
    auto* frame = static_cast<studio::MemoryBitmap*>(owner.get());
    targetBitmap = frame;
    p.filter.aspect = 1.0f;
    p.filter.drawMode = AllRows;
    if (shape == Shape::Streaks) p.filter.ProjectStars(p.before, p.filter.projPrev);
    p.filter.ProjectStars(p.now, p.filter.projNow);
    for (auto _ : state) {
        state.PauseTiming();
        std::memset(static_cast<void*>(frame->Pixels().data()), 0, frame->Pixels().size_bytes());
        state.ResumeTiming();
        draw::DrawProjectedStars(p.filter);
    }
    state.counters["drawn"] = DrawnStars(p.filter, shape);
    targetBitmap = nullptr;
}

void DrawBare(benchmark::State& state, Shape shape, int count, Size size) {
    Prepared& p = PreparedFor(shape, count);
    const BareScene scene = SceneOf(p, shape);
    BareFrame frame{size.width, size.height, std::vector<BMM_Color_64>(size_t(size.width) * size.height), {}, {}, {}};
    for (auto _ : state) {
        state.PauseTiming();
        std::memset(static_cast<void*>(frame.pixels.data()), 0, frame.pixels.size() * sizeof(BMM_Color_64));
        state.ResumeTiming();
        BareDraw(scene, frame);
        benchmark::ClobberMemory();
    }
}

std::string Name(const char* kind, Shape shape, int count, Size size) {
    return std::string("draw/") + ShapeName(shape) + "/" + kind + "/" + std::to_string(count) + "/" +
           std::to_string(size.width) + "x" + std::to_string(size.height);
}

}  // namespace

// The catalogue and views of a shape for the cairo peer.
const StarsFilter& DrawFilter(Shape shape, int count, CameraView& now, CameraView& before) {
    Prepared& p = PreparedFor(shape, count);
    now = p.now;
    before = p.before;
    return p.filter;
}

void RegisterDrawBenchmarks() {
    for (Shape shape : {Shape::Dots, Shape::Discs, Shape::Streaks}) {
        std::vector<std::pair<int, Size>> points;
        for (int64_t count : GrowthCounts) points.emplace_back(int(count), Size{1920, 1080});
        points.emplace_back(1000000, GrowthSizes[0]);
        points.emplace_back(1000000, GrowthSizes[2]);
        for (auto [count, size] : points) {
            benchmark::RegisterBenchmark(Name("module", shape, count, size).c_str(), DrawModule, shape, count, size)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(Name("bound", shape, count, size).c_str(), DrawBare, shape, count, size)
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (Shape shape : {Shape::Dots, Shape::Discs, Shape::Streaks})
        benchmark::RegisterBenchmark(Name("drawing", shape, 1000000, Size{1920, 1080}).c_str(), DrawModuleOnly, shape,
                                     1000000, Size{1920, 1080})
            ->Unit(benchmark::kMillisecond);
#ifdef TERVANE_HAVE_CAIRO
    RegisterCairoBenchmarks();
#endif
}

}  // namespace bench
