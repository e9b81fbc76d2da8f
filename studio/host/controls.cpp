// SPDX-License-Identifier: MIT
// The host's custom dialog controls: spinners with their edit fields, colour swatches, and the
// dialog helpers CenterWindow and WhiteRect3D.
#include "studio/host/controls.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "platform/window_classes.h"
#include "studio/host/spinner_value.h"

namespace studio {
namespace {

using controls::EditClass;
using controls::Give;
using controls::Hold;
using controls::Notify;
using controls::SpinnerClass;
using controls::SwatchClass;

// One object plays two parts: the window layer owns it as a WindowExtra, and callers of
// GetISpinner hold a bare pointer to it as their ISpinnerControl.
class Spinner final : public platform::WindowExtra, public controls::SpinnerValue {
public:
    explicit Spinner(HWND window) : SpinnerValue(window) {}
    void AttachEdit(HWND edit, int type) override;
};

// The edit of a spinner shows the value; on its own it is a plain one-line field.
struct CustomEdit final : platform::WindowExtra {
    // Null until AttachEdit links the pair. A window handle is kept rather than a Spinner pointer,
    // so each use looks the object up again through SpinnerOf.
    HWND spinner = nullptr;
};

void Spinner::AttachEdit(HWND edit, int type) {
    // The cast also gives null for a window carrying another kind of extra, such as a swatch; then
    // neither side of the pair is changed.
    auto* state = dynamic_cast<CustomEdit*>(platform::WindowExtraOf(edit));
    if (state == nullptr) {
        std::fprintf(stderr, "tervane host: AttachEdit needs a live \"CustEdit\" window\n");
        return;
    }
    state->spinner = window_;
    // The pair is enabled or disabled together from here on.
    Bind(edit, type);
}

// Answers null when the window's extra is of another type, so every caller tests the result before
// using it.
Spinner* SpinnerOf(HWND window) { return dynamic_cast<Spinner*>(platform::WindowExtraOf(window)); }

CustomEdit* EditOf(HWND window) { return dynamic_cast<CustomEdit*>(platform::WindowExtraOf(window)); }

class Swatch final : public platform::WindowExtra, public IColorSwatch {
public:
    explicit Swatch(HWND window) : window_(window) {}

    void SetSwatchColour(DWORD colour, int notify) override {
        // Only the three colour bytes count: 0xFF102030 is kept as 0x00102030, and setting
        // 0x00102030 after it is no change.
        const DWORD kept = colour & 0x00FFFFFF;
        // Must be compared before colour_ is overwritten, or no change would ever be seen.
        const bool changed = kept != colour_;
        colour_ = kept;
        InvalidateRect(window_, nullptr, FALSE);
        // The new colour is already stored here, so a handler that calls GetSwatchColour reads it.
        // Setting the same colour again repaints but sends nothing.
        if (notify != 0 && changed)
            Notify(window_, CC_COLOR_CHANGE, reinterpret_cast<LPARAM>(static_cast<IColorSwatch*>(this)));
    }
    DWORD GetSwatchColour() override { return colour_; }

    void Paint(HDC dc) const {
        RECT client{};
        GetClientRect(window_, &client);
        // The fill covers the whole client area, so the frame has to be drawn after it or it would
        // be painted over.
        platform::FillRect(dc, client, colour_);
        Box2 box{client.left, client.top, client.right, client.bottom};
        WhiteRect3D(dc, box, 1);
    }

private:
    HWND window_;
    DWORD colour_ = 0;
};

Swatch* SwatchOf(HWND window) { return dynamic_cast<Swatch*>(platform::WindowExtraOf(window)); }

LRESULT CALLBACK SpinnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        // Ownership passes to the window layer; from here on SpinnerOf can find the object by its
        // window.
        platform::SetWindowExtra(window, std::make_unique<Spinner>(window));
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        platform::SetWindowExtra(window, std::make_unique<CustomEdit>());
        return 0;
    case WM_KILLFOCUS:
        // Leaving the field commits what was typed into the spinner it shows.
        if (CustomEdit* edit = EditOf(window); edit != nullptr) {
            if (Spinner* spinner = SpinnerOf(edit->spinner)) {
                char text[512];
                // GetWindowTextA cuts the text to 511 characters and always terminates it within
                // the buffer.
                GetWindowTextA(window, text, sizeof text);
                spinner->Commit(text);
            }
        }
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

LRESULT CALLBACK SwatchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        platform::SetWindowExtra(window, std::make_unique<Swatch>(window));
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint and EndPaint run even when no swatch is found: they validate the update
        // region, and without them Windows would keep sending WM_PAINT.
        HDC dc = BeginPaint(window, &paint);
        if (Swatch* swatch = SwatchOf(window)) swatch->Paint(dc);
        EndPaint(window, &paint);
        return 0;
    }
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

bool RegisterControls() {
    // The chain stops at the first failure: later classes and the user actions below are then not
    // registered, while earlier ones stay.
    bool ok = platform::RegisterBuiltinClass(EditClass, EditProc) &&
              platform::RegisterBuiltinClass(SpinnerClass, SpinnerProc) &&
              platform::RegisterBuiltinClass(SwatchClass, SwatchProc);
    ok = ok && platform::RegisterUserAction(SpinnerClass, "spin", [](HWND control, const platform::UserInput& input) {
             Spinner* spinner = SpinnerOf(control);
             // A spin of zero steps is refused like a window that is no spinner.
             if (spinner == nullptr || input.value == 0) return false;
             spinner->Spin(input.value);
             return true;
         });
    ok = ok && platform::RegisterUserAction(EditClass, "type", [](HWND control, const platform::UserInput& input) {
             if (EditOf(control) == nullptr) return false;
             // Plays a whole visit to the field. The closing WM_KILLFOCUS makes EditProc commit
             // the text to the spinner; without it only the field would change. SendMessageA
             // returns after handling, so the commit is done before this answers true.
             SendMessageA(control, WM_SETFOCUS, 0, 0);
             SetWindowTextA(control, input.text.c_str());
             SendMessageA(control, WM_KILLFOCUS, 0, 0);
             return true;
         });
    ok = ok &&
         platform::RegisterUserAction(SwatchClass, "pick colour", [](HWND control, const platform::UserInput& input) {
             Swatch* swatch = SwatchOf(control);
             if (swatch == nullptr) return false;
             // Passes notify as 1, so a pick is reported like a user's change; picking the current
             // colour still answers true but sends no message.
             swatch->SetSwatchColour(static_cast<DWORD>(input.value), 1);
             return true;
         });
    return ok;
}

}  // namespace

std::optional<SpinnerView> InspectSpinner(HWND window) {
    Spinner* spinner = SpinnerOf(window);
    if (spinner == nullptr) return std::nullopt;
    return spinner->View();
}

}  // namespace studio

void InitCustomControls(HINSTANCE) {
    // The classes belong to the host, not to the instance asking: register them once.
    static const bool registered = studio::RegisterControls();
    // The result is kept for the life of the process: after a failure, later calls print this
    // again but do not retry.
    if (!registered) std::fprintf(stderr, "tervane host: the custom control classes could not be registered\n");
}

ISpinnerControl* GetISpinner(HWND control) {
    studio::Spinner* spinner = studio::SpinnerOf(control);
    if (spinner == nullptr) return nullptr;
    // Converted before Hold, so that Hold gets the same pointer ReleaseISpinner later passes to
    // Give; with several bases, a Spinner pointer may be a different address.
    ISpinnerControl* handle = spinner;
    studio::Hold(handle);
    return handle;
}

// Gives back one hold taken by GetISpinner; null is accepted, so a failed lookup can be released
// too.
void ReleaseISpinner(ISpinnerControl* spinner) {
    if (spinner != nullptr) studio::Give(spinner);
}

IColorSwatch* GetIColorSwatch(HWND control) {
    studio::Swatch* swatch = studio::SwatchOf(control);
    if (swatch == nullptr) return nullptr;
    IColorSwatch* handle = swatch;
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
    // Without a parent, or when its rectangle cannot be read, the window is centred on the screen
    // instead.
    if (parent == nullptr || !GetWindowRect(parent, &around)) {
        const POINT screen = platform::ScreenSize();
        around = {0, 0, screen.x, screen.y};
    }
    const RECT at = studio::controls::CentredIn(own, around);
    // MoveWindow wants a size, not a corner: left 100 and right 400 give a width of 300.
    MoveWindow(window, at.left, at.top, at.right - at.left, at.bottom - at.top, TRUE);
}

void WhiteRect3D(HDC dc, Box2 rect, int sunken) {
    // DrawFrame3D works out the edges and their colours; the lambda only fills each rectangle it
    // is handed on this dc.
    studio::controls::DrawFrame3D(rect, sunken, [dc](const RECT& r, COLORREF c) { platform::FillRect(dc, r, c); });
}
