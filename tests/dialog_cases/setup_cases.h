// SPDX-License-Identifier: MIT
// One table of setup-dialog and about-box cases, run against every window back-end: our own
// window layer with its headless display on Linux, and real Win32 controls on Windows. Each
// back-end turns the user steps into what a person would do to its controls; the checks read
// the controls back through plain Win32 calls that both back-ends have.
//
// Sections:
//   Steps and cases  what the user does and sees, the messages received, one case
//   Control ids      the setup dialog's controls
//   Setup cases      the table: steps in the dialog and the block they leave
//   Ending cases     every way of closing either dialog
//   Running a case   driving the steps, checking the ending and the block
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/controls.h"
#include "host/filter.h"
#include "platform/win32.h"
#include "plugin/settings.h"
#include "resources/resource.h"
#include "studio/host/host.h"

namespace dialog_cases {

// ---------------------------------------------------------------------------------------
// Steps and cases

enum class Do {
    // What the user does; the back-end answers false when it could not do it.
    Click,       // the button id
    PickCamera,  // list index `value` in combo box id
    Slide,       // trackbar id to position `value`
    Spin,        // spinner id, `value` clicks, up when positive
    Type,        // `text` into edit id, then the focus moves on
    PickColour,  // swatch id, colour `value` chosen in the colour picker
    Enter,       // the dialog's default button by keyboard; ends the dialog
    Escape,      // ends the dialog
    CloseBox,    // the caption's close box; ends the dialog
    // What the user sees.
    IsChecked,  // button id is checked when `value` is 1
    IsEnabled,  // control id is enabled when `value` is 1
    Shows,      // control id's window text is `text`
    Got,        // since the last Got, the dialog received `message` from control id, notification
                // code `value` (WM_COMMAND: from the control's own window)
    GotNone,    // since the last Got, no WM_COMMAND came from control id
};

struct Step {
    Do what;
    int id = 0;
    long long value = 0;
    const char* text = "";
    UINT message = 0;
};

// What the dialog procedure received, recorded by the back-end: WM_COMMAND and the custom
// controls' notifications.
struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
inline std::vector<Received>& ReceivedMessages() {
    static std::vector<Received> received;
    return received;
}
inline bool Recorded(UINT message) {
    return message == WM_COMMAND || message == CC_SPINNER_CHANGE || message == CC_COLOR_CHANGE;
}

struct SetupCase {
    const char* name;
    std::vector<const char*> cameras;  // scene cameras, added in this order
    void (*before)(StarsSettings&);    // after the defaults, count 3000 and camera "Cam"; may be null
    std::vector<Step> steps;           // the last step ends the dialog
    int result;                        // what ShowSetup answers
    void (*after)(StarsSettings&);     // the expected change to the block; null: none
};

// ---------------------------------------------------------------------------------------
// Control ids

// Control ids of the setup dialog.
enum : int {
    Ok = 1,
    Cancel = 2,
    Random = IDC_RANDOM,
    Custom = IDC_CUSTOM,
    FileName = IDC_FILE_NAME,
    BlurOn = IDC_BLUR_ON,
    Linear = IDC_LINEAR,
    Logarithmic = IDC_LOGARITHMIC,
    Background = IDC_BACKGROUND,
    Foreground = IDC_FOREGROUND,
    CameraList = IDC_CAMERA_LIST,
    Slider = IDC_SLIDER,
    RealTime = IDC_REAL_TIME,
    CountEdit = IDC_COUNT_EDIT,
    DimmestEdit = IDC_DIMMEST_EDIT,
    BrightestEdit = IDC_BRIGHTEST_EDIT,
    StarSizeEdit = IDC_STAR_SIZE_EDIT,
    SeedEdit = IDC_SEED_EDIT,
    Swatch2 = IDC_COLOUR_2,
    SubframeOn = IDC_SUBFRAME_ON,
    DurationEdit = IDC_DURATION_EDIT,
    CurrentFrame = IDC_CURRENT_FRAME,
    StartFrame = IDC_START_FRAME,
    EndFrame = IDC_END_FRAME,
    CountSpin = IDC_COUNT_SPIN,
    DimmestSpin = IDC_DIMMEST_SPIN,
    BrightestSpin = IDC_BRIGHTEST_SPIN,
    StarSizeSpin = IDC_STAR_SIZE_SPIN,
    SeedSpin = IDC_SEED_SPIN,
};

// ---------------------------------------------------------------------------------------
// Setup cases

inline const std::vector<SetupCase>& SetupCases() {
    static const std::vector<SetupCase> cases = {
        {"radio pairs of 2 check the second button and OK stores 1",
         {"Cam"},
         [](StarsSettings& s) { s.logScale = s.useFile = s.foreground = 2; },
         {{Do::IsChecked, Logarithmic, 1},
          {Do::IsChecked, Linear, 0},
          {Do::IsChecked, Custom, 1},
          {Do::IsChecked, Random, 0},
          {Do::IsChecked, Foreground, 1},
          {Do::IsChecked, RealTime, 0},
          {Do::IsEnabled, FileName, 1},
          {Do::IsEnabled, SeedSpin, 0},
          {Do::IsEnabled, SeedEdit, 0},
          {Do::Click, Ok}},
         1,
         [](StarsSettings& s) { s.logScale = s.useFile = s.foreground = 1; }},
        {"clicked radio buttons and check boxes are stored by OK",
         {"Cam"},
         [](StarsSettings& s) {
             s.blurOn = 0;
             s.subframeOn = 1;
         },
         {{Do::Click, Logarithmic},
          {Do::Click, BlurOn},
          {Do::Click, SubframeOn},
          {Do::Click, Foreground},
          {Do::IsChecked, Linear, 0},
          {Do::IsChecked, Background, 0},
          {Do::IsChecked, BlurOn, 1},
          {Do::IsChecked, SubframeOn, 0},
          {Do::Click, Ok}},
         1,
         [](StarsSettings& s) {
             s.logScale = 1;
             s.blurOn = 1;
             s.subframeOn = 0;
             s.foreground = 1;
         }},
        {"Cancel after clicks keeps the block",
         {"Cam"},
         nullptr,
         {{Do::Click, Logarithmic}, {Do::Click, BlurOn}, {Do::Click, Foreground}, {Do::Click, Cancel}},
         0,
         nullptr},
        {"Custom takes effect at once and Cancel does not undo it",
         {"Cam"},
         [](StarsSettings& s) { s.useFile = 0; },
         {{Do::IsEnabled, FileName, 0},
          {Do::IsEnabled, SeedSpin, 1},
          {Do::IsEnabled, CountEdit, 1},
          {Do::Click, Custom},
          {Do::IsEnabled, FileName, 1},
          {Do::IsEnabled, SeedSpin, 0},
          {Do::IsEnabled, SeedEdit, 0},
          {Do::IsEnabled, CountSpin, 0},
          {Do::Click, Cancel}},
         0,
         [](StarsSettings& s) { s.useFile = 1; }},
        {"Random from Custom, then Escape",
         {"Cam"},
         [](StarsSettings& s) { s.useFile = 1; },
         {{Do::Click, Random}, {Do::IsEnabled, FileName, 0}, {Do::IsEnabled, SeedEdit, 1}, {Do::Escape}},
         0,
         [](StarsSettings& s) { s.useFile = 0; }},
        {"the camera list is sorted and a pick is copied at once",
         {"Cam", "Zed", "Alpha"},
         nullptr,
         {{Do::Shows, CameraList, 0, "Cam"},
          {Do::PickCamera, CameraList, 0},
          {Do::Shows, CameraList, 0, "Alpha"},
          {Do::PickCamera, CameraList, 2},
          {Do::Shows, CameraList, 0, "Zed"},
          {Do::Click, Cancel}},
         0,
         [](StarsSettings& s) { std::strcpy(s.cameraName, "Zed"); }},
        {"an unknown camera selects the first name and Enter stores it",
         {"Cam", "Zed", "Alpha"},
         [](StarsSettings& s) { std::strcpy(s.cameraName, "Nowhere"); },
         {{Do::Shows, CameraList, 0, "Alpha"}, {Do::Enter}},
         1,
         [](StarsSettings& s) { std::strcpy(s.cameraName, "Alpha"); }},
        {"camera names in the order a Win32 list gives them, and an unknown camera selects the first",
         {"Cam2", "Cam-side", "cam1", "Camera", "Cam_top"},
         [](StarsSettings& s) { std::strcpy(s.cameraName, "Nowhere"); },
         {{Do::Shows, CameraList, 0, "Cam_top"},
          {Do::PickCamera, CameraList, 1},
          {Do::Shows, CameraList, 0, "cam1"},
          {Do::PickCamera, CameraList, 2},
          {Do::Shows, CameraList, 0, "Cam2"},
          {Do::PickCamera, CameraList, 3},
          {Do::Shows, CameraList, 0, "Camera"},
          {Do::PickCamera, CameraList, 4},
          {Do::Shows, CameraList, 0, "Cam-side"},
          {Do::Enter}},
         1,
         [](StarsSettings& s) { std::strcpy(s.cameraName, "Cam-side"); }},
        {"the slider shows its frame between the range labels",
         {"Cam"},
         nullptr,
         {{Do::Shows, StartFrame, 0, "0"},
          {Do::Shows, EndFrame, 0, "100"},
          {Do::Shows, CurrentFrame, 0, "Current Frame:0"},
          {Do::Slide, Slider, 37},
          {Do::Shows, CurrentFrame, 0, "Current Frame:37"},
          {Do::Slide, Slider, 5},
          {Do::Shows, CurrentFrame, 0, "Current Frame:5"},
          {Do::CloseBox}},
         0,
         nullptr},
        {"spinner clicks step, stop at the range and OK stores them",
         {"Cam"},
         [](StarsSettings& s) {
             s.dimmest = 10;
             s.brightest = 253;
             s.starSize = 1.0f;
         },
         {{Do::Shows, DimmestEdit, 0, "10"},
          {Do::Spin, DimmestSpin, 3},
          {Do::Shows, DimmestEdit, 0, "13"},
          {Do::Spin, DimmestSpin, -1},
          {Do::Shows, DimmestEdit, 0, "12"},
          {Do::Spin, BrightestSpin, 5},
          {Do::Shows, BrightestEdit, 0, "255"},
          {Do::Spin, StarSizeSpin, 1},
          {Do::Shows, StarSizeEdit, 0, "1.1"},
          {Do::Click, Ok}},
         1,
         [](StarsSettings& s) {
             s.dimmest = 12;
             s.brightest = 255;
             s.starSize = 1.1f;
         }},
        {"typed values are kept in range and junk puts the value back",
         {"Cam"},
         nullptr,
         {{Do::Type, BrightestEdit, 0, "300"},
          {Do::Shows, BrightestEdit, 0, "255"},
          {Do::Type, CountEdit, 0, "12x"},
          {Do::Shows, CountEdit, 0, "3000"},
          {Do::Type, DurationEdit, 0, "2.25"},
          {Do::Shows, DurationEdit, 0, "2.25"},
          {Do::Click, Ok}},
         1,
         [](StarsSettings& s) {
             s.brightest = 255;
             s.duration = 2.25f;
         }},
        {"Real Time with a failing preview unchecks itself",
         {},
         nullptr,
         {{Do::Click, RealTime}, {Do::IsChecked, RealTime, 0}, {Do::Click, Cancel}},
         0,
         nullptr},
        {"controls notify the dialog as real ones do",
         {"Cam", "Alpha"},
         [](StarsSettings& s) { s.useFile = 1; },
         {{Do::Click, Logarithmic},
          {Do::Got, Logarithmic, 0, "", WM_COMMAND},
          {Do::Click, BlurOn},
          {Do::Got, BlurOn, 0, "", WM_COMMAND},
          {Do::Spin, DimmestSpin, 2},
          {Do::Got, DimmestSpin, 0, "", CC_SPINNER_CHANGE},
          {Do::Got, DimmestSpin, 0, "", CC_SPINNER_CHANGE},
          {Do::PickColour, Swatch2, 0x00112233},
          {Do::Got, Swatch2, 0, "", CC_COLOR_CHANGE},
          {Do::PickCamera, CameraList, 0},
          {Do::Got, CameraList, 1, "", WM_COMMAND},
          // A spinner's field speaks to the dialog only through its spinner.
          {Do::Type, BrightestEdit, 0, "7"},
          {Do::GotNone, BrightestEdit},
          {Do::Got, BrightestSpin, 0, "", CC_SPINNER_CHANGE},
          {Do::Type, FileName, 0, "x.stb"},
          {Do::Got, FileName, 0x0100, "", WM_COMMAND},
          {Do::Got, FileName, 0x0400, "", WM_COMMAND},
          {Do::Got, FileName, 0x0300, "", WM_COMMAND},
          {Do::Got, FileName, 0x0200, "", WM_COMMAND},
          {Do::Click, Cancel},
          {Do::Got, Cancel, 0, "", WM_COMMAND}},
         0,
         [](StarsSettings& s) { std::strcpy(s.cameraName, "Alpha"); }},
        {"a picked colour is stored by OK",
         {"Cam"},
         nullptr,
         {{Do::PickColour, Swatch2, 0x00336699}, {Do::Click, Ok}},
         1,
         [](StarsSettings& s) { s.colours[1] = 0x00336699; }},
    };
    return cases;
}

// ---------------------------------------------------------------------------------------
// Ending cases

// Every way of closing either dialog: what ShowSetup or ShowAbout answers, and the one
// WM_COMMAND that ended it (id, BN_CLICKED, from a button's window or from none).
struct EndingCase {
    const char* name;
    bool setup;  // the setup dialog, else the about box
    Step close;
    int result;
    int commandId;
    bool fromButton;
};
inline const std::vector<EndingCase>& EndingCases() {
    static const std::vector<EndingCase> cases = {
        {"about box: OK", false, {Do::Click, Ok}, 1, Ok, true},
        {"about box: Enter", false, {Do::Enter}, 1, Ok, true},
        // The about box has no Cancel button: IDCANCEL comes from no window.
        {"about box: Escape", false, {Do::Escape}, 1, Cancel, false},
        {"about box: close box", false, {Do::CloseBox}, 1, Cancel, false},
        {"setup: Enter", true, {Do::Enter}, 1, Ok, true},
        {"setup: Escape", true, {Do::Escape}, 0, Cancel, true},
        {"setup: close box", true, {Do::CloseBox}, 0, Cancel, true},
    };
    return cases;
}

// ---------------------------------------------------------------------------------------
// Running a case

inline std::string TextOf(HWND dialog, int id) {
    char text[512] = {};
    GetWindowTextA(GetDlgItem(dialog, id), text, sizeof text);
    return text;
}

// Runs the steps of one case in an open dialog: checks here, actions through `act`.
inline void Drive(HWND dialog, const std::vector<Step>& steps, const std::function<bool(HWND, const Step&)>& act) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        switch (step.what) {
        case Do::IsChecked:
            EXPECT_EQ(IsDlgButtonChecked(dialog, step.id) == BST_CHECKED, step.value == 1) << "button " << step.id;
            break;
        case Do::IsEnabled:
            EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialog, step.id)) != FALSE, step.value == 1) << "control " << step.id;
            break;
        case Do::Shows:
            EXPECT_EQ(TextOf(dialog, step.id), step.text) << "control " << step.id;
            break;
        case Do::GotNone:
            for (const Received& r : ReceivedMessages())
                EXPECT_FALSE(r.message == WM_COMMAND && LOWORD(r.wParam) == step.id)
                    << "control " << step.id << " sent notification " << HIWORD(r.wParam);
            break;
        case Do::Got: {
            auto& got = ReceivedMessages();
            const LPARAM from = reinterpret_cast<LPARAM>(GetDlgItem(dialog, step.id));
            auto it = got.begin();
            for (; it != got.end(); ++it)
                if (it->message == step.message && LOWORD(it->wParam) == step.id && HIWORD(it->wParam) == step.value &&
                    (step.message != WM_COMMAND || it->lParam == from))
                    break;
            std::string seen;
            for (const Received& r : got)
                seen += " (" + std::to_string(r.message) + ", " + std::to_string(LOWORD(r.wParam)) + ", " +
                        std::to_string(HIWORD(r.wParam)) + (r.lParam == from ? ", from it)" : ")");
            EXPECT_NE(it, got.end()) << "no message " << step.message << " from " << step.id << " code " << step.value
                                     << "; received:" << seen;
            got.erase(got.begin(), it == got.end() ? it : it + 1);
            break;
        }
        default:
            EXPECT_TRUE(act(dialog, step)) << "could not do step " << i << " on control " << step.id;
            break;
        }
    }
}

// After a dialog ended: the WM_COMMAND messages it received were exactly the ending one.
inline void CheckEnding(const EndingCase& c) {
    int commands = 0;
    for (const Received& r : ReceivedMessages()) {
        if (r.message != WM_COMMAND) continue;
        ++commands;
        EXPECT_EQ(LOWORD(r.wParam), c.commandId);
        EXPECT_EQ(HIWORD(r.wParam), BN_CLICKED);
        EXPECT_EQ(r.lParam != 0, c.fromButton);
    }
    EXPECT_EQ(commands, 1);
}

// Opening settings and scene of a case; answers the block the dialog opens with.
inline StarsSettings Prepare(ImageFilter& filter, const SetupCase& c) {
    studio::TheHost().Reset();
    for (const char* name : c.cameras) studio::TheHost().Root().AddChild(name).MakeCamera(1.2f);
    StarsSettings s{};
    EXPECT_EQ(filter.SettingsSize(), sizeof s);
    EXPECT_EQ(filter.SaveSettings(&s), 1);
    s.count = 3000;
    std::strcpy(s.cameraName, "Cam");
    if (c.before) c.before(s);
    EXPECT_EQ(filter.LoadSettings(&s), 1);
    return s;
}

// Compares the whole block after the dialog with the expected one.
inline void CheckAfter(ImageFilter& filter, const SetupCase& c, StarsSettings expected) {
    if (c.after) c.after(expected);
    StarsSettings now{};
    ASSERT_EQ(filter.SaveSettings(&now), 1);
    EXPECT_STREQ(now.cameraName, expected.cameraName);
    EXPECT_EQ(now.logScale, expected.logScale);
    EXPECT_EQ(now.useFile, expected.useFile);
    EXPECT_EQ(now.foreground, expected.foreground);
    EXPECT_EQ(now.blurOn, expected.blurOn);
    EXPECT_EQ(now.subframeOn, expected.subframeOn);
    EXPECT_EQ(now.dimmest, expected.dimmest);
    EXPECT_EQ(now.brightest, expected.brightest);
    EXPECT_EQ(now.starSize, expected.starSize);
    EXPECT_EQ(now.duration, expected.duration);
    EXPECT_EQ(now.colours[1], expected.colours[1]);
    // A camera name leaves the bytes after its terminator as the dialog found them.
    for (StarsSettings* block : {&now, &expected}) {
        const size_t used = strnlen(block->cameraName, sizeof block->cameraName);
        std::memset(block->cameraName + used, 0, sizeof block->cameraName - used);
    }
    EXPECT_EQ(std::memcmp(&now, &expected, sizeof now), 0) << "other bytes of the block changed";
}

}  // namespace dialog_cases
