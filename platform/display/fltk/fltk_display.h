// SPDX-License-Identifier: MIT
// The on-screen display: every dialog the model runs becomes an FLTK window on an X server,
// each control a widget at the control's place, and what a person does to a widget reaches the
// model through the same user actions the headless driver performs. Only this folder includes
// FLTK; this header does not, so programs can use the display without the toolkit's headers.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/display.h"

namespace platform {

class DialogWindow;
class DisplayScript;

class FltkDisplay final : public Display {
public:
    // Connects to the X server that DISPLAY names. Null, with the reason in error, when DISPLAY
    // is unset or the server cannot be reached (checked before the toolkit sees the connection:
    // it would end the process instead), or when TERVANE_DISPLAY_SCRIPT holds a bad script.
    static std::unique_ptr<FltkDisplay> Open(std::string& error);
    ~FltkDisplay() override;
    FltkDisplay(const FltkDisplay&) = delete;
    FltkDisplay& operator=(const FltkDisplay&) = delete;

    // Shows the dialog, waits on the toolkit until EndDialog has been called for it, then hides it.
    void RunModal(HWND dialog) override;
    // Delivers the paint and refreshes the widgets as soon as the loop is idle.
    void Invalidate(HWND window) override;
    // A message box with an OK button. While a display script runs nobody is there to press it:
    // the message goes to standard error instead and the call returns at once.
    void ShowMessage(std::string_view title, std::string_view text) override;
    POINT ScreenSize() const override;

    // The innermost dialog on screen; null when none is.
    DialogWindow* TopDialog() const { return dialogs_.empty() ? nullptr : dialogs_.back(); }

    // Delivers pending paints and makes every dialog on screen show the model's state again.
    void Refresh();

private:
    FltkDisplay() = default;
    static void OnIdleRefresh(void* display);

    std::vector<DialogWindow*> dialogs_;  // innermost last
    std::unique_ptr<DisplayScript> script_;
    bool refreshQueued_ = false;
};

}  // namespace platform
