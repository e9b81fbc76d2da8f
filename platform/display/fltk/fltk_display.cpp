// SPDX-License-Identifier: MIT
// The on-screen display: the connection, the modal loop and the message box.
#include "platform/display/fltk/fltk_display.h"

#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <FL/x.H>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/display/fltk/dialog_window.h"
#include "platform/display/fltk/display_script.h"
#include "platform/display/headless.h"
#include "platform/gdi.h"

namespace platform {
namespace {

constexpr double LoopPatience = 0.1;  // seconds

bool Ended(HWND dialog) {
    const DialogState* state = DialogOf(dialog);
    return state == nullptr || state->ended;
}

}  // namespace

std::unique_ptr<FltkDisplay> FltkDisplay::Open(std::string& error) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        error = "no X display to show the dialog on: DISPLAY is not set";
        return nullptr;
    }
    std::unique_ptr<FltkDisplay> display(new FltkDisplay);
    if (const char* script = std::getenv("TERVANE_DISPLAY_SCRIPT"); script != nullptr && *script != '\0') {
        display->script_ = std::make_unique<DisplayScript>();
        std::string why;
        if (!display->script_->Parse(script, why)) {
            error = "TERVANE_DISPLAY_SCRIPT: " + why;
            return nullptr;
        }
    }
    // The toolkit ends the process when it cannot connect, so the connection is made here and
    // handed over.
    ::Display* connection = XOpenDisplay(nullptr);
    if (connection == nullptr) {
        error = std::string("cannot connect to the X display \"") + name + "\"";
        return nullptr;
    }
    fl_open_display(connection);
    UseDialogFont();
    return display;
}

FltkDisplay::~FltkDisplay() {
    Fl::remove_timeout(OnIdleRefresh, this);
    // A script's pending timer refers to the script, which goes with the display.
    script_.reset();
}

void FltkDisplay::RunModal(HWND dialog) {
    DeliverPendingPaints();
    DialogWindow window(dialog, *this);
    dialogs_.push_back(&window);
    window.Show();
    if (script_) script_->Resume(*this);
    while (!Ended(dialog)) {
        if (!window.Shown()) {
            // Taken off the screen behind the dialog's back: treat it as the close box.
            CloseBox(dialog);
            if (!Ended(dialog)) EndDialog(dialog, IdCancel);
            break;
        }
        // Bounded: an action run from a timer (a script step) may end the dialog, and the toolkit
        // goes back to waiting after its timers without returning.
        Fl::wait(LoopPatience);
    }
    dialogs_.pop_back();
    window.Hide();
}

void FltkDisplay::Invalidate(HWND) {
    if (refreshQueued_ || dialogs_.empty()) return;
    refreshQueued_ = true;
    Fl::add_timeout(0.0, OnIdleRefresh, this);
}

void FltkDisplay::OnIdleRefresh(void* display) {
    auto* self = static_cast<FltkDisplay*>(display);
    self->refreshQueued_ = false;
    self->Refresh();
}

void FltkDisplay::Refresh() {
    DeliverPendingPaints();
    for (DialogWindow* dialog : dialogs_)
        if (dialog->Live()) dialog->Sync();
}

void FltkDisplay::ShowMessage(std::string_view title, std::string_view text) {
    const std::string t(title), body(text);
    if (script_) {
        std::fprintf(stderr, "tervane display: message box \"%s\": %s\n", t.c_str(), body.c_str());
        return;
    }
    fl_message_title(t.c_str());
    fl_message("%s", body.c_str());
}

POINT FltkDisplay::ScreenSize() const { return {Fl::w(), Fl::h()}; }

}  // namespace platform
