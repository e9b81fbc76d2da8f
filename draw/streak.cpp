// The motion streak, drawn as boxes.
#include "draw/streak.h"

#include "plugin/stars_filter.h"

void StarsFilter::DrawStreak(float x0, float y0, float x1, float y1, float size, int level) {
    int width, height;
    draw::TargetSize(width, height);
    const draw::StreakSetup setup{streakStart, settings.blurDimming, width, height};
    draw::LayStreak(x0, y0, x1, y1, size, level, setup,
                    [this](const draw::StreakBox& box) { DrawDot(box.cx, box.cy, box.w, box.h, box.level); });
}
