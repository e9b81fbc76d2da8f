// SPDX-License-Identifier: MIT
// What the module harnesses share: the module's objects attached with their string table,
// a small host scene, a sandbox folder, and one render call wrapped in the properties every
// render must keep whatever the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/bitmap.h"
#include "plugin/stars_filter.h"

namespace fuzz {

// Once per process: attaches the module, makes the sandbox folder (answered) and changes
// into it, so that every relative name a harness passes resolves inside it.
const std::string& Sandbox();

// The host's scene for renders: "Cam" turns about the vertical axis, "Still" does not move,
// "Lamp" is a node without camera. Resets the host (log, map paths, bitmap hooks) too.
void ResetHostScene();

// A block of the filter's defaults looking through "Cam" with a small random sky.
StarsSettings SmallSettings();

// One render call as a host makes it.
struct FrameCall {
    int width = 32;  // 1 .. 64
    int height = 32;
    int fields = 0;
    int fieldOrder = 0;
    TimeValue time0 = 0;  // ticks
    TimeValue time1 = 80;
    uint32_t canary = 0x5EED;    // picks the pixels the frame starts with
    int abortAfterQueries = -1;  // the abort query answers yes after this many; -1 never
    long failAllocation = 0;     // the module allocation that fails, 1-based; 0 none
    int failBitmaps = 0;         // bitmap creations that fail
};

struct FrameResult {
    int answer = 0;
    std::vector<std::string> logTexts;  // the error log's texts, in order
    std::vector<BMM_Color_64> pixels;
    bool injectedFailureHit = false;  // the failing allocation or creation was reached
};

// Renders with the filter's current settings into a frame filled from call.canary and checks:
// the answer is 0 or 1; success leaves the log empty; failure leaves the frame exactly as
// handed in with at most one log entry, and exactly one unless an injected failure was hit
// (the sub-frame stage fails silently); no module block and no bitmap outlives the call.
FrameResult RenderChecked(StarsFilter& filter, const FrameCall& call);

// The same render made twice gives the same answer, log and frame.
FrameResult RenderTwiceChecked(StarsFilter& filter, const FrameCall& call);

// After whatever the filter went through, a valid block renders: answer 1 and no log.
void CheckRecovers(StarsFilter& filter);

bool SamePixels(const std::vector<BMM_Color_64>& a, const std::vector<BMM_Color_64>& b);

// Writes bytes to path (relative to the sandbox); aborts when it cannot.
void WriteFile(const std::string& path, const void* data, size_t size);

}  // namespace fuzz
