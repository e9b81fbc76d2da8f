// SPDX-License-Identifier: MIT
// The standard control classes (buttons, edit fields, static texts and pictures, the trackbar)
// and the user actions through which a display or a test works them.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dialog_model.h"
#include "platform/gdi.h"
#include "platform/resources.h"

namespace platform {
namespace {

constexpr DWORD Bs3State = 0x5L;
constexpr DWORD BsAuto3State = 0x6L;
constexpr DWORD EsReadOnly = 0x0800L;
constexpr UINT BstIndeterminate = 2;
// The sunken edge of a static picture, as the stock 3D colours draw it.
constexpr COLORREF EdgeShadow = 0x808080;
constexpr COLORREF EdgeHighlight = 0xFFFFFF;

struct StaticState : WindowExtra {
    std::span<const unsigned char> picture;
};

void Redraw(HWND window) { InvalidateRect(window, nullptr, TRUE); }

void Notify(const Window& control, WORD code) {
    if (control.parent == nullptr) return;
    SendMessageA(control.parent->handle, WM_COMMAND, MAKEWPARAM(control.id, code),
                 reinterpret_cast<LPARAM>(control.handle));
}

void PaintNothing(HWND window) {
    PAINTSTRUCT paint;
    if (BeginPaint(window, &paint) != nullptr) EndPaint(window, &paint);
}

// Buttons.

DWORD ButtonType(const Window& w) { return w.style & BS_TYPEMASK; }

bool IsCheckable(DWORD type) {
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON || type == Bs3State ||
           type == BsAuto3State || type == BS_AUTORADIOBUTTON;
}

LRESULT CALLBACK ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = FindWindowObject(window);
    if (w == nullptr) return 0;
    const DWORD type = ButtonType(*w);
    switch (message) {
    case BM_GETCHECK:
        return IsCheckable(type) ? w->checkState : BST_UNCHECKED;
    case BM_SETCHECK: {
        // Push buttons have no check state; a two-state box takes any non-zero value as checked.
        if (!IsCheckable(type)) return 0;
        const bool threeState = type == Bs3State || type == BsAuto3State;
        UINT state = wParam == BST_UNCHECKED ? BST_UNCHECKED : BST_CHECKED;
        if (threeState && wParam == BstIndeterminate) state = BstIndeterminate;
        if (w->checkState != state) {
            w->checkState = state;
            Redraw(window);
        }
        return 0;
    }
    case WM_SETTEXT: {
        const LRESULT answer = DefWindowProcA(window, message, wParam, lParam);
        Redraw(window);
        return answer;
    }
    case WM_ENABLE:
        Redraw(window);
        return 0;
    case WM_PAINT:
        PaintNothing(window);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

// An auto radio button's group among its siblings: from the nearest control at or before it
// that has WS_GROUP up to the next one that has it, in creation (template) order.
void UncheckRestOfGroup(const Window& button) {
    if (button.parent == nullptr) return;
    const std::vector<Window*>& siblings = button.parent->children;
    size_t at = 0;
    while (at < siblings.size() && siblings[at] != &button) ++at;
    if (at == siblings.size()) return;
    size_t first = at;
    while (first > 0 && (siblings[first]->style & WS_GROUP) == 0) --first;
    size_t end = at + 1;
    while (end < siblings.size() && (siblings[end]->style & WS_GROUP) == 0) ++end;
    // Copied first: unchecking sends messages, and a procedure may rearrange the children.
    std::vector<HWND> others;
    for (size_t i = first; i < end; ++i) {
        const Window* other = siblings[i];
        if (other == &button || !EqualNoCase(other->className, "Button")) continue;
        if (ButtonType(*other) == BS_AUTORADIOBUTTON) others.push_back(other->handle);
    }
    for (HWND other : others)
        if (SendMessageA(other, BM_GETCHECK, 0, 0) != BST_UNCHECKED) SendMessageA(other, BM_SETCHECK, BST_UNCHECKED, 0);
}

bool ClickButton(HWND button, const UserInput&) {
    Window* w = FindWindowObject(button);
    switch (ButtonType(*w)) {
    case BS_GROUPBOX:
        return false;  // a frame with a title: nothing to press
    case BS_AUTOCHECKBOX:
        SendMessageA(button, BM_SETCHECK, w->checkState == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
        break;
    case BsAuto3State:
        SendMessageA(button, BM_SETCHECK, (w->checkState + 1) % 3, 0);
        break;
    case BS_AUTORADIOBUTTON:
        SendMessageA(button, BM_SETCHECK, BST_CHECKED, 0);
        if (FindWindowObject(button) != nullptr) UncheckRestOfGroup(*FindWindowObject(button));
        break;
    default:
        break;  // push buttons and the manual boxes only tell their parent
    }
    if (Window* still = FindWindowObject(button)) Notify(*still, BN_CLICKED);
    return true;
}

// Edit fields: one line of text.

LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = FindWindowObject(window);
    if (w == nullptr) return 0;
    switch (message) {
    case WM_SETTEXT: {
        // A one-line edit reports every change of its text, set by a program or typed: first
        // that it is about to show the new text, then that it changed.
        const LRESULT answer = DefWindowProcA(window, message, wParam, lParam);
        Redraw(window);
        Notify(*w, EnUpdate);
        if (Window* still = FindWindowObject(window)) Notify(*still, EnChange);
        return answer;
    }
    case WM_SETFOCUS:
        Notify(*w, EnSetFocus);
        return 0;
    case WM_KILLFOCUS:
        Notify(*w, EnKillFocus);
        return 0;
    case WM_ENABLE:
        Redraw(window);
        return 0;
    case WM_PAINT:
        PaintNothing(window);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

bool TypeIntoEdit(HWND edit, const UserInput& input) {
    if ((FindWindowObject(edit)->style & EsReadOnly) != 0) return false;
    SendMessageA(edit, WM_SETFOCUS, 0, 0);
    if (FindWindowObject(edit) == nullptr) return true;
    SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(input.text.c_str()));
    if (FindWindowObject(edit) == nullptr) return true;
    SendMessageA(edit, WM_KILLFOCUS, 0, 0);
    return true;
}

// Static texts and pictures.

// "#103" names resource 103, as a picture's text does when the template gives an id.
int ResourceIdOf(const std::string& text) {
    if (text.size() < 2 || text[0] != '#') return 0;
    char* end = nullptr;
    const long id = std::strtol(text.c_str() + 1, &end, 10);
    return (*end == '\0' && id > 0 && id <= 0xFFFF) ? static_cast<int>(id) : 0;
}

bool IsPicture(const Window& w) { return (w.style & SS_TYPEMASK) == SS_BITMAP; }
int EdgeOf(const Window& w) { return (w.style & SS_SUNKEN) != 0 ? 1 : 0; }

void PaintPicture(HWND window, const Window& w, std::span<const unsigned char> picture) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc == nullptr) return;
    PackedDib dib;
    const int edge = EdgeOf(w);
    if (ParsePackedDib(picture, dib)) {
        SetDIBitsToDevice(dc, edge, edge, static_cast<DWORD>(dib.width), static_cast<DWORD>(dib.height), 0, 0, 0,
                          static_cast<UINT>(dib.height), dib.bits, dib.info, DIB_RGB_COLORS);
    }
    if (edge != 0) {
        FillRect(dc, {0, 0, w.width, 1}, EdgeShadow);
        FillRect(dc, {0, 0, 1, w.height}, EdgeShadow);
        FillRect(dc, {0, w.height - 1, w.width, w.height}, EdgeHighlight);
        FillRect(dc, {w.width - 1, 0, w.width, w.height}, EdgeHighlight);
    }
    EndPaint(window, &paint);
}

LRESULT CALLBACK StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = FindWindowObject(window);
    if (w == nullptr) return 0;
    switch (message) {
    case WM_CREATE: {
        auto state = std::make_unique<StaticState>();
        const auto* create = reinterpret_cast<const CreateStruct*>(lParam);
        if (IsPicture(*w)) {
            // A picture names its bitmap by resource id and takes the bitmap's size (plus its
            // edge), whatever size it was created with.
            const int id = ResourceIdOf(w->text);
            if (id != 0 && create != nullptr) state->picture = LoadBitmapResource(create->hInstance, id);
            PackedDib dib;
            if (ParsePackedDib(state->picture, dib)) {
                w->width = dib.width + 2 * EdgeOf(*w);
                w->height = dib.height + 2 * EdgeOf(*w);
            }
        }
        w->extra = std::move(state);
        return 0;
    }
    case WM_SETTEXT: {
        const LRESULT answer = DefWindowProcA(window, message, wParam, lParam);
        Redraw(window);
        return answer;
    }
    case WM_ENABLE:
        Redraw(window);
        return 0;
    case WM_PAINT: {
        const auto* state = dynamic_cast<const StaticState*>(w->extra.get());
        if (state != nullptr && IsPicture(*w))
            PaintPicture(window, *w, state->picture);
        else
            PaintNothing(window);
        return 0;
    }
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

// Trackbar.

int Clamp(int value, const TrackbarState& bar) {
    if (value < bar.minimum) value = bar.minimum;
    if (value > bar.maximum) value = bar.maximum;
    return value;
}

LRESULT CALLBACK TrackbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = FindWindowObject(window);
    if (w == nullptr) return 0;
    if (message == WM_CREATE) {
        w->extra = std::make_unique<TrackbarState>();
        return 0;
    }
    TrackbarState* bar = TrackbarOf(window);
    if (bar == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case TBM_GETPOS:
        return bar->position;
    case TBM_GETRANGEMIN:
        return bar->minimum;
    case TBM_GETRANGEMAX:
        return bar->maximum;
    case TBM_SETPOS:
        bar->position = Clamp(static_cast<int>(static_cast<int32_t>(lParam)), *bar);
        if (wParam != 0) Redraw(window);
        return 0;
    case TBM_SETRANGE:
        // Both ends are 16-bit signed, so a range may start before 0.
        bar->minimum = static_cast<int16_t>(LOWORD(lParam));
        bar->maximum = static_cast<int16_t>(HIWORD(lParam));
        bar->position = Clamp(bar->position, *bar);
        if (wParam != 0) Redraw(window);
        return 0;
    case WM_ENABLE:
        Redraw(window);
        return 0;
    case WM_PAINT:
        PaintNothing(window);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

void Scroll(HWND bar, WORD code, int position) {
    Window* w = FindWindowObject(bar);
    if (w == nullptr || w->parent == nullptr) return;
    SendMessageA(w->parent->handle, WM_HSCROLL, MAKEWPARAM(code, position), reinterpret_cast<LPARAM>(bar));
}

bool DragThumb(HWND window, const UserInput& input) {
    TrackbarState* bar = TrackbarOf(window);
    if (bar == nullptr) return false;
    const long long wanted = input.value;
    const int clamped = wanted < bar->minimum   ? bar->minimum
                        : wanted > bar->maximum ? bar->maximum
                                                : static_cast<int>(wanted);
    bar->position = clamped;
    Redraw(window);
    // While the thumb moves, when it is let go, and the end of the drag.
    Scroll(window, TB_THUMBTRACK, clamped);
    Scroll(window, TbThumbPosition, clamped);
    Scroll(window, TB_ENDTRACK, 0);
    return true;
}

bool PickItem(HWND combo, const UserInput& input) {
    if (input.value < 0 || input.value > 0x7FFFFFFF) return false;
    return UserSelectComboItem(combo, static_cast<int>(input.value)) != CB_ERR;
}

// User actions.

struct ActionEntry {
    std::string className;
    std::string action;
    UserAction handler;
};

std::vector<ActionEntry>& Actions() {
    static std::vector<ActionEntry> actions;
    return actions;
}

const ActionEntry* FindAction(std::string_view className, std::string_view action) {
    for (const ActionEntry& entry : Actions())
        if (EqualNoCase(entry.className, className) && entry.action == action) return &entry;
    return nullptr;
}

bool Reachable(const Window* w) {
    for (; w != nullptr; w = w->parent) {
        if (!w->enabled || (w->style & WS_VISIBLE) == 0) return false;
        // A top-level window ends the chain: its parent is its owner.
        if ((w->style & WS_CHILD) == 0) break;
    }
    return true;
}

bool RegisterStandardControls() {
    bool ok = RegisterBuiltinClass("Button", ButtonProc) && RegisterBuiltinClass("Edit", EditProc) &&
              RegisterBuiltinClass("Static", StaticProc) && RegisterBuiltinClass(TRACKBAR_CLASSA, TrackbarProc);
    ok = RegisterUserAction("Button", "click", ClickButton) && ok;
    ok = RegisterUserAction("Edit", "type", TypeIntoEdit) && ok;
    ok = RegisterUserAction("ComboBox", "pick", PickItem) && ok;
    ok = RegisterUserAction(TRACKBAR_CLASSA, "drag", DragThumb) && ok;
    return ok;
}

// The classes exist from the moment the library is loaded, as the system's do.
[[maybe_unused]] const bool standardControlsRegistered = RegisterStandardControls();

}  // namespace

TrackbarState* TrackbarOf(HWND window) {
    Window* w = FindWindowObject(window);
    return w != nullptr ? dynamic_cast<TrackbarState*>(w->extra.get()) : nullptr;
}

std::span<const unsigned char> StaticPicture(HWND window) {
    Window* w = FindWindowObject(window);
    if (w == nullptr) return {};
    const auto* state = dynamic_cast<const StaticState*>(w->extra.get());
    return state != nullptr ? state->picture : std::span<const unsigned char>();
}

bool RegisterUserAction(std::string_view className, std::string_view action, UserAction handler) {
    if (!handler || className.empty() || action.empty() || FindAction(className, action) != nullptr) return false;
    Actions().push_back({std::string(className), std::string(action), std::move(handler)});
    return true;
}

bool HasUserAction(std::string_view className, std::string_view action) {
    return FindAction(className, action) != nullptr;
}

bool PerformUserAction(HWND control, std::string_view action, const UserInput& input) {
    const Window* w = FindWindowObject(control);
    if (w == nullptr || !Reachable(w)) return false;
    const ActionEntry* entry = FindAction(w->className, action);
    if (entry == nullptr) return false;
    // A copy: the handler may register further actions and move the table.
    const UserAction handler = entry->handler;
    return handler(control, input);
}

}  // namespace platform
