// SPDX-License-Identifier: MIT
// Small fixtures for the dialog tests: hand-made DIBs, a compiled resource script with a dialog of
// every standard control, and a dialog procedure that records what it hears.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/display/headless.h"
#include "platform/gdi.h"

namespace dialogs_test {

// The driver's helpers, as every test uses them.
using platform::Click;
using platform::CloseBox;
using platform::DragTrackbar;
using platform::PickComboItem;
using platform::PressEnter;
using platform::PressEscape;
using platform::SendToControl;
using platform::TypeText;

// The colour the test DIBs give pixel x of row r (rows counted from the bottom): distinct for
// every pixel of the small sizes used here.
COLORREF Shade(int x, int row);

// A packed 24-bit DIB with a BITMAPINFOHEADER; positive height (rows stored bottom row first)
// unless topDown. Rows padded to 4 bytes with 0xEE, so padding read as pixels would show.
std::vector<unsigned char> Dib24(int width, int height, bool topDown = false);
// A packed 8-bit DIB, pixel x of row r holding index (x + r) % colours of a table whose entry
// k is 0x00RRGGBB = Palette(k). clrUsed as given (0: a full table of 256).
std::vector<unsigned char> Dib8(int width, int height, int clrUsed);
// The same with a 12-byte BITMAPCOREHEADER and 3-byte table entries (full 256).
std::vector<unsigned char> CoreDib8(int width, int height);
COLORREF Palette(int k);

// Pixels keyed by (x, y), top row 0.
using Pixels = std::map<std::pair<int, int>, COLORREF>;
// Every pixel of the window's surface is the listed colour, or white when not listed. Reports
// the first difference.
::testing::AssertionResult SurfaceIs(HWND window, const Pixels& expected);

// A message as a dialog procedure got it.
struct Heard {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Heard&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Heard& heard);

// Control ids of the probe dialog (template 200).
enum : int {
    kEdit = 110,
    kUse = 120,
    kLive = 121,    // push-like auto check box
    kManual = 122,  // BS_CHECKBOX: the program sets it
    kA1 = 130,      // auto radio group A: 130, 131, plus the manual radio 132
    kA2 = 131,
    kA3 = 132,
    kB1 = 140,  // auto radio group B
    kB2 = 141,
    kCombo = 150,
    kSlider = 160,
    kPane = 170,   // a "TestPane", painted by the test's class
    kApply = 180,  // disabled in the template
};
constexpr int kProbeDialog = 200;
constexpr int kUnknownClassDialog = 201;
constexpr int kOkOnlyDialog = 202;
constexpr int kPictureBitmap = 300;
constexpr int kPictureWidth = 5;
constexpr int kPictureHeight = 3;

// The resources of the probe script, compiled once per process through the resource compiler.
HINSTANCE ProbeInstance();

// What the recording procedure does besides recording.
struct ProbeBehaviour {
    std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> extra;  // answer of the procedure when set
};

// The dialog procedure of the tests: records every message, fills the combo box at
// WM_INITDIALOG, ends the dialog with 1 on IDOK and 2 on IDCANCEL unless Behaviour().extra
// answers non-zero first.
INT_PTR CALLBACK RecordingDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
std::vector<Heard>& Record();
ProbeBehaviour& Behaviour();
// Only the messages of these kinds, in order.
std::vector<Heard> Only(const std::vector<UINT>& kinds);

// Paints of the test pane so far, and the colour it fills itself with.
int& PanePaints();
COLORREF& PaneColour();

// Runs the probe dialog with driver as the user; answers DialogBoxParamA's result.
INT_PTR RunProbe(const platform::HeadlessDisplay::Driver& driver, int templateId = kProbeDialog, HWND owner = nullptr,
                 LPARAM param = 0x5eed);

// Every test starts with a fresh record and display and ends with no window left over.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    int baseline_ = 0;
};

}  // namespace dialogs_test
