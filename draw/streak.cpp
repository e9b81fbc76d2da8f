// The motion streak, drawn as boxes.
#include "draw/streak.h"

#include "draw/target.h"
#include "plugin/stars_filter.h"

void StarsFilter::DrawStreak(float x0, float y0, float x1, float y1, float size, int level) {
    const draw::Target target = draw::CurrentTarget();
    const draw::StreakSetup setup{streakStart, settings.blurDimming, target.width, target.height};
    draw::LayStreak(x0, y0, x1, y1, size, level, setup, [this, &target](const draw::StreakBox& box) {
        draw::Dot(*this, target, box.cx, box.cy, box.w, box.h, box.level);
    });
}
