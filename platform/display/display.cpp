// SPDX-License-Identifier: MIT
// Which display is current.
#include "platform/display/display.h"

#include "platform/display/headless.h"
#include "platform/window_classes.h"

namespace platform {
namespace {

// Not owned: replacing it deletes nothing, and null stands for the headless display.
Display* current = nullptr;

}  // namespace

void SetDisplay(Display* display) { current = display; }

// Chosen afresh on each call; a reference kept across SetDisplay still names the earlier display.
Display& CurrentDisplay() { return current != nullptr ? *current : HeadlessDisplay::Default(); }

POINT ScreenSize() { return CurrentDisplay().ScreenSize(); }

}  // namespace platform
