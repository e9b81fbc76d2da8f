// SPDX-License-Identifier: MIT
// Dialogs built from templates and run modally on the current display, and the dialog
// functions that work on their controls.
#include <string>

#include "platform/dialog_model.h"
#include "platform/display/display.h"
#include "platform/last_error.h"
#include "platform/resources.h"

namespace platform {
namespace {

constexpr DWORD ErrorInvalidWindowHandle = 1400;

// Win32's MulDiv for a positive divisor: the quotient rounded, halves away from zero.
int MulDiv(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>((product >= 0 ? product + half : product - half) / denominator);
}

// A child by id, without touching the last error as GetDlgItem would.
Window* ChildById(const Window& dialog, int id) {
    for (Window* child : dialog.children)
        if (child->id == id) return child;
    return nullptr;
}

void MarkTree(const Window& w) {
    InvalidateRect(w.handle, nullptr, TRUE);
    // Copied: marking may reach a display that looks at the tree.
    const std::vector<Window*> children = w.children;
    for (const Window* child : children)
        if ((child->style & WS_VISIBLE) != 0) MarkTree(*child);
}

// The control WM_INITDIALOG proposes for the keyboard focus: the first that a Tab would reach.
HWND FirstTabStop(const Window& dialog) {
    for (const Window* child : dialog.children)
        if ((child->style & WS_TABSTOP) != 0 && (child->style & WS_VISIBLE) != 0 && child->enabled)
            return child->handle;
    return nullptr;
}

LRESULT CALLBACK DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = FindWindowObject(window);
    if (w == nullptr) return 0;
    if (message == WM_CREATE) {
        w->extra = std::make_unique<DialogState>();
        return 0;
    }
    if (DialogState* dialog = DialogOf(window); dialog != nullptr && dialog->procedure != nullptr) {
        const INT_PTR answer = dialog->procedure(window, message, wParam, lParam);
        // Non-zero: the procedure dealt with it (and for WM_INITDIALOG asked for the focus).
        if (answer != 0) return answer;
        w = FindWindowObject(window);
        if (w == nullptr) return 0;
    }
    switch (message) {
    case WM_CLOSE: {
        // The close box is Cancel, unless Cancel is there and disabled.
        Window* cancel = ChildById(*w, IdCancel);
        if (cancel == nullptr || cancel->enabled)
            SendMessageA(window, WM_COMMAND, MAKEWPARAM(IdCancel, BN_CLICKED),
                         reinterpret_cast<LPARAM>(cancel != nullptr ? cancel->handle : nullptr));
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT paint;
        if (BeginPaint(window, &paint) != nullptr) EndPaint(window, &paint);
        return 0;
    }
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        return DefWindowProcA(window, message, wParam, lParam);
    default:
        return 0;
    }
}

[[maybe_unused]] const bool dialogClassRegistered = RegisterBuiltinClass(DialogClassName, DialogWindowProc);

// Builds the dialog window and its controls; null, with the last error set and nothing left
// behind, when the template is missing or a control cannot be made.
HWND BuildDialog(HINSTANCE instance, int templateId, HWND owner) {
    DialogTemplate layout;
    if (!LoadDialogTemplate(instance, templateId, layout)) return nullptr;
    // A template's position is relative to its owner's client area.
    int x = DialogUnitsToPixelsX(layout.x);
    int y = DialogUnitsToPixelsY(layout.y);
    if (owner != nullptr) {
        RECT ownerRect{};
        GetWindowRect(owner, &ownerRect);
        x += ownerRect.left;
        y += ownerRect.top;
    }
    // Shown once initialised, and always top-level.
    const DWORD style = layout.style & ~static_cast<DWORD>(WS_VISIBLE | WS_CHILD);
    HWND dialog = CreateWindowExA(layout.exStyle, DialogClassName, layout.caption.c_str(), style, x, y,
                                  DialogUnitsToPixelsX(layout.cx), DialogUnitsToPixelsY(layout.cy), owner, nullptr,
                                  instance, nullptr);
    if (dialog == nullptr) return nullptr;
    DialogState* state = DialogOf(dialog);
    state->instance = instance;
    state->owner = owner;
    state->fontName = layout.fontName;
    state->pointSize = layout.pointSize;

    for (const DialogControl& control : layout.controls) {
        const std::string text = control.textIsId ? "#" + std::to_string(control.textId) : control.text;
        HWND made = CreateWindowExA(control.exStyle, control.className.c_str(), text.c_str(), control.style | WS_CHILD,
                                    DialogUnitsToPixelsX(control.x), DialogUnitsToPixelsY(control.y),
                                    DialogUnitsToPixelsX(control.cx), DialogUnitsToPixelsY(control.cy), dialog,
                                    reinterpret_cast<HMENU>(static_cast<intptr_t>(control.id)), instance, nullptr);
        if (made == nullptr) {
            const DWORD why = GetLastError();
            DestroyWindow(dialog);
            SetLastErrorCode(why);
            return nullptr;
        }
    }
    return dialog;
}

}  // namespace

int DialogUnitsToPixelsX(int units) { return MulDiv(units, DialogBaseUnitX, 4); }
int DialogUnitsToPixelsY(int units) { return MulDiv(units, DialogBaseUnitY, 8); }

DialogState* DialogOf(HWND window) {
    Window* w = FindWindowObject(window);
    return w != nullptr ? dynamic_cast<DialogState*>(w->extra.get()) : nullptr;
}

HWND DefaultPushButton(HWND dialog) {
    const Window* w = FindWindowObject(dialog);
    if (w == nullptr) return nullptr;
    for (const Window* child : w->children)
        if (EqualNoCase(child->className, "Button") && (child->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON &&
            child->enabled)
            return child->handle;
    const Window* ok = ChildById(*w, IdOk);
    return ok != nullptr ? ok->handle : nullptr;
}

}  // namespace platform

using platform::Window;

extern "C" {

INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure,
                               LPARAM initParam) {
    // Templates are named by number only; the module's are.
    if (templateName == nullptr || !IS_INTRESOURCE(templateName)) {
        platform::SetLastErrorCode(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    if (owner != nullptr && platform::FindWindowObject(owner) == nullptr) {
        platform::SetLastErrorCode(platform::ErrorInvalidWindowHandle);
        return -1;
    }
    const int templateId = static_cast<int>(reinterpret_cast<uintptr_t>(templateName));
    HWND dialog = platform::BuildDialog(instance, templateId, owner);
    if (dialog == nullptr) return -1;

    // The procedure hears nothing from a dialog that could not be built.
    platform::DialogOf(dialog)->procedure = procedure;
    SendMessageA(dialog, WM_INITDIALOG,
                 reinterpret_cast<WPARAM>(platform::FirstTabStop(*platform::FindWindowObject(dialog))), initParam);
    platform::DialogState* state = platform::DialogOf(dialog);
    if (state == nullptr) return -1;  // the procedure destroyed its own dialog

    // Modal: the owner takes no input until the dialog ends.
    const bool disabledOwner = owner != nullptr && IsWindowEnabled(owner) && EnableWindow(owner, FALSE) == FALSE;
    if (!state->ended) {
        Window* w = platform::FindWindowObject(dialog);
        w->style |= WS_VISIBLE;
        platform::MarkTree(*w);
        platform::CurrentDisplay().RunModal(dialog);
    }
    if (disabledOwner && platform::FindWindowObject(owner) != nullptr) EnableWindow(owner, TRUE);

    state = platform::DialogOf(dialog);
    if (state == nullptr) return -1;
    const INT_PTR result = state->result;
    DestroyWindow(dialog);
    return result;
}

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
    platform::DialogState* state = platform::DialogOf(dialog);
    if (state == nullptr) {
        platform::SetLastErrorCode(platform::ErrorInvalidWindowHandle);
        return FALSE;
    }
    state->ended = true;
    state->result = result;
    // Hidden at once; the modal loop destroys it when it regains control.
    platform::FindWindowObject(dialog)->style &= ~static_cast<DWORD>(WS_VISIBLE);
    return TRUE;
}

BOOL WINAPI CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
    Window* w = platform::FindWindowObject(dialog);
    if (w == nullptr) {
        platform::SetLastErrorCode(platform::ErrorInvalidWindowHandle);
        return FALSE;
    }
    std::vector<std::pair<HWND, int>> inRange;
    for (const Window* child : w->children)
        if (child->id >= firstId && child->id <= lastId) inRange.emplace_back(child->handle, child->id);
    for (const auto& [button, id] : inRange)
        SendMessageA(button, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND button = GetDlgItem(dialog, id);
    if (button == nullptr) return FALSE;
    SendMessageA(button, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    if (button == nullptr) return 0;
    return static_cast<UINT>(SendMessageA(button, BM_GETCHECK, 0, 0));
}

UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int bufferMax) {
    HWND item = GetDlgItem(dialog, id);
    if (item == nullptr) {
        if (buffer != nullptr && bufferMax > 0) buffer[0] = '\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(item, buffer, bufferMax));
}

BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HWND item = GetDlgItem(dialog, id);
    if (item == nullptr) return FALSE;
    return SetWindowTextA(item, text);
}

}  // extern "C"
