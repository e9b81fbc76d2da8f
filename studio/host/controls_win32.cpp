// SPDX-License-Identifier: MIT
// The host's custom dialog controls as Win32 window classes, for the Windows build: the
// spinner, its "CustEdit" field (a superclass of the system edit) and the colour swatch, with
// the dialog helpers CenterWindow and WhiteRect3D. The values behave as on our own platform
// (controls.cpp); only the user's side differs: a press on the spinner's upper half steps up,
// on its lower half down; the edit field commits when it loses the focus; a click on a swatch opens
// the system colour dialog.
// <windows.h> comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
// clang-format on

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "studio/host/controls.h"
#include "studio/host/spinner_value.h"

namespace studio {
namespace {

using controls::EditClass;
using controls::Give;
using controls::Hold;
using controls::Notify;
using controls::SpinnerClass;
using controls::SwatchClass;
// The edit remembers its spinner in this window property.
constexpr const char* SpinnerProperty = "TervaneSpinner";

class Spinner final : public controls::SpinnerValue {
public:
    explicit Spinner(HWND window) : SpinnerValue(window) {}

    void AttachEdit(HWND edit, int type) override {
        char className[32] = {};
        GetClassNameA(edit, className, sizeof className);
        if (edit == nullptr || lstrcmpiA(className, EditClass) != 0) {
            std::fprintf(stderr, "tervane host: AttachEdit needs a live \"CustEdit\" window\n");
            return;
        }
        SetPropA(edit, SpinnerProperty, window_);
        Bind(edit, type);
    }
};

class Swatch final : public IColorSwatch {
public:
    explicit Swatch(HWND window) : window_(window) {}

    void SetSwatchColour(DWORD colour, int notify) override {
        const DWORD kept = colour & 0x00FFFFFF;
        const bool changed = kept != colour_;
        colour_ = kept;
        InvalidateRect(window_, nullptr, FALSE);
        if (notify != 0 && changed)
            Notify(window_, CC_COLOR_CHANGE, reinterpret_cast<LPARAM>(static_cast<IColorSwatch*>(this)));
    }
    DWORD GetSwatchColour() override { return colour_; }

    // The user picks a colour in the system colour dialog; Cancel keeps the old one.
    void Pick() {
        static COLORREF custom[16] = {};
        CHOOSECOLORA choose{};
        choose.lStructSize = sizeof choose;
        choose.hwndOwner = GetParent(window_);
        choose.rgbResult = colour_;
        choose.lpCustColors = custom;
        choose.Flags = CC_RGBINIT | CC_FULLOPEN;
        if (ChooseColorA(&choose)) SetSwatchColour(choose.rgbResult, 1);
    }

    void Paint(HDC dc) const {
        RECT client{};
        GetClientRect(window_, &client);
        HBRUSH brush = CreateSolidBrush(colour_);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        WhiteRect3D(dc, Box2{client.left, client.top, client.right, client.bottom}, 1);
    }

private:
    HWND window_;
    DWORD colour_ = 0;
};

template <class T>
T* ObjectOf(HWND window) {
    return reinterpret_cast<T*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

void FillSolid(HDC dc, RECT rect, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

LRESULT CALLBACK SpinnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE:
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new Spinner(window)));
        break;
    case WM_NCDESTROY:
        // A handle the module still holds points at a gone object, as with any Win32 control.
        delete ObjectOf<Spinner>(window);
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        break;
    case WM_LBUTTONDOWN:
        if (Spinner* spinner = ObjectOf<Spinner>(window)) {
            RECT client{};
            GetClientRect(window, &client);
            const int y = static_cast<short>(HIWORD(lParam));
            spinner->Spin(y < (client.bottom - client.top) / 2 ? 1 : -1);
        }
        return 0;
    case WM_ENABLE:
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client{};
        GetClientRect(window, &client);
        FillSolid(dc, client, GetSysColor(COLOR_BTNFACE));
        const int middle = (client.top + client.bottom) / 2;
        WhiteRect3D(dc, Box2{client.left, client.top, client.right, middle}, 0);
        WhiteRect3D(dc, Box2{client.left, middle, client.right, client.bottom}, 0);
        EndPaint(window, &paint);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// "CustEdit" holds a system edit as its child: the edit's notifications come to this window,
// not to the dialog, which hears of the value only through the spinner (CC_SPINNER_CHANGE).
LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND field = reinterpret_cast<HWND>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
    case WM_CREATE: {
        RECT client{};
        GetClientRect(window, &client);
        field = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, client.right,
                                client.bottom, window, reinterpret_cast<HMENU>(1),
                                reinterpret_cast<LPCREATESTRUCTA>(lParam)->hInstance, nullptr);
        if (field == nullptr) return -1;
        SendMessageA(field, WM_SETFONT, SendMessageA(GetParent(window), WM_GETFONT, 0, 0), FALSE);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(field));
        return 0;
    }
    case WM_SIZE:
        if (field != nullptr) MoveWindow(field, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case WM_SETFONT:
        if (field != nullptr) return SendMessageA(field, message, wParam, lParam);
        break;
    case WM_SETFOCUS:
        if (field != nullptr) SetFocus(field);
        return 0;
    case WM_ENABLE:
        if (field != nullptr) EnableWindow(field, static_cast<BOOL>(wParam));
        return 0;
    case WM_COMMAND:
        // Leaving the field commits what was typed into the spinner it shows.
        if (HIWORD(wParam) == EN_KILLFOCUS) {
            HWND spinnerWindow = static_cast<HWND>(GetPropA(window, SpinnerProperty));
            if (Spinner* spinner = spinnerWindow ? ObjectOf<Spinner>(spinnerWindow) : nullptr) {
                char text[512] = {};
                GetWindowTextA(field, text, sizeof text);
                spinner->Commit(text);
            }
        }
        return 0;
    case WM_NCDESTROY:
        RemovePropA(window, SpinnerProperty);
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK SwatchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE:
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new Swatch(window)));
        break;
    case WM_NCDESTROY:
        delete ObjectOf<Swatch>(window);
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        break;
    case WM_LBUTTONUP:
        if (Swatch* swatch = ObjectOf<Swatch>(window)) swatch->Pick();
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        if (Swatch* swatch = ObjectOf<Swatch>(window)) swatch->Paint(dc);
        EndPaint(window, &paint);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HINSTANCE HostInstance() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&HostInstance), &module);
    return module;
}

bool RegisterControls() {
    // The dialogs that use these controls also hold a trackbar: Windows registers the common
    // control classes only when asked (Wine does so on its own).
    INITCOMMONCONTROLSEX common{sizeof common, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    if (!InitCommonControlsEx(&common)) return false;
    const HINSTANCE instance = HostInstance();
    // Global classes: the dialogs that use them belong to the module's instance.
    WNDCLASSA own{};
    own.style = CS_GLOBALCLASS;
    own.hInstance = instance;
    own.hCursor = LoadCursorA(nullptr, IDC_ARROW);

    own.lpfnWndProc = SpinnerProc;
    own.lpszClassName = SpinnerClass;
    bool ok = RegisterClassA(&own) != 0;

    own.lpfnWndProc = SwatchProc;
    own.lpszClassName = SwatchClass;
    ok = ok && RegisterClassA(&own) != 0;

    own.lpfnWndProc = EditProc;
    own.lpszClassName = EditClass;
    own.hCursor = LoadCursorA(nullptr, IDC_IBEAM);
    return ok && RegisterClassA(&own) != 0;
}

}  // namespace

std::optional<SpinnerView> InspectSpinner(HWND window) {
    char className[32] = {};
    if (window == nullptr || !GetClassNameA(window, className, sizeof className) ||
        lstrcmpiA(className, SpinnerClass) != 0)
        return std::nullopt;
    Spinner* spinner = ObjectOf<Spinner>(window);
    if (spinner == nullptr) return std::nullopt;
    return spinner->View();
}

}  // namespace studio

void InitCustomControls(HINSTANCE) {
    static const bool registered = studio::RegisterControls();
    if (!registered) std::fprintf(stderr, "tervane host: the custom control classes could not be registered\n");
}

namespace {
template <class T>
bool IsClass(HWND window, const char* name) {
    char className[32] = {};
    return window != nullptr && GetClassNameA(window, className, sizeof className) && lstrcmpiA(className, name) == 0 &&
           studio::ObjectOf<T>(window) != nullptr;
}
}  // namespace

ISpinnerControl* GetISpinner(HWND control) {
    if (!IsClass<studio::Spinner>(control, studio::SpinnerClass)) return nullptr;
    ISpinnerControl* handle = studio::ObjectOf<studio::Spinner>(control);
    studio::Hold(handle);
    return handle;
}

void ReleaseISpinner(ISpinnerControl* spinner) {
    if (spinner != nullptr) studio::Give(spinner);
}

IColorSwatch* GetIColorSwatch(HWND control) {
    if (!IsClass<studio::Swatch>(control, studio::SwatchClass)) return nullptr;
    IColorSwatch* handle = studio::ObjectOf<studio::Swatch>(control);
    studio::Hold(handle);
    return handle;
}

void ReleaseIColorSwatch(IColorSwatch* swatch) {
    if (swatch != nullptr) studio::Give(swatch);
}

void CenterWindow(HWND window, HWND parent) {
    RECT own{};
    if (!GetWindowRect(window, &own)) return;
    RECT around{};
    if (parent == nullptr || !GetWindowRect(parent, &around))
        around = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const RECT at = studio::controls::CentredIn(own, around);
    MoveWindow(window, at.left, at.top, at.right - at.left, at.bottom - at.top, TRUE);
}

void WhiteRect3D(HDC dc, Box2 rect, int sunken) {
    studio::controls::DrawFrame3D(rect, sunken, [dc](const RECT& r, COLORREF c) { studio::FillSolid(dc, r, c); });
}
