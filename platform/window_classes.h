// SPDX-License-Identifier: MIT
// What a program adds to the window layer beside win32.h: window classes of its own (the
// host's custom controls) with state per window, what a user can do to them, filled rectangles
// for their painting and the screen's size. The public face of the window layer for the host;
// its models and surfaces stay inside platform/. The module never includes this.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win32.h"

namespace platform {

// State a window class keeps per window beyond the common fields (a combo box's items,
// a dialog's procedure). The class's procedure attaches it, usually at WM_CREATE.
struct WindowExtra {
    virtual ~WindowExtra() = default;
};

// The state attached to a live window; null for a handle that is not live or has none.
WindowExtra* WindowExtraOf(HWND window);
// Attaches extra to a live window, replacing what it held; false (extra dropped) otherwise.
bool SetWindowExtra(HWND window, std::unique_ptr<WindowExtra> extra);

// A class the platform itself provides ("Button", "Edit", a dialog class...). Class names
// are one case-insensitive namespace shared with RegisterClassA; false when the name is
// taken or procedure is null.
bool RegisterBuiltinClass(std::string_view name, WNDPROC procedure);

// User actions: what a person can do to a control, producing exactly the messages the real
// control sends. The standard classes provide "click" (Button), "type" (Edit: input.text
// replaces the text), "pick" (ComboBox: input.value is the list index) and "drag" (trackbar:
// input.value is where the thumb is let go). A class of the host adds its own under any name
// ("spin", "pick colour"), and the displays reach every control this one way.
struct UserInput {
    std::string text;
    long long value = 0;
};
using UserAction = std::function<bool(HWND control, const UserInput& input)>;

// False when the class already has an action of that name or handler is empty. Class names
// compare ignoring case.
bool RegisterUserAction(std::string_view className, std::string_view action, UserAction handler);

// Fills rect (client pixels of the context's window, right and bottom exclusive) with colour,
// clipped to the surface. Lines are one-pixel rectangles. False for a context that is not live.
bool FillRect(HDC dc, const RECT& rect, COLORREF colour);

// The current display's screen size in pixels, for centring windows that have no owner.
POINT ScreenSize();

}  // namespace platform
