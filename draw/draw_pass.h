// SPDX-License-Identifier: MIT
// The per-star half of the drawing pass, apart from the projections that precede it.
#pragma once

#include <cstdint>

#include "host/types.h"

class StarsFilter;

namespace draw {

// A settings colour 0x00BBGGRR written into red, green and blue of a StarColour (8-bit
// value × 256 each); the top byte and the colour's alpha are left alone.
void SetStarColour(BMM_Color_64& colour, uint32_t settingsColour);

// Draws every star whose projections in projNow (and projPrev with streak blur) make it
// visible, in catalogue order, each in colour colours[i % 4]. Draws nothing when the
// catalogue or a projection it needs is missing.
void DrawProjectedStars(StarsFilter& filter);

}  // namespace draw
