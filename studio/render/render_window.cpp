// SPDX-License-Identifier: MIT
#include "studio/render/render_window.h"

#include <cstdint>
#include <map>

namespace studio {

namespace {

// Turns two window messages into callbacks on a window that is never made visible here. The
// constructor enters its handle in a process-wide map, and Procedure, which is static, finds the
// object again through that map. Callbacks can be set after construction; until then both messages
// are still answered with 1.
constexpr const char* ClassName = "TervaneRenderWindow";
std::map<HWND, RenderWindow*>& Windows() {
    static std::map<HWND, RenderWindow*> windows;
    return windows;
}

}  // namespace

RenderWindow::RenderWindow() {
    // A static local is initialised once, so later windows reuse the class instead of registering
    // its name again.
    static bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &RenderWindow::Procedure;
        wc.lpszClassName = ClassName;
        return RegisterClassA(&wc) != 0;
    }();
    (void)registered;
    window_ = CreateWindowExA(0, ClassName, "Render", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // Messages sent during creation find no entry yet and go to DefWindowProcA.
    if (window_) Windows()[window_] = this;
}

RenderWindow::~RenderWindow() {
    if (!window_) return;
    // The entry goes first, so messages sent by DestroyWindow no longer reach this object.
    Windows().erase(window_);
    DestroyWindow(window_);
}

LRESULT CALLBACK RenderWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto found = Windows().find(window);
    RenderWindow* self = found == Windows().end() ? nullptr : found->second;
    if (self && message == RenderProgressMessage) {
        if (self->progress_) self->progress_(static_cast<int>(wParam), static_cast<int>(lParam));
        return 1;
    }
    if (self && message == RenderAbortMessage) {
        auto* flag = reinterpret_cast<int32_t*>(lParam);
        // lParam carries the flag's address. It is written only to stop; otherwise its value
        // stays.
        if (flag && self->stop_ && self->stop_()) *flag = 1;
        return 1;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace studio
