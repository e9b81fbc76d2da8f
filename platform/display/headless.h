// SPDX-License-Identifier: MIT
// The headless display: no screen. Each modal loop hands its dialog to a driver, a function
// that acts as the person at the keyboard would, through the helpers below; every helper makes
// the controls send what real ones send when worked by hand. Tests set the driver.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialog_model.h"
#include "platform/display/display.h"

namespace platform {

class HeadlessDisplay : public Display {
public:
    // Called once per modal loop with the dialog, after its first paint. It should end the
    // dialog (pressing a button, Escape, the close box); when it returns without doing so the
    // loop presses Escape, and if even that does not end the dialog it is ended with IDCANCEL
    // and counted in ForcedEnds.
    using Driver = std::function<void(HWND dialog)>;

    struct Message {
        std::string title;
        std::string text;
    };

    // The display every process starts with.
    static HeadlessDisplay& Default();

    // An empty driver (the default) leaves every dialog to the Escape rule above.
    void SetDriver(Driver driver);

    void RunModal(HWND dialog) override;
    void Invalidate(HWND window) override;
    // Kept for the tests to read; nobody has to press anything.
    void ShowMessage(std::string_view title, std::string_view text) override;

    const std::vector<Message>& Messages() const { return messages_; }
    int ForcedEnds() const { return forcedEnds_; }
    // Forgets the driver, the messages and the count, for the next test.
    void Reset();

private:
    Driver driver_;
    std::vector<Message> messages_;
    int forcedEnds_ = 0;
};

// What a driver can do. Each finds control id among the dialog's children, acts, then delivers
// the paints the action caused, and answers false (sending nothing) when there is no such
// control, it is disabled or hidden, or it cannot do that.

// A click on a button: push buttons notify; auto check boxes toggle, auto radio buttons check
// themselves and uncheck the rest of their group, then notify (BN_CLICKED).
bool Click(HWND dialog, int id);
// Focus into an edit, its text replaced by text, then focus away: EN_SETFOCUS, EN_CHANGE,
// EN_KILLFOCUS. Works for any class with a "type" action.
bool TypeText(HWND dialog, int id, std::string_view text);
// Picks entry index of a combo box's list: CBN_SELCHANGE when the selection changes.
bool PickComboItem(HWND dialog, int id, int index);
// Drags a trackbar's thumb to pos (clamped into the range) and lets go: three WM_HSCROLL,
// TB_THUMBTRACK and TB_THUMBPOSITION (4) with the position in the high word, then TB_ENDTRACK.
bool DragTrackbar(HWND dialog, int id, int pos);
// Escape: WM_COMMAND (IDCANCEL, BN_CLICKED) to the dialog, lParam the Cancel button or null.
bool PressEscape(HWND dialog);
// The caption's close box: WM_CLOSE to the dialog; a procedure that leaves it to the default
// gets the same WM_COMMAND as Escape.
bool CloseBox(HWND dialog);
// Enter: the default push button's click (see DefaultPushButton); IDOK when there is none.
bool PressEnter(HWND dialog);
// Any action a control's class registered (RegisterUserAction).
bool Act(HWND dialog, int id, std::string_view action, const UserInput& input);
// A message straight to a control, for classes without actions yet; 0 when there is no such
// control. Paints are delivered afterwards.
LRESULT SendToControl(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform
