// One drawing pass: row selection, projections and every visible star.
#include "draw/draw_pass.h"

#include "camera/camera_view.h"
#include "catalogue/star_record.h"
#include "plugin/stars_filter.h"

namespace draw {

void SetStarColour(BMM_Color_64& colour, uint32_t settingsColour) {
    colour.r = static_cast<uint16_t>((settingsColour & 0xFF) << 8);
    colour.g = static_cast<uint16_t>(((settingsColour >> 8) & 0xFF) << 8);
    colour.b = static_cast<uint16_t>(((settingsColour >> 16) & 0xFF) << 8);
}

void DrawProjectedStars(StarsFilter& filter) {
    const StarsSettings& settings = filter.settings;
    const int count = filter.starCount;
    if (count <= 0 || !filter.stars || !filter.projNow) return;
    const ProjectedStar* now = filter.projNow;

    if (settings.blurOn != 0) {
        const ProjectedStar* prev = filter.projPrev;
        if (!prev) return;
        for (int i = 0; i < count; ++i) {
            // Behind in either view rules the star out; so does being off the frame in both.
            if (prev[i].visibility + now[i].visibility <= 0) continue;
            SetStarColour(starColour, settings.colours[i % 4]);
            filter.DrawStreak(prev[i].x, prev[i].y, now[i].x, now[i].y, settings.starSize, filter.stars[i].brightness);
        }
        return;
    }

    const float dotHeight = filter.aspect * settings.starSize;
    for (int i = 0; i < count; ++i) {
        if (now[i].visibility != OnScreen) continue;
        // The colour follows the catalogue index, so skipped stars still turn the cycle.
        SetStarColour(starColour, settings.colours[i % 4]);
        const int level = filter.stars[i].brightness;
        if (settings.starSize < 1.0f) {
            filter.DrawDot(now[i].x, now[i].y, settings.starSize, dotHeight, level);
        } else {
            filter.DrawDisc(now[i].x, now[i].y, settings.starSize * 0.5f, filter.aspect, level, starColour);
        }
    }
}

}  // namespace draw

void StarsFilter::DrawPass(int mode, const CameraView& viewNow, const CameraView& viewPrev) {
    drawMode = mode;
    if (settings.blurOn != 0) ProjectStars(viewPrev, projPrev);
    ProjectStars(viewNow, projNow);
    draw::DrawProjectedStars(*this);
}
