// SPDX-License-Identifier: MIT
// The setup dialog and the about box run as a user meets them: a module instance with the
// compiled resources, the studio host's scene and the headless display, whose driver stands in
// for the person at the keyboard.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialog_model.h"
#include "platform/display/headless.h"
#include "platform/gdi.h"
#include "platform/loader.h"
#include "plugin/module.h"
#include "plugin/stars_filter.h"
#include "resources/resource.h"
#include "studio/host/bitmap.h"
#include "studio/host/controls.h"
#include "studio/host/host.h"
#include "tests/support/module_fixture.h"

namespace ui_test {

// Control ids of the setup dialog.
enum : int {
    IdOk = 1,
    IdCancel = 2,
    IdRandom = IDC_RANDOM,
    IdCustom = IDC_CUSTOM,
    IdFileName = IDC_FILE_NAME,
    IdBlurOn = IDC_BLUR_ON,
    IdLinear = IDC_LINEAR,
    IdLogarithmic = IDC_LOGARITHMIC,
    IdBackground = IDC_BACKGROUND,
    IdForeground = IDC_FOREGROUND,
    IdCameraList = IDC_CAMERA_LIST,
    IdSlider = IDC_SLIDER,
    IdPreview = IDC_PREVIEW,
    IdRealTime = IDC_REAL_TIME,
    IdSubframeOn = IDC_SUBFRAME_ON,
    IdCurrentFrame = IDC_CURRENT_FRAME,
    IdStartFrame = IDC_START_FRAME,
    IdEndFrame = IDC_END_FRAME,
    IdPane = IDC_PREVIEW_PANE,
};

class UiTest : public tervane_test::ModuleFixture {
protected:
    UiTest() : ModuleFixture(1.2f) {}

    void SetUp() override {
        ModuleFixture::SetUp();
        if (HasFatalFailure()) return;
        platform::HeadlessDisplay::Default().Reset();
        filter.settings.count = 3000;
        liveWindows = platform::LiveWindowCount();
        liveBitmaps = studio::LiveBitmapCount();
        heldHandles = studio::HeldControlHandles();
    }
    void TearDown() override {
        platform::HeadlessDisplay::Default().Reset();
        ModuleFixture::TearDown();
    }

    // Opens the setup dialog with driver as its user; answers what ShowSetup answers. The
    // dialog must be ended by the driver, not by the display's fallback.
    int RunSetup(std::function<void(HWND)> driver) {
        platform::HeadlessDisplay::Default().SetDriver(std::move(driver));
        const int result = filter.ShowSetup(nullptr);
        EXPECT_EQ(platform::HeadlessDisplay::Default().ForcedEnds(), 0) << "the driver left the dialog open";
        EXPECT_EQ(platform::LiveWindowCount(), liveWindows) << "windows left behind";
        EXPECT_EQ(studio::LiveBitmapCount(), liveBitmaps) << "the preview bitmap was not deleted";
        EXPECT_EQ(studio::HeldControlHandles(), heldHandles) << "control handles not given back";
        EXPECT_EQ(targetBitmap, nullptr);
        return result;
    }

    const std::vector<studio::LogEntry>& Log() { return studio::TheHost().LogEntries(); }

    int liveWindows = 0;
    int liveBitmaps = 0;
    int heldHandles = 0;
};

inline std::string WindowText(HWND window) {
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

inline std::string ItemText(HWND dialog, int id) { return WindowText(GetDlgItem(dialog, id)); }

inline bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

inline bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

// What a user sees of a spinner: the text of its edit.
inline std::string SpinnerShows(HWND dialog, int spinnerId) {
    auto view = studio::InspectSpinner(GetDlgItem(dialog, spinnerId));
    return view && view->edit ? WindowText(view->edit) : std::string("<no spinner>");
}

inline bool Spin(HWND dialog, int spinnerId, long long clicks) {
    platform::UserInput input;
    input.value = clicks;
    return platform::Act(dialog, spinnerId, "spin", input);
}

inline bool PickColour(HWND dialog, int swatchId, COLORREF colour) {
    platform::UserInput input;
    input.value = colour;
    return platform::Act(dialog, swatchId, "pick colour", input);
}

}  // namespace ui_test
