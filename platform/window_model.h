// SPDX-License-Identifier: MIT
// The window model behind the window functions of win32.h: what the dialog layer and the
// displays read and extend. The module never includes this.
//
// One thread. A window is an object owned by the model from CreateWindowExA until
// DestroyWindow; its HWND is a number that is never reused, so a stale handle is
// recognised and refused rather than reaching a newer window.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"
#include "platform/window_classes.h"

namespace platform {

struct Window {
    HWND handle = nullptr;
    std::string className;  // as the class was registered, whatever spelling created it
    int id = 0;             // control id: the menuOrId argument of a child window
    std::string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    Window* parent = nullptr;
    std::vector<Window*> children;  // creation order; owned by the model, not by the parent
    bool enabled = true;            // kept in step with WS_DISABLED in style
    UINT checkState = BST_UNCHECKED;
    int x = 0;  // position relative to the parent's client area, pixels
    int y = 0;
    int width = 0;
    int height = 0;
    WNDPROC procedure = nullptr;  // the class's procedure
    void* userData = nullptr;     // the application's pointer; the model never reads it
    std::unique_ptr<WindowExtra> extra;
    bool destroying = false;  // inside DestroyWindow: further destroy requests are ignored
};

// What WM_CREATE's lParam points to, in the Win32 field order.
struct CreateStruct {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

// The live window of a handle; null for null, destroyed or made-up handles.
Window* FindWindowObject(HWND window);

// Windows not yet destroyed, for tests that check nothing is left behind.
int LiveWindowCount();

bool IsClassRegistered(std::string_view name);

// The application's pointer of a window: the place a window procedure keeps its object.
// Setting answers false for a handle that is not live; reading answers null then.
bool SetWindowUserData(HWND window, void* data);
void* WindowUserData(HWND window);

// Text comparison as the list controls use it, in the order a sorted Win32 list gives ASCII
// text: case ignored; space, punctuation and symbols, then digits, then letters; hyphen,
// apostrophe and control characters only between texts otherwise equal. Bytes above 0x7F
// sort after all of ASCII by byte value, each equal only to itself (Windows places them by
// the letters they stand for in its code page, which a byte alone does not say). Equal
// means equal after ASCII lower-casing. Negative, zero or positive as a sorts before, with
// or after b.
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualNoCase(std::string_view a, std::string_view b);

// The items of a "ComboBox" window. Sorted (CBS_SORT) lists insert each new string where a
// binary search over CompareNoCase places it, before an equal entry the search meets;
// unsorted ones append.
struct ComboBoxState : WindowExtra {
    std::vector<std::string> items;
    int selection = -1;  // CB_ERR when nothing is selected
    bool sorted = false;
};

// The combo-box state of a window; null when the window is not a live combo box.
ComboBoxState* ComboBoxOf(HWND window);

// What a user's pick in the list does: selects index and, when that changes the selection,
// notifies the parent with WM_COMMAND (id, CBN_SELCHANGE). Answers the index, or CB_ERR
// (nothing sent) for a bad handle or an index outside the list.
LRESULT UserSelectComboItem(HWND combo, int index);

}  // namespace platform
