// SPDX-License-Identifier: MIT
// The motion streak, drawn as boxes.
#include "draw/streak.h"

#include "draw/canvas.h"
#include "plugin/stars_filter.h"

// Turns one star's motion into boxes and draws each on the canvas as soon as LayStreak hands it
// over.
void draw::Streak(const Canvas& canvas, float streakStart, int32_t blurDimming, float x0, float y0, float x1, float y1,
                  float size, int level) {
    const StreakSetup setup{streakStart, blurDimming, canvas.width, canvas.height};
    // The sink runs only within this call, so holding the canvas by reference suffices; a
    // non-finite coordinate or size yields no box.
    LayStreak(x0, y0, x1, y1, size, level, setup,
              [&canvas](const StreakBox& box) { Dot(canvas, box.cx, box.cy, box.w, box.h, box.level); });
}
