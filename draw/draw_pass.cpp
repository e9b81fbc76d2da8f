// SPDX-License-Identifier: MIT
// One drawing pass: row selection, projections and every visible star.
#include "draw/draw_pass.h"

#include <cstdint>
#include <memory>
#include <new>

#include "camera/camera_view.h"
#include "catalogue/star_record.h"
#include "draw/canvas.h"
#include "plugin/stars_filter.h"

namespace draw {

void SetStarColour(BMM_Color_64& colour, uint32_t settingsColour) {
    colour.r = static_cast<uint16_t>((settingsColour & 0xFF) << 8);
    colour.g = static_cast<uint16_t>(((settingsColour >> 8) & 0xFF) << 8);
    colour.b = static_cast<uint16_t>(((settingsColour >> 16) & 0xFF) << 8);
}

namespace {

// One star as the pass draws it: where it was and is, its level and its catalogue index,
// which chooses its colour.
struct Drawn {
    float x0;
    float y0;
    float x1;
    float y1;
    int32_t index;
    int32_t level;
};

// The row a position truncates to, held to 0 .. height - 1.
int HeldRow(float y, int height) {
    if (!(y >= 0.0f)) return 0;
    if (y >= float(height)) return height - 1;
    const int row = static_cast<int>(y);
    return row < height ? row : height - 1;
}

// The stars a pass draws, row by row. Every deposit adds a non-negative amount with
// saturation to a pixel whose alpha it never changes, so the order of the stars cannot
// change a pixel; taken row by row, the rows being written stay in the caches, which in
// catalogue order are hit at random. Each star is copied with what drawing it needs, so
// the drawing reads one array in order. The sort is stable: catalogue order within a row.
class RowOrder {
public:
    // A star is visible(i); its row is that of its current position, held inside the
    // frame. Without memory for the order, or without a frame, Sorted() is false.
    template <class Visible>
    RowOrder(const StarsFilter& filter, int height, Visible&& visible) {
        const int count = filter.starCount;
        const ProjectedStar* now = filter.projNow;
        const ProjectedStar* prev = filter.settings.blurOn != 0 && filter.projPrev ? filter.projPrev : now;
        if (height <= 0 || count <= 0) return;
        std::unique_ptr<int32_t[]> start(new (std::nothrow) int32_t[size_t(height) + 1]());
        if (!start) return;
        for (int i = 0; i < count; ++i) {
            if (!visible(i)) continue;
            ++count_;
            last_ = i;
            ++start[size_t(HeldRow(now[i].y, height)) + 1];
        }
        stars_.reset(new (std::nothrow) Drawn[size_t(count_ > 0 ? count_ : 1)]);
        if (!stars_) return;
        for (int r = 0; r < height; ++r) start[size_t(r) + 1] += start[size_t(r)];
        for (int i = 0; i < count; ++i) {
            if (!visible(i)) continue;
            stars_[size_t(start[size_t(HeldRow(now[i].y, height))]++)] =
                Drawn{prev[i].x, prev[i].y, now[i].x, now[i].y, i, filter.stars[i].brightness};
        }
    }
    bool Sorted() const { return stars_ != nullptr; }
    int Size() const { return count_; }
    const Drawn& operator[](int k) const { return stars_[size_t(k)]; }
    // The largest catalogue index among the visible stars, or -1: the star that catalogue
    // order draws last.
    int Last() const { return last_; }

private:
    int count_ = 0;
    int last_ = -1;
    std::unique_ptr<Drawn[]> stars_;
};

// Calls draw(star, colour) for every visible star, row by row when memory allows, else in
// catalogue order; then leaves starColour as catalogue order would.
template <class Visible, class Draw>
void ForEachVisible(StarsFilter& filter, int height, Visible&& visible, Draw&& draw) {
    const StarsSettings& settings = filter.settings;
    const RowOrder order(filter, height, visible);
    if (!order.Sorted()) {
        const ProjectedStar* now = filter.projNow;
        const ProjectedStar* prev = filter.settings.blurOn != 0 && filter.projPrev ? filter.projPrev : now;
        for (int i = 0; i < filter.starCount; ++i) {
            if (!visible(i)) continue;
            // The colour follows the catalogue index, so skipped stars still turn the cycle.
            SetStarColour(starColour, settings.colours[i % 4]);
            draw(Drawn{prev[i].x, prev[i].y, now[i].x, now[i].y, i, filter.stars[i].brightness}, starColour);
        }
        return;
    }
    for (int k = 0; k < order.Size(); ++k) {
        const Drawn& star = order[k];
        SetStarColour(starColour, settings.colours[star.index % 4]);
        draw(star, starColour);
    }
    if (order.Last() >= 0) SetStarColour(starColour, settings.colours[order.Last() % 4]);
}

}  // namespace

void DrawProjectedStars(StarsFilter& filter) {
    const StarsSettings& settings = filter.settings;
    const int count = filter.starCount;
    if (count <= 0 || !filter.stars || !filter.projNow) return;
    const ProjectedStar* now = filter.projNow;
    // Every star of the pass draws into the same target with the same rows and compositing; only
    // its colour is its own.
    const Canvas canvas = CanvasOf(filter, starColour);

    if (settings.blurOn != 0) {
        const ProjectedStar* prev = filter.projPrev;
        if (!prev) return;
        // Behind in either view rules the star out; so does being off the frame in both.
        ForEachVisible(
            filter, canvas.height, [&](int i) { return prev[i].visibility + now[i].visibility > 0; },
            [&](const Drawn& s, const BMM_Color_64& colour) {
                Streak(WithColour(canvas, colour), filter.streakStart, settings.blurDimming, s.x0, s.y0, s.x1, s.y1,
                       settings.starSize, s.level);
            });
        return;
    }

    const float dotHeight = filter.aspect * settings.starSize;
    auto visible = [&](int i) { return now[i].visibility == OnScreen; };
    if (settings.starSize < 1.0f) {
        ForEachVisible(filter, canvas.height, visible, [&](const Drawn& s, const BMM_Color_64& colour) {
            Dot(WithColour(canvas, colour), s.x1, s.y1, settings.starSize, dotHeight, s.level);
        });
        return;
    }
    const float radius = settings.starSize * 0.5f;
    ForEachVisible(filter, canvas.height, visible, [&](const Drawn& s, const BMM_Color_64& colour) {
        Disc(WithColour(canvas, colour), s.x1, s.y1, radius, filter.aspect, filter.aspect, s.level);
    });
}

}  // namespace draw

void StarsFilter::DrawPass(int mode, const CameraView& viewNow, const CameraView& viewPrev) {
    drawMode = mode;
    if (settings.blurOn != 0) ProjectStars(viewPrev, projPrev);
    ProjectStars(viewNow, projNow);
    draw::DrawProjectedStars(*this);
}
