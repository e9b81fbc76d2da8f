// SPDX-License-Identifier: MIT
// A dialog's window on screen and the keys and close box that reach the dialog itself.
#include "platform/display/fltk/dialog_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include "platform/display/fltk/fltk_display.h"
#include "platform/display/headless.h"
#include "platform/gdi.h"

namespace platform {
namespace {

// The dialog's frame: Enter and Escape that no widget took belong to the dialog, as in a dialog
// manager; the close box is the window's callback.
class DialogFrame final : public Fl_Double_Window {
public:
    DialogFrame(int x, int y, int w, int h, DialogWindow& owner) : Fl_Double_Window(x, y, w, h), owner_(owner) {}
    int handle(int event) override {
        if (Fl_Double_Window::handle(event) != 0) return 1;
        if (event != FL_SHORTCUT) return 0;
        if (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter) {
            owner_.PressEnter();
            return 1;
        }
        if (Fl::event_key() == FL_Escape) {
            owner_.PressEscape();
            return 1;
        }
        return 0;
    }

private:
    DialogWindow& owner_;
};

void OnCloseBox(Fl_Widget*, void* owner) {
    auto* dialog = static_cast<DialogWindow*>(owner);
    // The toolkit also calls this for an Escape nobody took.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape)
        dialog->PressEscape();
    else
        dialog->CloseBox();
}

}  // namespace

DialogWindow::DialogWindow(HWND dialog, FltkDisplay& display) : dialog_(dialog), display_(display) {
    const Window* model = FindWindowObject(dialog);
    // A top-level window: not a child of whatever group was being built.
    Fl_Group::current(nullptr);
    window_ = std::make_unique<DialogFrame>(model->x, model->y, model->width, model->height, *this);
    window_->copy_label(model->text.c_str());
    window_->callback(OnCloseBox, this);
    window_->set_modal();
    // Group boxes are frames behind the controls they hold, whatever their template order.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Window* child : model->children) {
            const bool frame = EqualNoCase(child->className, "Button") && (child->style & BS_TYPEMASK) == BS_GROUPBOX;
            if (frame == (pass == 0)) views_.push_back(MakeControlView(*child, *this));
        }
    }
    window_->end();
    Sync();
}

DialogWindow::~DialogWindow() {
    closing_ = true;
    Hide();
}

void DialogWindow::Show() {
    window_->show();
    window_->wait_for_expose();
    Fl::flush();
}

void DialogWindow::Hide() {
    closing_ = true;
    if (window_->shown()) window_->hide();
    Fl::flush();
}

bool DialogWindow::Shown() const { return window_->shown() != 0; }

bool DialogWindow::Live() const {
    const DialogState* state = DialogOf(dialog_);
    return !closing_ && state != nullptr && !state->ended;
}

void DialogWindow::Sync() {
    const Window* model = FindWindowObject(dialog_);
    if (model == nullptr) return;
    if (window_->label() == nullptr || model->text != window_->label()) window_->copy_label(model->text.c_str());
    for (ControlView* view : views_) {
        if (const Window* control = FindWindowObject(view->Control()))
            view->Sync(*control);
        else
            view->Widget().hide();  // the control is gone
    }
    // Whole-window redraws: cheap at dialog size, and no widget's background goes stale.
    window_->redraw();
}

void DialogWindow::AfterAction() { display_.Refresh(); }

void DialogWindow::PressEscape() {
    if (!Live()) return;
    platform::PressEscape(dialog_);
    AfterAction();
}

void DialogWindow::PressEnter() {
    if (!Live()) return;
    platform::PressEnter(dialog_);
    AfterAction();
}

void DialogWindow::CloseBox() {
    if (!Live()) return;
    platform::CloseBox(dialog_);
    AfterAction();
}

ControlView* DialogWindow::ViewOf(int id) {
    for (ControlView* view : views_) {
        const Window* control = FindWindowObject(view->Control());
        if (control != nullptr && control->id == id) return view;
    }
    return nullptr;
}

}  // namespace platform
