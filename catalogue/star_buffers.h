// SPDX-License-Identifier: MIT
// The three per-run buffers of a catalogue, taken together so both star sources share
// one allocation order: stars, then projNow, then projPrev.
#pragma once

#include <cstdint>

class StarsFilter;

// Allocates count stars and count projected entries for the current view, and for the
// previous view only when blurOn is set (otherwise projPrev stays null). Answers 1, or
// 0 with every buffer already released; the caller reports the failure.
int AllocateStarBuffers(StarsFilter& filter, int32_t count);
