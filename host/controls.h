// SPDX-License-Identifier: MIT
// The host's custom dialog controls: spinners with their edit fields and colour swatches.
#pragma once

#include "host/geom.h"
#include "platform/win32.h"

// Notifications a dialog receives when a control's value changes.
inline constexpr UINT CC_SPINNER_CHANGE = 1624;
inline constexpr UINT CC_COLOR_CHANGE = 1627;

class ISpinnerControl {
public:
    // Binds the edit window that shows the value: type 0 integer, 1 float.
    virtual void AttachEdit(HWND edit, int type) = 0;
    virtual void SetIntRange(int min, int max, int limitOnly) = 0;
    virtual void SetFloatRange(float min, float max, int limitOnly) = 0;
    virtual void SetIntValue(int value, int notify) = 0;
    virtual void SetFloatValue(float value, int notify) = 0;
    virtual int GetIntValue() = 0;
    virtual float GetFloatValue() = 0;
    virtual void EnableSpinner(int enable) = 0;
    virtual void DisableSpinner() = 0;

protected:
    ~ISpinnerControl() = default;
};

class IColorSwatch {
public:
    // Colours are 0x00BBGGRR.
    virtual void SetSwatchColour(DWORD colour, int notify) = 0;
    virtual DWORD GetSwatchColour() = 0;

protected:
    ~IColorSwatch() = default;
};

// Registers the custom control classes for windows of that instance.
void InitCustomControls(HINSTANCE instance);
ISpinnerControl* GetISpinner(HWND control);
void ReleaseISpinner(ISpinnerControl* spinner);
IColorSwatch* GetIColorSwatch(HWND control);
void ReleaseIColorSwatch(IColorSwatch* swatch);
// Centres window over parent (or the screen when parent is null).
void CenterWindow(HWND window, HWND parent);
// Draws a one-pixel sunken 3D frame along rect.
void WhiteRect3D(HDC dc, Box2 rect, int sunken);
