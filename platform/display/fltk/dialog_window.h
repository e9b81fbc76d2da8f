// SPDX-License-Identifier: MIT
// One dialog on screen: an FLTK window holding a widget per control of the model's dialog.
// Widgets never keep state of their own that the model does not have: after every action the
// model is asked again (Sync), so what the screen shows is what the dialog procedure sees.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialog_model.h"

class Fl_Widget;
class Fl_Double_Window;

namespace platform {

class FltkDisplay;
class DialogWindow;

// A control's widget. Each kind is a toolkit widget that also derives from this; the window
// owns the widget, the dialog window keeps a pointer.
class ControlView {
public:
    ControlView(HWND control, DialogWindow& owner) : control_(control), owner_(owner) {}
    virtual ~ControlView() = default;
    HWND Control() const { return control_; }
    virtual Fl_Widget& Widget() = 0;
    // Takes over the model's text, check state, enabled look, visibility, list or range.
    virtual void Sync(const Window& model) = 0;

    // What a display script does, as a person would with mouse and keys; false when this kind
    // of control has no such thing.
    virtual bool ScriptClick() { return false; }
    virtual bool ScriptType(const std::string&) { return false; }
    virtual bool ScriptPick(int) { return false; }
    virtual bool ScriptDrag(int) { return false; }
    virtual bool ScriptSpin(int) { return false; }
    virtual bool ScriptColour(COLORREF) { return false; }

protected:
    // The user action on this control, then the paints it caused and a fresh look of every widget.
    bool Act(std::string_view action, const UserInput& input = {});
    DialogWindow& Owner() { return owner_; }

private:
    HWND control_;
    DialogWindow& owner_;
};

class DialogWindow {
public:
    DialogWindow(HWND dialog, FltkDisplay& display);
    ~DialogWindow();
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    HWND Dialog() const { return dialog_; }
    // Maps the window at the dialog's screen position and waits until the server has shown it.
    void Show();
    void Hide();
    bool Shown() const;
    // False once the dialog has ended or is being taken down: widgets then send nothing.
    bool Live() const;
    void Sync();
    // After anything that may have changed the model: paints delivered, every dialog refreshed.
    void AfterAction();

    // The keys and the close box of the window, as the headless driver presses them.
    void PressEscape();
    void PressEnter();
    void CloseBox();

    // The widget of control id; null when there is none.
    ControlView* ViewOf(int id);

private:
    HWND dialog_;
    FltkDisplay& display_;
    std::unique_ptr<Fl_Double_Window> window_;
    std::vector<ControlView*> views_;  // owned by window_
    bool closing_ = false;
};

// Gives the toolkit the face the controls are drawn in; once, after connecting.
void UseDialogFont();

// Makes the widget for one child control inside the group being built.
ControlView* MakeControlView(const Window& control, DialogWindow& owner);

}  // namespace platform
