// SPDX-License-Identifier: MIT
// Window geometry: client and window rectangles, and moving windows.
#include <algorithm>

#include "platform/device_context.h"
#include "platform/window_model.h"

namespace platform {
namespace {

POINT ScreenOrigin(const Window& w) {
    POINT origin{w.x, w.y};
    // Children sit in their parent's client area; a top-level window's position is the screen's.
    if ((w.style & WS_CHILD) != 0 && w.parent != nullptr) {
        const POINT parent = ScreenOrigin(*w.parent);
        origin.x += parent.x;
        origin.y += parent.y;
    }
    return origin;
}

}  // namespace
}  // namespace platform

using platform::Window;

extern "C" {

BOOL WINAPI GetClientRect(HWND window, RECT* rect) {
    const Window* w = platform::Live(window);
    if (w == nullptr || rect == nullptr) return FALSE;
    // Windows here have no frame: the client area is the whole window.
    *rect = {0, 0, w->width, w->height};
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND window, RECT* rect) {
    const Window* w = platform::Live(window);
    if (w == nullptr || rect == nullptr) return FALSE;
    const POINT origin = platform::ScreenOrigin(*w);
    *rect = {origin.x, origin.y, origin.x + w->width, origin.y + w->height};
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    Window* w = platform::Live(window);
    if (w == nullptr) return FALSE;
    w->x = x;
    w->y = y;
    w->width = std::max(width, 0);
    w->height = std::max(height, 0);
    if (repaint) {
        InvalidateRect(window, nullptr, TRUE);
        if ((w->style & WS_CHILD) != 0 && w->parent != nullptr) InvalidateRect(w->parent->handle, nullptr, TRUE);
    }
    return TRUE;
}

}  // extern "C"
