// SPDX-License-Identifier: MIT
// The studio's custom dialog controls behind host/controls.h, and what tests read of them.
//
// "SpinnerControl" keeps a value inside its range and shows it in the "CustEdit" window bound
// with AttachEdit; "ColorSwatch" holds one colour. The control objects live with their
// windows: GetISpinner and GetIColorSwatch hand out the window's own object and the Release
// calls only give the handle back. User actions (platform/dialog_model.h):
//   "SpinnerControl" "spin":        input.value clicks, up when positive, down when negative
//   "CustEdit"       "type":        input.text replaces the text, then focus leaves: committed
//   "ColorSwatch"    "pick colour": input.value, 0x00BBGGRR, is the colour chosen
// Each change of value notifies the control's parent: CC_SPINNER_CHANGE or CC_COLOR_CHANGE,
// wParam MAKEWPARAM(control id, 0), lParam the ISpinnerControl* or IColorSwatch*.
#pragma once

#include <optional>
#include <string>

#include "host/controls.h"

namespace studio {

// What a spinner holds, for tests. Values and limits are as the spinner keeps them: whole
// numbers for an integer spinner.
struct SpinnerView {
    bool isFloat = false;
    double minimum = 0;
    double maximum = 0;
    double value = 0;
    double step = 0;  // one click of "spin"
    HWND edit = nullptr;
    bool enabled = true;
};
// Null when window is not a live spinner.
std::optional<SpinnerView> InspectSpinner(HWND window);

// The text a spinner's edit shows for value: an integer plainly, a float with the fewest
// significant digits that read back as the same float.
std::string SpinnerText(double value, bool isFloat);

// Handles handed out by GetISpinner and GetIColorSwatch and not yet given back, also those
// whose window has gone since; compare before and after.
int HeldControlHandles();

}  // namespace studio
