// SPDX-License-Identifier: MIT
// The peer: cairo drawing the same shapes at the same positions and levels, anti-aliased,
// added into an ARGB32 surface. The positions are projected before the clock starts, as
// they are for the module's "drawing" figures it is compared with.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/bench_scene.h"

namespace bench {

// Times cairo on the stars that the module's drawing pass would show. The prepared filter supplies
// catalogue and views, its own projection fills two local arrays, and the timed loop turns each
// visible star into a path that is filled or stroked. The surface is cleared between iterations
// with the clock stopped.
const StarsFilter& DrawFilter(Shape shape, int count, CameraView& now, CameraView& before);

namespace {

void DrawCairo(benchmark::State& state, Shape shape, int count, Size size) {
    CameraView now, before;
    // The filter is shared between figures, and the cast is needed to set its aspect and to
    // project with it.
    StarsFilter& filter = const_cast<StarsFilter&>(DrawFilter(shape, count, now, before));
    studio::BitmapPtr owner(NewFrame(size.width, size.height));
    // The global target is set for the projections only and cleared again, so that it does not
    // outlive the bitmap owned here.
    targetBitmap = owner.get();
    filter.aspect = 1.0f;
    std::vector<ProjectedStar> pNow(size_t(filter.starCount)), pBefore(size_t(filter.starCount));
    filter.ProjectStars(now, pNow.data());
    filter.ProjectStars(before, pBefore.data());
    targetBitmap = nullptr;

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width, size.height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
    cairo_set_line_width(cr, 1.5);
    const float size0 = filter.settings.starSize;
    int drawn = 0;
    // Uses the same visibility tests as the timed loop, so the counter tells how many shapes each
    // iteration draws.
    for (int i = 0; i < filter.starCount; ++i)
        drawn += shape == Shape::Streaks ? pBefore[size_t(i)].visibility + pNow[size_t(i)].visibility > 0
                                         : pNow[size_t(i)].visibility == OnScreen;
    state.counters["drawn"] = drawn;
    for (auto _ : state) {
        state.PauseTiming();
        // Save and restore bring the ADD operator back after the clear; without them the stars
        // would be drawn with CLEAR.
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_restore(cr);
        state.ResumeTiming();
        for (int i = 0; i < filter.starCount; ++i) {
            const double level = filter.stars[i].brightness / 255.0;
            if (shape == Shape::Streaks) {
                if (pBefore[size_t(i)].visibility + pNow[size_t(i)].visibility <= 0) continue;
                const double dx = pNow[size_t(i)].x - pBefore[size_t(i)].x,
                             dy = pNow[size_t(i)].y - pBefore[size_t(i)].y;
                cairo_set_source_rgba(cr, 1, 1, 1, level);
                // The line starts part of the way along the movement: a streakStart of 0.5 leaves
                // the second half, ending at the current position.
                cairo_move_to(cr, pBefore[size_t(i)].x + dx * filter.streakStart,
                              pBefore[size_t(i)].y + dy * filter.streakStart);
                cairo_line_to(cr, pNow[size_t(i)].x, pNow[size_t(i)].y);
                // Stroking, like the fill below, also empties the path, so the next star starts
                // afresh.
                cairo_stroke(cr);
                continue;
            }
            if (pNow[size_t(i)].visibility != OnScreen) continue;
            cairo_set_source_rgba(cr, 1, 1, 1, level);
            if (shape == Shape::Dots)
                cairo_rectangle(cr, pNow[size_t(i)].x - size0 * 0.5, pNow[size_t(i)].y - size0 * 0.5, size0, size0);
            else
                cairo_arc(cr, pNow[size_t(i)].x, pNow[size_t(i)].y, size0 * 0.5, 0, 2 * M_PI);
            cairo_fill(cr);
        }
        // Cairo asks for a flush before the pixels are read directly, and it keeps pending drawing
        // inside the measured time.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

}  // namespace

void RegisterCairoBenchmarks() {
    for (Shape shape : {Shape::Dots, Shape::Discs, Shape::Streaks}) {
        const std::string name = std::string("draw/") + ShapeName(shape) + "/cairo/1000000/1920x1080";
        benchmark::RegisterBenchmark(name.c_str(), DrawCairo, shape, 1000000, Size{1920, 1080})
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace bench
