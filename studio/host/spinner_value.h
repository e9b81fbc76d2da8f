// SPDX-License-Identifier: MIT
// What the host's spinners on both platforms share: the value, its range and kind, how
// clicks and typed text change it, and the notification to the owning dialog. Only how a
// user reaches the control, and how an edit is attached, differ per platform.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "host/controls.h"
#include "studio/host/controls.h"

namespace studio::controls {

inline constexpr const char* SpinnerClass = "SpinnerControl";
inline constexpr const char* EditClass = "CustEdit";
inline constexpr const char* SwatchClass = "ColorSwatch";
inline constexpr double FloatStep = 0.1;

// Handles out per object. An entry outlives its window, so a handle the module never gave
// back still counts after the dialog has gone.
inline std::map<const void*, int>& HandlesOut() {
    static std::map<const void*, int> held;
    return held;
}

inline void Hold(const void* object) { ++HandlesOut()[object]; }

inline void Give(const void* object) {
    auto it = HandlesOut().find(object);
    // A handle never handed out (or given twice) is a module bug: refuse it loudly.
    if (it == HandlesOut().end()) {
        std::fprintf(stderr, "tervane host: a control handle was released that was not held\n");
        return;
    }
    if (--it->second == 0) HandlesOut().erase(it);
}

inline void Notify(HWND control, UINT message, LPARAM object) {
    HWND parent = GetParent(control);
    if (parent != nullptr) SendMessageA(parent, message, MAKEWPARAM(GetDlgCtrlID(control), 0), object);
}

// Where CenterWindow puts a window of rectangle own so that it sits in the middle of around.
inline RECT CentredIn(const RECT& own, const RECT& around) {
    const LONG width = own.right - own.left;
    const LONG height = own.bottom - own.top;
    const LONG x = around.left + ((around.right - around.left) - width) / 2;
    const LONG y = around.top + ((around.bottom - around.top) - height) / 2;
    return {x, y, x + width, y + height};
}

// WhiteRect3D's one-pixel frame as four filled rectangles: sunken puts the shadow along the
// top and left and the light along the bottom and right; raised the reverse.
template <class Fill>
void DrawFrame3D(const Box2& rect, int sunken, Fill fill) {
    if (rect.w() <= 0 || rect.h() <= 0) return;
    constexpr COLORREF Grey = 0x00808080;
    constexpr COLORREF White = 0x00FFFFFF;
    const COLORREF topLeft = sunken ? Grey : White;
    const COLORREF bottomRight = sunken ? White : Grey;
    fill(RECT{rect.left, rect.top, rect.right - 1, rect.top + 1}, topLeft);
    fill(RECT{rect.left, rect.top, rect.left + 1, rect.bottom - 1}, topLeft);
    fill(RECT{rect.left, rect.bottom - 1, rect.right, rect.bottom}, bottomRight);
    fill(RECT{rect.right - 1, rect.top, rect.right, rect.bottom}, bottomRight);
}

// The spinner's value; the platform's spinner adds AttachEdit.
class SpinnerValue : public ISpinnerControl {
public:
    explicit SpinnerValue(HWND window) : window_(window) {}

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

protected:
    // Binds the edit that shows the value, of the kind the module asked for.
    void Bind(HWND edit, int type) {
        edit_ = edit;
        isFloat_ = type != 0;
        value_ = Keep(value_);
        Show();
        EnableWindow(edit_, IsWindowEnabled(window_));
    }

    HWND window_;
    HWND edit_ = nullptr;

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

    bool isFloat_ = false;
    double minimum_ = 0;
    double maximum_ = 100;
    double value_ = 0;
};

}  // namespace studio::controls
