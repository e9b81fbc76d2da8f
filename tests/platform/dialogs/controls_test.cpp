// SPDX-License-Identifier: MIT
// The standard controls as a dialog procedure and a user meet them.
#include <array>
#include <cstring>
#include <string>

#include "platform/dialog_model.h"
#include "tests/platform/dialogs/dib_fixture.h"

namespace dialogs_test {
namespace {

using platform::HeadlessDisplay;

// Check states of the radio buttons and boxes, in the order of kChecks.
constexpr std::array kChecks = {kA1, kA2, kA3, kB1, kB2, kUse, kLive, kManual};
std::array<UINT, kChecks.size()> Checks(HWND dialog) {
    std::array<UINT, kChecks.size()> states{};
    for (size_t i = 0; i < kChecks.size(); ++i) states[i] = IsDlgButtonChecked(dialog, kChecks[i]);
    return states;
}

int ClickedCount(int id) {
    int n = 0;
    for (const Heard& h : Only({WM_COMMAND}))
        if (h.wParam == MAKEWPARAM(id, BN_CLICKED)) ++n;
    return n;
}

TEST_F(DialogTest, ClicksCheckBoxesAndRadioButtonsWithinTheirGroups) {
    // A click sequence and the check states after each click; every click notifies once.
    const struct {
        int id;
        std::array<UINT, kChecks.size()> after;  // A1 A2 A3 B1 B2 Use Live Manual
    } steps[] = {
        {kA1, {1, 0, 1, 0, 1, 0, 0, 0}},  // A3 is a manual radio: the auto group leaves it alone
        {kA2, {0, 1, 1, 0, 1, 0, 0, 0}},
        {kA2, {0, 1, 1, 0, 1, 0, 0, 0}},  // clicking the checked one keeps it checked
        {kB1, {0, 1, 1, 1, 0, 0, 0, 0}},  // group B starts at B1's WS_GROUP: A untouched
        {kUse, {0, 1, 1, 1, 0, 1, 0, 0}},
        {kUse, {0, 1, 1, 1, 0, 0, 0, 0}},
        {kLive, {0, 1, 1, 1, 0, 0, 1, 0}},    // push-like: a check box all the same
        {kManual, {0, 1, 1, 1, 0, 0, 1, 0}},  // BS_CHECKBOX: only the program changes it
        {kA3, {0, 1, 1, 1, 0, 0, 1, 0}},      // manual radio: nothing changes
    };
    RunProbe([&](HWND dialog) {
        // The program's own calls first: A3 and B2 checked, the rest clear.
        CheckRadioButton(dialog, kA1, kA3, kA3);
        CheckRadioButton(dialog, kB1, kB2, kB2);
        EXPECT_EQ(Checks(dialog), (std::array<UINT, kChecks.size()>{0, 0, 1, 0, 1, 0, 0, 0}));
        Record().clear();
        int n = 0;
        for (const auto& step : steps) {
            SCOPED_TRACE("step " + std::to_string(n++) + ", control " + std::to_string(step.id));
            EXPECT_TRUE(Click(dialog, step.id));
            EXPECT_EQ(Checks(dialog), step.after);
        }
        EXPECT_EQ(ClickedCount(kA2), 2);
        EXPECT_EQ(ClickedCount(kManual), 1);
        EXPECT_EQ(Only({WM_COMMAND}).size(), std::size(steps));
        PressEscape(dialog);
    });
}

TEST_F(DialogTest, ProgramCallsSetChecksWithoutNotifying) {
    RunProbe([&](HWND dialog) {
        Record().clear();
        EXPECT_TRUE(CheckDlgButton(dialog, kManual, BST_CHECKED));
        EXPECT_TRUE(CheckDlgButton(dialog, kLive, BST_CHECKED));
        // CheckRadioButton unchecks the others of the range whatever their kind and group.
        EXPECT_TRUE(CheckRadioButton(dialog, kA1, kB2, kB1));
        EXPECT_EQ(Checks(dialog), (std::array<UINT, kChecks.size()>{0, 0, 0, 1, 0, 0, 1, 1}));
        EXPECT_EQ(SendDlgItemMessageA(dialog, kLive, BM_GETCHECK, 0, 0), BST_CHECKED);
        // A push button and a group box have no check state; a missing control answers 0.
        CheckDlgButton(dialog, platform::IdOk, BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(dialog, platform::IdOk), 0u);
        EXPECT_EQ(IsDlgButtonChecked(dialog, 4242), 0u);
        EXPECT_FALSE(CheckDlgButton(dialog, 4242, BST_CHECKED));
        EXPECT_TRUE(Only({WM_COMMAND}).empty());
        PressEscape(dialog);
    });
}

TEST_F(DialogTest, DisabledControlsIgnoreTheUserUntilEnabled) {
    RunProbe([&](HWND dialog) {
        Record().clear();
        HWND apply = GetDlgItem(dialog, kApply);
        EXPECT_FALSE(Click(dialog, kApply));
        EXPECT_TRUE(Only({WM_COMMAND}).empty());
        // EnableWindow answers whether the window was disabled before.
        EXPECT_TRUE(EnableWindow(apply, TRUE));
        EXPECT_FALSE(EnableWindow(apply, TRUE));
        EXPECT_TRUE(Click(dialog, kApply));
        EXPECT_EQ(ClickedCount(kApply), 1);
        EXPECT_FALSE(EnableWindow(GetDlgItem(dialog, kEdit), FALSE));
        EXPECT_FALSE(TypeText(dialog, kEdit, "refused"));
        char text[16];
        EXPECT_EQ(GetDlgItemTextA(dialog, kEdit, text, sizeof text), 0u);
        // A label (the first control without an id) has nothing to click; a missing control
        // nothing at all.
        EXPECT_FALSE(Click(dialog, -1));
        EXPECT_FALSE(Click(dialog, 4242));
        PressEscape(dialog);
    });
}

TEST_F(DialogTest, TrackbarKeepsItsPositionInsideItsRange) {
    const struct {
        const char* name;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        int min, max, pos;  // after the message
    } steps[] = {
        {"Win32's defaults", 0, 0, 0, 0, 100, 0},
        {"position inside", TBM_SETPOS, TRUE, 40, 0, 100, 40},
        {"position above", TBM_SETPOS, TRUE, 500, 0, 100, 100},
        {"position below", TBM_SETPOS, FALSE, -5, 0, 100, 0},
        {"range with the position inside", TBM_SETRANGE, TRUE, MAKELONG(0, 100), 0, 100, 0},
        {"range that starts past the position", TBM_SETRANGE, TRUE, MAKELONG(10, 20), 10, 20, 10},
        {"range ends are signed 16-bit", TBM_SETRANGE, TRUE, MAKELONG(-30, 60), -30, 60, 10},
        {"range that ends before the position", TBM_SETRANGE, FALSE, MAKELONG(-30, -20), -30, -20, -20},
    };
    RunProbe([&](HWND dialog) {
        HWND slider = GetDlgItem(dialog, kSlider);
        for (const auto& s : steps) {
            SCOPED_TRACE(s.name);
            if (s.message != 0) SendMessageA(slider, s.message, s.wParam, s.lParam);
            EXPECT_EQ(SendMessageA(slider, TBM_GETRANGEMIN, 0, 0), s.min);
            EXPECT_EQ(SendMessageA(slider, TBM_GETRANGEMAX, 0, 0), s.max);
            EXPECT_EQ(SendMessageA(slider, TBM_GETPOS, 0, 0), s.pos);
        }
        // A user's drag is clamped the same way and reported at the clamped place.
        SendMessageA(slider, TBM_SETRANGE, TRUE, MAKELONG(0, 100));
        Record().clear();
        EXPECT_TRUE(DragTrackbar(dialog, kSlider, 250));
        EXPECT_EQ(SendMessageA(slider, TBM_GETPOS, 0, 0), 100);
        const std::vector<Heard> scrolls = Only({WM_HSCROLL});
        ASSERT_EQ(scrolls.size(), 3u);
        EXPECT_EQ(scrolls[0].wParam, MAKEWPARAM(TB_THUMBTRACK, 100));
        EXPECT_EQ(scrolls[2].wParam, MAKEWPARAM(TB_ENDTRACK, 0));
        PressEscape(dialog);
    });
}

TEST_F(DialogTest, DialogItemTextIsCutAsWin32CutsIt) {
    const std::string text = "0123456789";
    const struct {
        int bufferMax;
        UINT answer;
        const char* got;  // null: the buffer is left as it was
    } cases[] = {
        {64, 10, "0123456789"}, {11, 10, "0123456789"}, {10, 9, "012345678"}, {2, 1, "0"}, {1, 0, ""},
        {0, 0, nullptr},        {-3, 0, nullptr},
    };
    RunProbe([&](HWND dialog) {
        ASSERT_TRUE(SetDlgItemTextA(dialog, kEdit, text.c_str()));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.bufferMax);
            char buffer[64];
            std::memset(buffer, '#', sizeof buffer);
            EXPECT_EQ(GetDlgItemTextA(dialog, kEdit, buffer, c.bufferMax), c.answer);
            if (c.got != nullptr) {
                EXPECT_STREQ(buffer, c.got);
            } else {
                EXPECT_EQ(buffer[0], '#');
            }
            if (c.bufferMax >= 0 && c.bufferMax < 64) {
                EXPECT_EQ(buffer[c.bufferMax], '#') << "written past the buffer";
            }
        }
        // No such control: an empty text.
        char buffer[8] = "xxxxxxx";
        EXPECT_EQ(GetDlgItemTextA(dialog, 4242, buffer, sizeof buffer), 0u);
        EXPECT_STREQ(buffer, "");
        EXPECT_FALSE(SetDlgItemTextA(dialog, 4242, "x"));
        PressEscape(dialog);
    });
}

TEST_F(DialogTest, AProgramSettingAnEditsTextIsAChangeToo) {
    RunProbe([&](HWND dialog) {
        Record().clear();
        SetDlgItemTextA(dialog, kEdit, "typed by the program");
        const std::vector<Heard> commands = Only({WM_COMMAND});
        ASSERT_EQ(commands.size(), 2u);
        EXPECT_EQ(commands[0].wParam, MAKEWPARAM(kEdit, platform::EnUpdate));
        EXPECT_EQ(commands[1].wParam, MAKEWPARAM(kEdit, platform::EnChange));
        EXPECT_TRUE(TypeText(dialog, kEdit, "typed by a person"));
        char text[32];
        EXPECT_EQ(GetDlgItemTextA(dialog, kEdit, text, sizeof text), 17u);
        EXPECT_STREQ(text, "typed by a person");
        PressEscape(dialog);
    });
}

TEST_F(DialogTest, StaticPictureShowsItsBitmapInsideASunkenEdge) {
    RunProbe([&](HWND dialog) {
        HWND picture = platform::FindWindowObject(dialog)->children[13]->handle;
        ASSERT_FALSE(platform::StaticPicture(picture).empty());
        Pixels expected;
        const int w = kPictureWidth + 2, h = kPictureHeight + 2;
        for (int x = 0; x < w; ++x) {
            expected[{x, 0}] = 0x808080;
            expected[{x, h - 1}] = 0xFFFFFF;
        }
        for (int y = 0; y < h; ++y) {
            expected[{0, y}] = 0x808080;
            expected[{w - 1, y}] = 0xFFFFFF;
        }
        expected[{0, h - 1}] = 0xFFFFFF;
        // Top row of the picture is the DIB's last stored row.
        for (int row = 0; row < kPictureHeight; ++row)
            for (int x = 0; x < kPictureWidth; ++x) expected[{1 + x, kPictureHeight - row}] = Shade(x, row);
        EXPECT_TRUE(SurfaceIs(picture, expected));
        PressEscape(dialog);
    });
}

TEST_F(DialogTest, PaintsAreDeliveredBeforeTheDriverAndAfterEachAction) {
    PaneColour() = 0x00C0FFEE & 0xFFFFFF;
    RunProbe([&](HWND dialog) {
        HWND pane = GetDlgItem(dialog, kPane);
        // Shown: painted once before the driver got the dialog.
        EXPECT_EQ(PanePaints(), 1);
        EXPECT_EQ(platform::SurfacePixel(pane, 0, 0), PaneColour());
        EXPECT_FALSE(platform::NeedsPaint(pane));
        // A program invalidates; the pane waits until the next action ends.
        PaneColour() = 0x0000FF;
        InvalidateRect(pane, nullptr, TRUE);
        EXPECT_TRUE(platform::NeedsPaint(pane));
        EXPECT_EQ(PanePaints(), 1);
        Click(dialog, kUse);
        EXPECT_EQ(PanePaints(), 2);
        EXPECT_EQ(platform::SurfacePixel(pane, 29, 25), 0x0000FFu);
        // Grown with MoveWindow: the surface follows, the new part is painted on the next paint.
        MoveWindow(pane, 75, 133, 40, 30, TRUE);
        SendToControl(dialog, kPane, WM_USER, 0, 0);
        EXPECT_EQ(PanePaints(), 3);
        const platform::Surface* surface = platform::WindowSurface(pane);
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ((std::array{surface->width, surface->height}), (std::array{40, 30}));
        EXPECT_EQ(platform::SurfacePixel(pane, 39, 29), 0x0000FFu);
        // Hidden windows are not painted.
        platform::FindWindowObject(pane)->style &= ~static_cast<DWORD>(WS_VISIBLE);
        InvalidateRect(pane, nullptr, TRUE);
        EXPECT_EQ(platform::DeliverPendingPaints(), 0);
        EXPECT_TRUE(platform::NeedsPaint(pane));
        PressEscape(dialog);
    });
}

}  // namespace
}  // namespace dialogs_test
