// SPDX-License-Identifier: MIT
// Dialogs and the standard controls as the displays and our own programs see them: the state
// each control keeps, the conversion from dialog units, and the user actions that make a
// control send what a real one sends when a person works it. The module never includes this.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/window_model.h"

namespace platform {

// Win32 values that win32.h does not show the module.
inline constexpr int IdOk = 1;
inline constexpr int IdCancel = 2;
inline constexpr WORD EnSetFocus = 0x0100;
inline constexpr WORD EnKillFocus = 0x0200;
inline constexpr WORD EnChange = 0x0300;
inline constexpr WORD EnUpdate = 0x0400;
inline constexpr WORD TbThumbPosition = 4;
// The class name of dialog windows, as Win32 spells it.
inline constexpr const char* DialogClassName = "#32770";

// Dialog base units: every dialog is laid out with those of the 8-point sans-serif font the
// displays use, an average character 6 pixels wide and 13 pixels high. A dialog unit is a
// quarter of the width and an eighth of the height, rounded to the nearest pixel (halves away
// from zero) as Win32's MapDialogRect does: 215 x 44 units are 323 x 72 pixels.
inline constexpr int DialogBaseUnitX = 6;
inline constexpr int DialogBaseUnitY = 13;
int DialogUnitsToPixelsX(int units);
int DialogUnitsToPixelsY(int units);

// What a dialog window keeps beyond the common fields.
struct DialogState : WindowExtra {
    DLGPROC procedure = nullptr;  // attached once every control exists, just before WM_INITDIALOG
    HINSTANCE instance = nullptr;
    HWND owner = nullptr;
    bool ended = false;  // EndDialog was called
    INT_PTR result = 0;
    std::string fontName;  // as the template names it; the layout uses the base units above
    int pointSize = 0;
};

// The dialog state of a window; null when it is not a live dialog.
DialogState* DialogOf(HWND window);

// The push button Enter presses: the first enabled BS_DEFPUSHBUTTON child, else the child with
// id IDOK. Null when there is neither.
HWND DefaultPushButton(HWND dialog);

// Trackbar state. Win32's defaults: range 0 to 100, position 0.
struct TrackbarState : WindowExtra {
    int minimum = 0;
    int maximum = 100;
    int position = 0;
};
TrackbarState* TrackbarOf(HWND window);

// The packed DIB a static picture (SS_BITMAP) shows: a bitmap resource of the dialog's instance,
// valid while that instance is loaded. Empty for other windows or a missing bitmap.
std::span<const unsigned char> StaticPicture(HWND window);

// User actions (UserInput, RegisterUserAction) are declared in window_classes.h.
bool HasUserAction(std::string_view className, std::string_view action);

// Performs an action on a control as its user would. False, and nothing is sent, when the
// control is not live, is disabled or hidden (itself or a parent: no person can reach it), or
// its class has no such action; otherwise what the handler answers.
bool PerformUserAction(HWND control, std::string_view action, const UserInput& input);

}  // namespace platform
