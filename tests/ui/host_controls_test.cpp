// SPDX-License-Identifier: MIT
// The host's custom controls on their own: values, ranges, texts and notifications of the
// spinner, the swatch, and the two dialog helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dialog_model.h"
#include "platform/display/display.h"
#include "platform/gdi.h"
#include "studio/host/controls.h"

namespace {

// One notice as the parent window received it.
struct Heard {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int value;  // the spinner's value when the notice came
};

// Sets up a parent window holding an edit, a spinner and a swatch, and logs the notices the parent
// gets. The tests change the controls either through their interfaces, as a program does, or
// through user actions, and then compare the log.
class HostControlsTest : public ::testing::Test {
protected:
    // Static because the window procedure that fills it has no fixture to reach. It therefore
    // outlives each test, and SetUp has to empty it.
    static std::vector<Heard>& Log() {
        static std::vector<Heard> log;
        return log;
    }
    static LRESULT CALLBACK ParentProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        // The notice carries the control's interface pointer in lParam. The value is read while
        // the notice is being handled, which shows that the new value is already in place when the
        // parent hears of it.
        if (m == CC_SPINNER_CHANGE) Log().push_back({m, wp, lp, reinterpret_cast<ISpinnerControl*>(lp)->GetIntValue()});
        if (m == CC_COLOR_CHANGE) Log().push_back({m, wp, lp, 0});
        return DefWindowProcA(w, m, wp, lp);
    }
    void SetUp() override {
        InitCustomControls(nullptr);
        static const bool registered = [] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = ParentProc;
            wc.lpszClassName = "UiTestControlParent";
            return RegisterClassA(&wc) != FALSE;
        }();
        ASSERT_TRUE(registered);
        // CenterWindowCentresOverTheParentOrTheScreen works out its expected position from this
        // place and size.
        parent = CreateWindowExA(0, "UiTestControlParent", "", WS_POPUP | WS_VISIBLE, 100, 50, 400, 300, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
        edit = Child("CustEdit", 30, 40, 16);
        spinnerWindow = Child("SpinnerControl", 31, 12, 16);
        swatchWindow = Child("ColorSwatch", 32, 40, 22);
        // Each of these two handles is counted by the host and is given back in TearDown, while
        // the windows still exist.
        spinner = GetISpinner(spinnerWindow);
        swatch = GetIColorSwatch(swatchWindow);
        ASSERT_NE(spinner, nullptr);
        ASSERT_NE(swatch, nullptr);
        // Last in SetUp, so that neither an earlier test nor the set-up itself leaves an entry in
        // the log.
        Log().clear();
    }
    void TearDown() override {
        ReleaseISpinner(spinner);
        ReleaseIColorSwatch(swatch);
        DestroyWindow(parent);
    }
    // For a child window the menu argument holds the control id, the number that comes back in the
    // low word of a notice.
    HWND Child(const char* cls, int id, int w, int h) {
        HWND c = CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE, 0, 0, w, h, parent,
                                 reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
        EXPECT_NE(c, nullptr) << cls;
        return c;
    }
    // Clicks the spinner as a user would; false means that the action was refused, as it is for a
    // disabled spinner.
    bool Spin(long long clicks) {
        platform::UserInput input;
        input.value = clicks;
        return platform::PerformUserAction(spinnerWindow, "spin", input);
    }
    bool Type(const char* text) {
        platform::UserInput input;
        input.text = text;
        return platform::PerformUserAction(edit, "type", input);
    }
    std::string Shown() {
        char text[64] = {};
        GetWindowTextA(edit, text, sizeof text);
        return text;
    }

    HWND parent = nullptr;
    HWND edit = nullptr;
    HWND spinnerWindow = nullptr;
    HWND swatchWindow = nullptr;
    ISpinnerControl* spinner = nullptr;
    IColorSwatch* swatch = nullptr;
};

TEST_F(HostControlsTest, SpinnerChangesNotifyTheParentWithTheIdAndTheControl) {
    spinner->AttachEdit(edit, 0);
    spinner->SetIntRange(0, 255, 0);
    spinner->SetIntValue(10, 0);
    EXPECT_TRUE(Log().empty()) << "no notice was asked for";
    EXPECT_EQ(Shown(), "10");

    // The second argument asks for a notice: the calls above with 0 changed the value silently.
    spinner->SetIntValue(20, 1);
    spinner->SetIntValue(20, 1);  // no change, no notice
    EXPECT_TRUE(Spin(2));
    EXPECT_TRUE(Type("300"));
    EXPECT_TRUE(Spin(1));  // at the top already
    EXPECT_TRUE(Type("255"));
    // A notice comes for each change of value, not for each action. Setting 20 gives one, two
    // clicks give 21 and 22, and typing 300 gives one at the limit, 255. The repeated 20, the
    // click at the top and the typed 255 change nothing and add none.
    const std::vector<int> values = {20, 21, 22, 255};
    ASSERT_EQ(Log().size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const Heard& h = Log()[i];
        EXPECT_EQ(h.value, values[i]);
        EXPECT_EQ(h.message, CC_SPINNER_CHANGE);
        // The low word is the spinner's id from SetUp; the high word is 0 for these changes, be
        // they set, clicked or typed.
        EXPECT_EQ(h.wParam, MAKEWPARAM(31, 0));
        EXPECT_EQ(h.lParam, reinterpret_cast<LPARAM>(spinner));
    }
    EXPECT_EQ(spinner->GetIntValue(), 255);
    EXPECT_EQ(Shown(), "255");
}

TEST_F(HostControlsTest, FloatSpinnersShowTheFewestDigitsThatReadBack) {
    // A float widened to double would show its rounding error, 1.333 as 1.33299994 and so on. The
    // text must be the shortest that gives the same float again, which for 2.7182817 takes eight
    // digits.
    const std::pair<float, const char*> cases[] = {
        {1.5f, "1.5"}, {0.001f, "0.001"}, {1.333f, "1.333"}, {3.0f, "3"}, {0.1f, "0.1"}, {2.7182817f, "2.7182817"},
    };
    spinner->AttachEdit(edit, 1);
    spinner->SetFloatRange(0.001f, 3.0f, 0);
    for (auto [value, text] : cases) {
        spinner->SetFloatValue(value, 0);
        EXPECT_EQ(Shown(), text);
        EXPECT_EQ(spinner->GetFloatValue(), value);
    }
    // Below the range, so the value is raised to the lower limit and the edit's text is rewritten
    // to match.
    EXPECT_TRUE(Type("0.0004"));
    EXPECT_EQ(spinner->GetFloatValue(), 0.001f);
    EXPECT_EQ(Shown(), "0.001");
    // Seven digits written out in full, with no exponent, as a shortest form might otherwise
    // choose 1e+06.
    EXPECT_EQ(studio::SpinnerText(1000000, false), "1000000");
}

TEST_F(HostControlsTest, ADisabledSpinnerTakesItsEditAlongAndRefusesTheUser) {
    spinner->AttachEdit(edit, 0);
    spinner->SetIntRange(0, 9, 0);
    spinner->DisableSpinner();
    EXPECT_FALSE(IsWindowEnabled(spinnerWindow));
    EXPECT_FALSE(IsWindowEnabled(edit));
    EXPECT_FALSE(Spin(1));
    EXPECT_FALSE(Type("5"));
    spinner->EnableSpinner(1);
    EXPECT_TRUE(IsWindowEnabled(edit));
    EXPECT_TRUE(Spin(1));
    // One click from 0. Had the refused click or the refused 5 left a trace, the value would be
    // higher.
    EXPECT_EQ(spinner->GetIntValue(), 1);
}

TEST_F(HostControlsTest, TheSwatchKeepsItsColourShowsItAndNotifiesAPick) {
    swatch->SetSwatchColour(0x00336699, 0);
    EXPECT_EQ(swatch->GetSwatchColour(), 0x00336699u);
    EXPECT_TRUE(Log().empty());
    // The swatch is drawn only when its pending paint is delivered. The point read next is the
    // middle of the 40 × 22 control, away from its edges.
    platform::DeliverPendingPaints();
    EXPECT_EQ(platform::SurfacePixel(swatchWindow, 20, 11), 0x00336699u);

    platform::UserInput input;
    input.value = 0x00102030;
    EXPECT_TRUE(platform::PerformUserAction(swatchWindow, "pick colour", input));
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].message, CC_COLOR_CHANGE);
    EXPECT_EQ(Log()[0].wParam, MAKEWPARAM(32, 0));
    EXPECT_EQ(Log()[0].lParam, reinterpret_cast<LPARAM>(swatch));
    // After a pick the control holds the new colour itself; the parent needs to do nothing for
    // that.
    EXPECT_EQ(swatch->GetSwatchColour(), 0x00102030u);
}

TEST_F(HostControlsTest, HandlesAreCountedUntilGivenBack) {
    // SetUp holds handles already, so the test compares with the count at this point and not with
    // zero.
    const int held = studio::HeldControlHandles();
    ISpinnerControl* again = GetISpinner(spinnerWindow);
    EXPECT_EQ(again, spinner) << "the window's own object";
    EXPECT_EQ(studio::HeldControlHandles(), held + 1);
    ReleaseISpinner(again);
    EXPECT_EQ(studio::HeldControlHandles(), held);
    // Asking for the wrong kind of control gives null, so a handle is never a spinner's when the
    // window is a swatch.
    EXPECT_EQ(GetISpinner(swatchWindow), nullptr);
    EXPECT_EQ(GetIColorSwatch(edit), nullptr);
}

TEST_F(HostControlsTest, CenterWindowCentresOverTheParentOrTheScreen) {
    HWND box =
        CreateWindowExA(0, "UiTestControlParent", "", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(box, nullptr);
    RECT r{};
    CenterWindow(box, parent);
    GetWindowRect(box, &r);
    // Half the spare room on each side: left 100 + 100 = 200, top 50 + 100 = 150. The size must
    // stay as it was.
    EXPECT_EQ(r.left, 100 + (400 - 200) / 2);
    EXPECT_EQ(r.top, 50 + (300 - 100) / 2);
    EXPECT_EQ(r.right - r.left, 200);

    CenterWindow(box, nullptr);
    GetWindowRect(box, &r);
    const POINT screen = platform::CurrentDisplay().ScreenSize();
    EXPECT_EQ(r.left, (screen.x - 200) / 2);
    EXPECT_EQ(r.top, (screen.y - 100) / 2);
    DestroyWindow(box);
}

TEST_F(HostControlsTest, WhiteRect3DDrawsAOnePixelSunkenFrame) {
    HWND canvas = Child("Static", 40, 6, 4);
    HDC dc = GetDC(canvas);
    // On black, so that the white of the frame cannot be the surface's own.
    ASSERT_TRUE(platform::FillRect(dc, RECT{0, 0, 6, 4}, 0));
    // The box covers the canvas exactly and its right and bottom edges are exclusive, so the
    // frame's last column is 5 and its last row 3. Where the two colours meet, at the top right
    // and bottom left, white wins.
    WhiteRect3D(dc, Box2{0, 0, 6, 4}, 1);
    ReleaseDC(canvas, dc);
    // g grey, w white, . left black.
    const char* rows[] = {
        "gggggw",
        "g....w",
        "g....w",
        "wwwwww",
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const char c = rows[y][x];
            const COLORREF want = c == 'g' ? 0x00808080u : c == 'w' ? 0x00FFFFFFu : 0u;
            EXPECT_EQ(platform::SurfacePixel(canvas, x, y), want) << x << "," << y;
        }
}

}  // namespace
