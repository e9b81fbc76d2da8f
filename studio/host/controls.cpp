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

#include "platform/dialog_model.h"
#include "platform/display/display.h"
#include "platform/gdi.h"
#include "platform/window_model.h"

namespace studio {
namespace {

constexpr const char* SpinnerClass = "SpinnerControl";
constexpr const char* EditClass = "CustEdit";
constexpr const char* SwatchClass = "ColorSwatch";
constexpr double FloatStep = 0.1;

// Handles out per object. An entry outlives its window, so a handle the module never gave
// back still counts after the dialog has gone.
std::map<const void*, int>& Held() {
    static std::map<const void*, int> held;
    return held;
}

void Hold(const void* object) { ++Held()[object]; }

void Give(const void* object) {
    auto it = Held().find(object);
    // A handle never handed out (or given twice) is a module bug: refuse it loudly.
    if (it == Held().end()) {
        std::fprintf(stderr, "tervane host: a control handle was released that was not held\n");
        return;
    }
    if (--it->second == 0) Held().erase(it);
}

void Notify(HWND control, UINT message, LPARAM object) {
    HWND parent = GetParent(control);
    if (parent != nullptr) SendMessageA(parent, message, MAKEWPARAM(GetDlgCtrlID(control), 0), object);
}

class Spinner final : public platform::WindowExtra, public ISpinnerControl {
public:
    explicit Spinner(HWND window) : window_(window) {}

    void AttachEdit(HWND edit, int type) override;
    void SetIntRange(int min, int max, int limitOnly) override {
        SetRange(static_cast<double>(min), static_cast<double>(max), limitOnly);
    }
    void SetFloatRange(float min, float max, int limitOnly) override {
        SetRange(static_cast<double>(min), static_cast<double>(max), limitOnly);
    }
    void SetIntValue(int value, int notify) override { SetValue(static_cast<double>(value), notify != 0); }
    void SetFloatValue(float value, int notify) override { SetValue(static_cast<double>(value), notify != 0); }
    int GetIntValue() override { return static_cast<int>(std::lround(value_)); }
    float GetFloatValue() override { return static_cast<float>(value_); }
    void EnableSpinner(int enable) override {
        EnableWindow(window_, enable ? TRUE : FALSE);
        if (edit_ != nullptr) EnableWindow(edit_, enable ? TRUE : FALSE);
    }
    void DisableSpinner() override { EnableSpinner(0); }

    // A user's clicks on the arrows: one step each, notifying each time the value moves.
    void Spin(long long clicks) {
        const double step = isFloat_ ? FloatStep : 1.0;
        const long long n = clicks < 0 ? -clicks : clicks;
        for (long long i = 0; i < n; ++i) SetValue(value_ + (clicks < 0 ? -step : step), true);
    }

    // Text typed into the edit, committed: a number is taken into the range, anything else
    // puts the current value back on show.
    void Commit(const std::string& text) {
        errno = 0;
        char* end = nullptr;
        const double typed = std::strtod(text.c_str(), &end);
        while (end != nullptr && (*end == ' ' || *end == '\t')) ++end;
        if (end == text.c_str() || end == nullptr || *end != '\0' || errno == ERANGE || !std::isfinite(typed)) {
            Show();
            return;
        }
        SetValue(typed, true);
    }

    SpinnerView View() const {
        return {
            isFloat_, minimum_, maximum_, value_, isFloat_ ? FloatStep : 1.0, edit_, IsWindowEnabled(window_) != FALSE};
    }

private:
    double Keep(double v) const {
        if (!isFloat_) v = std::round(v);
        // Floats are held as the float they are set from, so reads give back what was set.
        else
            v = static_cast<double>(static_cast<float>(v));
        return std::clamp(v, minimum_, maximum_);
    }
    void SetRange(double min, double max, int limitOnly) {
        minimum_ = std::min(min, max);
        maximum_ = std::max(min, max);
        // limitOnly 0 also brings the current value into the new range.
        if (limitOnly == 0) {
            value_ = Keep(value_);
            Show();
        }
    }
    void SetValue(double v, bool notify) {
        const double kept = Keep(v);
        const bool changed = kept != value_;
        value_ = kept;
        Show();
        if (notify && changed)
            Notify(window_, CC_SPINNER_CHANGE, reinterpret_cast<LPARAM>(static_cast<ISpinnerControl*>(this)));
    }
    void Show() const {
        if (edit_ != nullptr) SetWindowTextA(edit_, SpinnerText(value_, isFloat_).c_str());
    }

    HWND window_;
    HWND edit_ = nullptr;
    bool isFloat_ = false;
    double minimum_ = 0;
    double maximum_ = 100;
    double value_ = 0;
};

// The edit of a spinner shows the value; on its own it is a plain one-line field.
struct CustomEdit final : platform::WindowExtra {
    HWND spinner = nullptr;
};

void Spinner::AttachEdit(HWND edit, int type) {
    platform::Window* w = platform::FindWindowObject(edit);
    auto* state = w != nullptr ? dynamic_cast<CustomEdit*>(w->extra.get()) : nullptr;
    if (state == nullptr) {
        std::fprintf(stderr, "tervane host: AttachEdit needs a live \"CustEdit\" window\n");
        return;
    }
    edit_ = edit;
    state->spinner = window_;
    isFloat_ = type != 0;
    value_ = Keep(value_);
    Show();
    // The pair is enabled or disabled together from here on.
    EnableWindow(edit_, IsWindowEnabled(window_));
}

Spinner* SpinnerOf(HWND window) {
    platform::Window* w = platform::FindWindowObject(window);
    return w != nullptr ? dynamic_cast<Spinner*>(w->extra.get()) : nullptr;
}

CustomEdit* EditOf(HWND window) {
    platform::Window* w = platform::FindWindowObject(window);
    return w != nullptr ? dynamic_cast<CustomEdit*>(w->extra.get()) : nullptr;
}

class Swatch final : public platform::WindowExtra, public IColorSwatch {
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

    void Paint(HDC dc) const {
        RECT client{};
        GetClientRect(window_, &client);
        platform::FillRect(dc, client, colour_);
        Box2 box{client.left, client.top, client.right, client.bottom};
        WhiteRect3D(dc, box, 1);
    }

private:
    HWND window_;
    DWORD colour_ = 0;
};

Swatch* SwatchOf(HWND window) {
    platform::Window* w = platform::FindWindowObject(window);
    return w != nullptr ? dynamic_cast<Swatch*>(w->extra.get()) : nullptr;
}

LRESULT CALLBACK SpinnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        if (platform::Window* w = platform::FindWindowObject(window)) w->extra = std::make_unique<Spinner>(window);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        if (platform::Window* w = platform::FindWindowObject(window)) w->extra = std::make_unique<CustomEdit>();
        return 0;
    case WM_KILLFOCUS:
        // Leaving the field commits what was typed into the spinner it shows.
        if (CustomEdit* edit = EditOf(window); edit != nullptr) {
            if (Spinner* spinner = SpinnerOf(edit->spinner)) {
                char text[512];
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
        if (platform::Window* w = platform::FindWindowObject(window)) w->extra = std::make_unique<Swatch>(window);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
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
    bool ok = platform::RegisterBuiltinClass(EditClass, EditProc) &&
              platform::RegisterBuiltinClass(SpinnerClass, SpinnerProc) &&
              platform::RegisterBuiltinClass(SwatchClass, SwatchProc);
    ok = ok && platform::RegisterUserAction(SpinnerClass, "spin", [](HWND control, const platform::UserInput& input) {
             Spinner* spinner = SpinnerOf(control);
             if (spinner == nullptr || input.value == 0) return false;
             spinner->Spin(input.value);
             return true;
         });
    ok = ok && platform::RegisterUserAction(EditClass, "type", [](HWND control, const platform::UserInput& input) {
             if (EditOf(control) == nullptr) return false;
             SendMessageA(control, WM_SETFOCUS, 0, 0);
             SetWindowTextA(control, input.text.c_str());
             SendMessageA(control, WM_KILLFOCUS, 0, 0);
             return true;
         });
    ok = ok &&
         platform::RegisterUserAction(SwatchClass, "pick colour", [](HWND control, const platform::UserInput& input) {
             Swatch* swatch = SwatchOf(control);
             if (swatch == nullptr) return false;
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

std::string SpinnerText(double value, bool isFloat) {
    char text[64];
    if (!isFloat) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(std::llround(value)));
        return text;
    }
    const float wanted = static_cast<float>(value);
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(wanted));
        if (std::strtof(text, nullptr) == wanted) break;
    }
    return text;
}

int HeldControlHandles() {
    int n = 0;
    for (const auto& [object, count] : Held()) n += count;
    return n;
}

}  // namespace studio

void InitCustomControls(HINSTANCE) {
    // The classes belong to the host, not to the instance asking: register them once.
    static const bool registered = studio::RegisterControls();
    if (!registered) std::fprintf(stderr, "tervane host: the custom control classes could not be registered\n");
}

ISpinnerControl* GetISpinner(HWND control) {
    studio::Spinner* spinner = studio::SpinnerOf(control);
    if (spinner == nullptr) return nullptr;
    ISpinnerControl* handle = spinner;
    studio::Hold(handle);
    return handle;
}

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
    if (parent == nullptr || !GetWindowRect(parent, &around)) {
        const POINT screen = platform::CurrentDisplay().ScreenSize();
        around = {0, 0, screen.x, screen.y};
    }
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    const int x = around.left + ((around.right - around.left) - width) / 2;
    const int y = around.top + ((around.bottom - around.top) - height) / 2;
    MoveWindow(window, x, y, width, height, TRUE);
}

void WhiteRect3D(HDC dc, Box2 rect, int sunken) {
    if (rect.w() <= 0 || rect.h() <= 0) return;
    constexpr COLORREF Grey = 0x00808080;
    constexpr COLORREF White = 0x00FFFFFF;
    // Sunken: shadow along the top and left, light along the bottom and right; raised the reverse.
    const COLORREF topLeft = sunken ? Grey : White;
    const COLORREF bottomRight = sunken ? White : Grey;
    platform::FillRect(dc, RECT{rect.left, rect.top, rect.right - 1, rect.top + 1}, topLeft);
    platform::FillRect(dc, RECT{rect.left, rect.top, rect.left + 1, rect.bottom - 1}, topLeft);
    platform::FillRect(dc, RECT{rect.left, rect.bottom - 1, rect.right, rect.bottom}, bottomRight);
    platform::FillRect(dc, RECT{rect.right - 1, rect.top, rect.right, rect.bottom}, bottomRight);
}
