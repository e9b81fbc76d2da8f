// SPDX-License-Identifier: MIT
// Dialogs built from templates and run modally on the headless display.
#include <array>
#include <string>

#include "platform/dialog_model.h"
#include "tests/platform/dialogs/dib_fixture.h"

namespace dialogs_test {
namespace {

using platform::FindWindowObject;
using platform::HeadlessDisplay;

TEST(DialogUnits, ConvertWithTheBaseUnitsOfTheEightPointFont) {
    // 6 x 13 pixel base units; a unit is a quarter of 6 across and an eighth of 13 down,
    // rounded half away from zero.
    const struct {
        int units, x, y;
    } cases[] = {
        {0, 0, 0},   {1, 2, 2},    {2, 3, 3},       {3, 5, 5},    {4, 6, 7},
        {8, 12, 13}, {44, 66, 72}, {215, 323, 349}, {-1, -2, -2}, {-3, -5, -5},
    };
    // Worked rows: 215 units give 215 * 6 / 4 = 322.5, so 323 across, and 215 * 13 / 8 = 349.375,
    // so 349 down. The negative rows tell rounding away from zero from plain rounding up: -3 units
    // are -4.5 pixels across and must give -5, not -4.
    for (const auto& c : cases) {
        EXPECT_EQ(platform::DialogUnitsToPixelsX(c.units), c.x) << c.units;
        EXPECT_EQ(platform::DialogUnitsToPixelsY(c.units), c.y) << c.units;
    }
}

// Compares the live child windows with a table by index, so the order of the rows is part of the
// check. All expectations about the dialog run inside the driver, while the dialog still exists.
TEST_F(DialogTest, ControlsAreMadeInTemplateOrderWithTheirClassesTextsAndPixelPositions) {
    struct Expected {
        const char* className;
        int id;
        const char* text;
        std::array<int, 4> rect;  // x, y, width, height in the dialog's client pixels
        // False for Apply alone, which the template creates disabled.
        bool enabled;
    };
    // The rectangles are the template's dialog units after conversion. A control added to the
    // template needs a row at the same place here, and it changes the child count expected at
    // WM_DESTROY in the next test.
    const Expected expected[] = {
        {"Static", -1, "Label:", {6, 7, 45, 13}, true},
        {"Edit", kEdit, "", {60, 7, 90, 20}, true},
        {"Button", kUse, "Use", {6, 33, 45, 16}, true},
        {"Button", kLive, "Live", {60, 33, 60, 23}, true},
        {"Button", kManual, "Manual", {135, 33, 60, 16}, true},
        {"Button", kA1, "A1", {6, 59, 30, 16}, true},
        {"Button", kA2, "A2", {45, 59, 30, 16}, true},
        {"Button", kA3, "A3", {84, 59, 30, 16}, true},
        {"Button", kB1, "B1", {6, 81, 30, 16}, true},
        {"Button", kB2, "B2", {45, 81, 30, 16}, true},
        {"Button", -1, "Frame", {150, 49, 135, 65}, true},
        {"ComboBox", kCombo, "", {150, 124, 120, 65}, true},
        {"msctls_trackbar32", kSlider, "Slider1", {6, 107, 135, 20}, true},
        // The picture takes the bitmap's size plus its sunken edge.
        {"Static", -1, "#300", {6, 130, kPictureWidth + 2, kPictureHeight + 2}, true},
        {"TestPane", kPane, "", {75, 133, 30, 26}, true},
        {"Button", kApply, "Apply", {6, 163, 60, 23}, false},
        {"Button", platform::IdOk, "OK", {150, 163, 60, 23}, true},
        {"Button", platform::IdCancel, "Cancel", {225, 163, 60, 23}, true},
    };
    // A popup without a border, so its client corner is its window corner, 100, 50, and the
    // dialog's expected screen position can be worked out from that.
    HWND owner = CreateWindowExA(0, "TestPane", "owner", WS_POPUP | WS_VISIBLE, 100, 50, 400, 300, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    // Set by the driver. Without it, a dialog that opened but never reached the driver would skip
    // the checks inside unnoticed.
    bool inspected = false;
    const INT_PTR result = RunProbe(
        [&](HWND dialog) {
            inspected = true;
            EXPECT_EQ(GetParent(dialog), owner);
            char caption[32];
            GetWindowTextA(dialog, caption, sizeof caption);
            EXPECT_STREQ(caption, "Probe Controls");
            RECT r{};
            // 10 units across are 15 pixels and 20 down are 32.5, rounded to 33, which puts the
            // corner at 115, 83. The size is 200 * 6 / 4 = 300 by 120 * 13 / 8 = 195, hence the
            // far corner 415, 278.
            ASSERT_TRUE(GetWindowRect(dialog, &r));
            // Template position 10, 20 units from the owner's corner; 200 x 120 units.
            EXPECT_EQ((std::array{r.left, r.top, r.right, r.bottom}), (std::array<LONG, 4>{115, 83, 415, 278}));
            EXPECT_EQ(platform::DialogOf(dialog)->fontName, "MS Sans Serif");
            const auto& children = FindWindowObject(dialog)->children;
            // Must stop the lambda on a mismatch, since the loop below indexes children by the
            // table's size. The assertion leaves only the lambda, so Enter is then not pressed and
            // the result check after the run fails too.
            ASSERT_EQ(children.size(), std::size(expected));
            for (size_t i = 0; i < std::size(expected); ++i) {
                const platform::Window& got = *children[i];
                const Expected& want = expected[i];
                SCOPED_TRACE(std::string("control ") + std::to_string(i) + " " + want.text);
                EXPECT_EQ(got.className, want.className);
                EXPECT_EQ(got.id, want.id);
                EXPECT_EQ(got.text, want.text);
                EXPECT_EQ((std::array{got.x, got.y, got.width, got.height}), want.rect);
                EXPECT_EQ(got.enabled, want.enabled);
                EXPECT_EQ(GetParent(got.handle), dialog);
                RECT client{}, screen{};
                GetClientRect(got.handle, &client);
                GetWindowRect(got.handle, &screen);
                // The client area is expected to be the full window size, even for the edit field
                // and the picture with its sunken edge: no border is taken off.
                EXPECT_EQ((std::array{client.right, client.bottom}), (std::array{want.rect[2], want.rect[3]}));
                EXPECT_EQ((std::array{screen.left, screen.top}),
                          (std::array<LONG, 2>{115 + want.rect[0], 83 + want.rect[1]}));
            }
            // Enter stands for the default button, which is where the IdOk result below comes
            // from.
            PressEnter(dialog);
        },
        kProbeDialog, owner);
    EXPECT_TRUE(inspected);
    EXPECT_EQ(result, platform::IdOk);
    // The test made the owner itself. Ending an owned dialog does not destroy its owner.
    DestroyWindow(owner);
}

TEST_F(DialogTest, ProcedureHearsInitFirstAndDestroyLastWithEveryChildGoneAfterwards) {
    HWND seenDialog = nullptr;
    int focusProposed = 0;
    // Starts at -1 so that a WM_DESTROY that never arrived can be told from one that arrived with
    // no children left.
    int childrenAtDestroy = -1;
    Behaviour().extra = [&](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_DESTROY) childrenAtDestroy = static_cast<int>(FindWindowObject(dialog)->children.size());
        return 0;
    };
    const INT_PTR result = RunProbe([&](HWND dialog) {
        seenDialog = dialog;
        // The first message is WM_INITDIALOG, whose wParam is the control proposed for the focus.
        // The handle has to be turned into an id here, because the control is gone once RunProbe
        // returns.
        focusProposed = GetDlgCtrlID(reinterpret_cast<HWND>(Record().front().wParam));
        // 77 is no button's id, so getting it back shows that EndDialog's value is passed through
        // unchanged.
        EndDialog(dialog, 77);
    });
    EXPECT_EQ(result, 77);
    ASSERT_GE(Record().size(), 2u);
    EXPECT_EQ(Record().front().message, static_cast<UINT>(WM_INITDIALOG));
    // WM_INITDIALOG carries the last argument of DialogBoxParam in lParam.
    EXPECT_EQ(Record().front().lParam, 0x5eed);
    // The first control with WS_TABSTOP: the edit field (the label before it has none).
    EXPECT_EQ(focusProposed, kEdit);
    EXPECT_EQ(Record().back().message, static_cast<UINT>(WM_DESTROY));
    // The procedure still sees its controls at WM_DESTROY; afterwards nothing of the dialog is left.
    EXPECT_EQ(childrenAtDestroy, 18);
    EXPECT_EQ(FindWindowObject(seenDialog), nullptr);
}

TEST_F(DialogTest, UserActionsReachTheProcedureAsTheRealControlsSendThem) {
    // Filled in the driver, because GetDlgItem needs the living dialog. After the run the handles
    // serve only as values to compare with the recorded lParams.
    std::array<HWND, 5> h{};
    RunProbe([&](HWND dialog) {
        h = {GetDlgItem(dialog, kUse), GetDlgItem(dialog, kEdit), GetDlgItem(dialog, kCombo),
             GetDlgItem(dialog, kSlider), GetDlgItem(dialog, platform::IdOk)};
        // Drops what was recorded while the dialog was opening, so that the list below starts with
        // the first click.
        Record().clear();
        EXPECT_TRUE(Click(dialog, kUse));
        // The whole string counts as one edit: one update and one change between gaining and
        // losing the focus, not a pair for each character.
        EXPECT_TRUE(TypeText(dialog, kEdit, "stars.dat"));
        EXPECT_TRUE(PickComboItem(dialog, kCombo, 2));
        EXPECT_TRUE(PickComboItem(dialog, kCombo, 2));  // no change: no notification
        SendDlgItemMessageA(dialog, kSlider, TBM_SETRANGE, TRUE, MAKELONG(0, 100));
        EXPECT_TRUE(DragTrackbar(dialog, kSlider, 42));
        EXPECT_TRUE(PressEnter(dialog));
    });
    // WM_COMMAND from a control and WM_HSCROLL from a trackbar both name the sender by its window
    // handle in lParam.
    auto param = [](HWND w) { return reinterpret_cast<LPARAM>(w); };
    const std::vector<Heard> expected = {
        {WM_COMMAND, MAKEWPARAM(kUse, BN_CLICKED), param(h[0])},
        {WM_COMMAND, MAKEWPARAM(kEdit, platform::EnSetFocus), param(h[1])},
        {WM_COMMAND, MAKEWPARAM(kEdit, platform::EnUpdate), param(h[1])},
        {WM_COMMAND, MAKEWPARAM(kEdit, platform::EnChange), param(h[1])},
        {WM_COMMAND, MAKEWPARAM(kEdit, platform::EnKillFocus), param(h[1])},
        {WM_COMMAND, MAKEWPARAM(kCombo, CBN_SELCHANGE), param(h[2])},
        {WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 42), param(h[3])},
        {WM_HSCROLL, MAKEWPARAM(platform::TbThumbPosition, 42), param(h[3])},
        {WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), param(h[3])},
        {WM_COMMAND, MAKEWPARAM(platform::IdOk, BN_CLICKED), param(h[4])},
    };
    // Both message kinds are filtered in a single call, so their order relative to each other is
    // checked as well. Other messages, such as paints, do not disturb the comparison.
    EXPECT_EQ(Only({WM_COMMAND, WM_HSCROLL}), expected);
}

TEST_F(DialogTest, EveryWayOfClosingEndsTheLoopWithTheProcedureResult) {
    const struct {
        const char* name;
        std::function<bool(HWND)> act;  // empty: no driver at all
        INT_PTR result;
        std::vector<UINT> heard;  // WM_CLOSE and WM_COMMAND ids, in order
    } cases[] = {
        {"Escape", [](HWND d) { return PressEscape(d); }, platform::IdCancel, {platform::IdCancel}},
        {"close box", [](HWND d) { return CloseBox(d); }, platform::IdCancel, {WM_CLOSE, platform::IdCancel}},
        {"Enter", [](HWND d) { return PressEnter(d); }, platform::IdOk, {platform::IdOk}},
        {"Cancel button",
         [](HWND d) { return Click(d, platform::IdCancel); },
         platform::IdCancel,
         {platform::IdCancel}},
        {"no driver", nullptr, platform::IdCancel, {platform::IdCancel}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Record().clear();
        HeadlessDisplay::Driver driver;
        // For "no driver" the function stays empty and the loop has to close the dialog by itself.
        // Capturing c by reference is fine because RunProbe returns within the same iteration.
        if (c.act) driver = [&](HWND dialog) { EXPECT_TRUE(c.act(dialog)); };
        EXPECT_EQ(RunProbe(driver), c.result);
        std::vector<UINT> heard;
        // Folds both kinds into one list: WM_CLOSE stands for itself, a command is reduced to its
        // control id. The close box therefore reads as WM_CLOSE followed by IdCancel, the close
        // being turned into a Cancel command.
        for (const Heard& m : Only({WM_CLOSE, WM_COMMAND}))
            heard.push_back(m.message == WM_CLOSE ? WM_CLOSE : LOWORD(m.wParam));
        EXPECT_EQ(heard, c.heard);
        // Even without a driver the procedure ends the dialog itself when it gets the Cancel
        // command, so no end counts as forced.
        EXPECT_EQ(HeadlessDisplay::Default().ForcedEnds(), 0);
    }
}

TEST_F(DialogTest, ADialogThatRefusesToEndIsEndedWithCancelAndCounted) {
    // A procedure that handles IDCANCEL without ending: nothing but the loop's rule ends it.
    Behaviour().extra = [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR { return message == WM_COMMAND ? 1 : 0; };
    bool driven = false;
    // The driver returns without closing anything. The loop then sends Cancel, the nonzero answer
    // from extra keeps the procedure from ending the dialog, and the loop ends it with IdCancel.
    EXPECT_EQ(RunProbe([&](HWND) { driven = true; }), platform::IdCancel);
    EXPECT_TRUE(driven);
    EXPECT_EQ(HeadlessDisplay::Default().ForcedEnds(), 1);
    EXPECT_EQ(Only({WM_COMMAND}).size(), 1u);  // the Escape the loop pressed
}

TEST_F(DialogTest, EndingDuringInitSkipsTheLoop) {
    Behaviour().extra = [](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) EndDialog(dialog, 9);
        return 0;
    };
    bool driven = false;
    // The value given to EndDialog during WM_INITDIALOG is still the result, although the loop and
    // the driver never ran.
    EXPECT_EQ(RunProbe([&](HWND) { driven = true; }), 9);
    EXPECT_FALSE(driven);
    EXPECT_EQ(PanePaints(), 0);  // never shown
    EXPECT_EQ(Record().back().message, static_cast<UINT>(WM_DESTROY));
}

TEST_F(DialogTest, TheOwnerTakesNoInputWhileTheDialogRuns) {
    HWND owner =
        CreateWindowExA(0, "TestPane", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // Starts as true, so the check below also fails if the driver is not called.
    bool ownerEnabledDuring = true;
    RunProbe(
        [&](HWND dialog) {
            ownerEnabledDuring = IsWindowEnabled(owner) != FALSE;
            PressEscape(dialog);
        },
        kProbeDialog, owner);
    EXPECT_FALSE(ownerEnabledDuring);
    // The owner must accept input again once the modal call has returned.
    EXPECT_TRUE(IsWindowEnabled(owner));
    DestroyWindow(owner);
}

TEST_F(DialogTest, MissingTemplateOrUnknownClassFailsWithoutCallingTheProcedure) {
    const struct {
        const char* name;
        HINSTANCE instance;
        LPCSTR templateName;
        DWORD error;
    } cases[] = {
        {"no such template", ProbeInstance(), MAKEINTRESOURCEA(999), ERROR_RESOURCE_NAME_NOT_FOUND},
        {"a control of no registered class", ProbeInstance(), MAKEINTRESOURCEA(kUnknownClassDialog), 1407},
        {"a named template", ProbeInstance(), "PROBE", ERROR_RESOURCE_NAME_NOT_FOUND},
        {"an instance that is not loaded", reinterpret_cast<HINSTANCE>(0x1234), MAKEINTRESOURCEA(kProbeDialog),
         ERROR_INVALID_HANDLE},
    };
    bool driven = false;
    // Set directly because this test calls DialogBoxParamA itself, with instances and templates of
    // its own choosing. One driver serves all the cases, as none of them may reach it.
    HeadlessDisplay::Default().SetDriver([&](HWND) { driven = true; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Record().clear();
        EXPECT_EQ(DialogBoxParamA(c.instance, c.templateName, nullptr, RecordingDialogProc, 0), -1);
        // Read straight after the failed call, before another API call can replace the thread's
        // last error.
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_TRUE(Record().empty());
        // A failure must leave no window behind, neither the dialog nor a control created before
        // the unknown class was met.
        EXPECT_EQ(platform::LiveWindowCount(), baseline_);
    }
    EXPECT_FALSE(driven);
}

TEST_F(DialogTest, NestedDialogsRunNestedLoopsAndDisableTheOuterOne) {
    std::vector<std::string> driven;
    INT_PTR inner = 0;
    // The same driver is entered twice, the second time from within the first. The caption is
    // stored before the branch, so a size of 1 means the outer dialog and 2 the inner one.
    RunProbe([&](HWND dialog) {
        char caption[32];
        GetWindowTextA(dialog, caption, sizeof caption);
        driven.push_back(caption);
        if (driven.size() == 1) {
            // Blocks until the inner dialog has ended, and the else branch runs during this call.
            // The click after it succeeds only because the outer dialog has been enabled again.
            inner = DialogBoxParamA(ProbeInstance(), MAKEINTRESOURCEA(kOkOnlyDialog), dialog, RecordingDialogProc, 0);
            EXPECT_TRUE(Click(dialog, platform::IdOk));
        } else {
            // The outer dialog is the inner one's owner: out of reach until the inner one ends.
            EXPECT_FALSE(Click(GetParent(dialog), kUse));
            EXPECT_TRUE(PressEscape(dialog));
        }
    });
    EXPECT_EQ(driven, (std::vector<std::string>{"Probe Controls", "OK Only"}));
    // Escape ended only the inner dialog; the outer one went on and was closed by its own OK
    // button.
    EXPECT_EQ(inner, platform::IdCancel);
}

}  // namespace
}  // namespace dialogs_test
