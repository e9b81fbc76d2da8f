// SPDX-License-Identifier: MIT
// The shared dialog cases on our own window layer: the headless display's user actions do
// each step. The same table runs against real Win32 controls in the Windows build.
#include "tests/dialog_cases/setup_cases.h"
#include "ui_fixture.h"

namespace ui_test {
namespace {

using dialog_cases::Do;

// Turns one step of the shared table into one user action on the display and answers what that
// action answered. Drive takes it as a parameter, which is what keeps the table itself free of
// this window layer.
bool Perform(HWND dialog, const dialog_cases::Step& step) {
    // Only the spin and colour steps use this, as they go through the general Act call; the other
    // actions have functions of their own that take plain arguments.
    platform::UserInput input;
    input.value = step.value;
    switch (step.what) {
    case Do::Click:
        return platform::Click(dialog, step.id);
    case Do::PickCamera:
        return platform::PickComboItem(dialog, step.id, static_cast<int>(step.value));
    case Do::Slide:
        return platform::DragTrackbar(dialog, step.id, static_cast<int>(step.value));
    case Do::Spin:
        return platform::Act(dialog, step.id, "spin", input);
    case Do::Type:
        return platform::TypeText(dialog, step.id, step.text);
    case Do::PickColour:
        return platform::Act(dialog, step.id, "pick colour", input);
    case Do::Enter:
        return platform::PressEnter(dialog);
    case Do::Escape:
        return platform::PressEscape(dialog);
    case Do::CloseBox:
        return platform::CloseBox(dialog);
    default:
        // A step kind without a case here answers false, so it can't pass as an action that was
        // done.
        return false;
    }
}

// Records what the module's dialog procedure receives, then hands it on.
DLGPROC moduleProcedure = nullptr;
// A dialog procedure is a plain function with no room for state, so the procedure it stands in for
// is kept in moduleProcedure. The result is handed back unchanged, so the dialog behaves as it
// would without the recording.
INT_PTR CALLBACK Recorder(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (dialog_cases::Recorded(message)) dialog_cases::ReceivedMessages().push_back({message, wParam, lParam});
    return moduleProcedure(dialog, message, wParam, lParam);
}
// Puts Recorder in front of the dialog's procedure. It has to run before the steps are driven:
// messages that came earlier are not in the log, and the log starts empty for each case.
void Record(HWND dialog) {
    dialog_cases::ReceivedMessages().clear();
    platform::DialogState* state = platform::DialogOf(dialog);
    ASSERT_NE(state, nullptr);
    // Saved before it is replaced. Calling Record twice on one dialog would save Recorder itself
    // here, and it would then call itself without end.
    moduleProcedure = state->procedure;
    state->procedure = Recorder;
}

using SharedDialogCases = UiTest;

TEST_F(SharedDialogCases, SetupDialog) {
    for (const auto& c : dialog_cases::SetupCases()) {
        SCOPED_TRACE(c.name);
        // Taken before the dialog runs, so that CheckAfter can compare the settings afterwards
        // with those it opened with.
        const StarsSettings opened = dialog_cases::Prepare(filter, c);
        const int result = RunSetup([&](HWND dialog) {
            Record(dialog);
            dialog_cases::Drive(dialog, c.steps, Perform);
        });
        EXPECT_EQ(result, c.result);
        dialog_cases::CheckAfter(filter, c, opened);
    }
}

TEST_F(SharedDialogCases, Endings) {
    for (const auto& c : dialog_cases::EndingCases()) {
        SCOPED_TRACE(c.name);
        platform::HeadlessDisplay::Default().Reset();
        platform::HeadlessDisplay::Default().SetDriver([&](HWND dialog) {
            Record(dialog);
            dialog_cases::Drive(dialog, {c.close}, Perform);
        });
        // The table covers both boxes; the case says which one to open and what answer its ending
        // must give.
        EXPECT_EQ(c.setup ? filter.ShowSetup(nullptr) : filter.ShowAbout(nullptr), c.result);
        EXPECT_EQ(platform::HeadlessDisplay::Default().ForcedEnds(), 0);
        EXPECT_EQ(platform::LiveWindowCount(), liveWindows);
        dialog_cases::CheckEnding(c);
    }
}

}  // namespace
}  // namespace ui_test
