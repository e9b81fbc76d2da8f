// SPDX-License-Identifier: MIT
// The display: what shows windows to a person (or to a test) and runs modal loops. The window
// model and the dialogs talk to whichever display is current through this interface only, so
// that no GUI toolkit reaches past platform/display/<toolkit>.
#pragma once

#include <string_view>

#include "platform/win32.h"

namespace platform {

class Display {
public:
    virtual ~Display() = default;

    // The modal loop of a dialog that DialogBoxParamA has built and initialised: returns once
    // EndDialog has been called for it (DialogOf(dialog)->ended). Nested dialogs run nested loops.
    virtual void RunModal(HWND dialog) = 0;

    // A window was marked for painting (NeedsPaint); the display delivers WM_PAINT when it
    // shows the window next (DeliverPendingPaints).
    virtual void Invalidate(HWND window) = 0;

    // A message box with one OK button; returns when the person has read it.
    virtual void ShowMessage(std::string_view title, std::string_view text) = 0;

    // The screen's size in pixels, for centring windows that have no owner.
    virtual POINT ScreenSize() const { return {1280, 1024}; }
};

// Makes display current; null restores the built-in headless display. The caller keeps the
// display alive while it is current.
void SetDisplay(Display* display);

// The current display; the built-in headless display (HeadlessDisplay::Default()) until
// SetDisplay names another.
Display& CurrentDisplay();

}  // namespace platform
