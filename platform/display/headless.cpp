// SPDX-License-Identifier: MIT
// The headless display and the driver's helpers.
#include "platform/display/headless.h"

#include "platform/gdi.h"

namespace platform {
namespace {

bool Ended(HWND dialog) {
    const DialogState* state = DialogOf(dialog);
    return state == nullptr || state->ended;
}

// Whether a person could reach the window now: it and its parents up to the top-level window
// enabled and shown. A dialog under a nested one is disabled, as its owner.
bool Reachable(HWND window) {
    for (const Window* w = FindWindowObject(window); w != nullptr; w = w->parent) {
        if (!w->enabled || (w->style & WS_VISIBLE) == 0) return false;
        if ((w->style & WS_CHILD) == 0) return true;
    }
    return false;
}

HWND Control(HWND dialog, int id) {
    const Window* w = FindWindowObject(dialog);
    if (w == nullptr) return nullptr;
    for (const Window* child : w->children)
        if (child->id == id) return child->handle;
    return nullptr;
}

bool ActAndPaint(HWND dialog, int id, std::string_view action, const UserInput& input) {
    HWND control = Control(dialog, id);
    if (control == nullptr) return false;
    const bool done = PerformUserAction(control, action, input);
    DeliverPendingPaints();
    return done;
}

void Cancel(HWND dialog) {
    HWND cancel = Control(dialog, IdCancel);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IdCancel, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
    DeliverPendingPaints();
}

}  // namespace

HeadlessDisplay& HeadlessDisplay::Default() {
    static HeadlessDisplay display;
    return display;
}

void HeadlessDisplay::SetDriver(Driver driver) { driver_ = std::move(driver); }

void HeadlessDisplay::RunModal(HWND dialog) {
    DeliverPendingPaints();
    // A copy: the driver may replace itself, and nested dialogs call it again.
    const Driver driver = driver_;
    if (driver && !Ended(dialog)) driver(dialog);
    if (!Ended(dialog)) Cancel(dialog);
    if (!Ended(dialog)) {
        EndDialog(dialog, IdCancel);
        ++forcedEnds_;
    }
}

void HeadlessDisplay::Invalidate(HWND) {
    // Nothing to schedule: the loop and every helper deliver paints when they finish.
}

void HeadlessDisplay::ShowMessage(std::string_view title, std::string_view text) {
    messages_.push_back({std::string(title), std::string(text)});
}

void HeadlessDisplay::Reset() {
    driver_ = nullptr;
    messages_.clear();
    forcedEnds_ = 0;
}

bool Click(HWND dialog, int id) { return ActAndPaint(dialog, id, "click", {}); }

bool TypeText(HWND dialog, int id, std::string_view text) {
    return ActAndPaint(dialog, id, "type", {std::string(text), 0});
}

bool PickComboItem(HWND dialog, int id, int index) { return ActAndPaint(dialog, id, "pick", {{}, index}); }

bool DragTrackbar(HWND dialog, int id, int pos) { return ActAndPaint(dialog, id, "drag", {{}, pos}); }

bool Act(HWND dialog, int id, std::string_view action, const UserInput& input) {
    return ActAndPaint(dialog, id, action, input);
}

bool PressEscape(HWND dialog) {
    if (DialogOf(dialog) == nullptr || !Reachable(dialog)) return false;
    Cancel(dialog);
    return true;
}

bool CloseBox(HWND dialog) {
    if (DialogOf(dialog) == nullptr || !Reachable(dialog)) return false;
    SendMessageA(dialog, WM_CLOSE, 0, 0);
    DeliverPendingPaints();
    return true;
}

bool PressEnter(HWND dialog) {
    if (DialogOf(dialog) == nullptr || !Reachable(dialog)) return false;
    // Enter reaches the dialog as the default button's command; a disabled one ignores it.
    HWND button = DefaultPushButton(dialog);
    const Window* w = FindWindowObject(button);
    if (w != nullptr && !w->enabled) return false;
    const int id = w != nullptr ? w->id : IdOk;
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    DeliverPendingPaints();
    return true;
}

LRESULT SendToControl(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = Control(dialog, id);
    if (control == nullptr) return 0;
    const LRESULT answer = SendMessageA(control, message, wParam, lParam);
    DeliverPendingPaints();
    return answer;
}

}  // namespace platform
