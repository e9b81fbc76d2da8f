// SPDX-License-Identifier: MIT
// The widget of each kind of control. Standard classes are recognised by name and style; the
// host's classes by the user actions they offer ("type", "spin", "pick colour"), so this file
// needs no knowledge of the host. A class with nothing to go by shows its window surface.
//
// Sections:
//   Font and labels   the dialog font, sizes, style bits; label text as the toolkit shows it
//   Every view        what each widget takes from its window; the view bound to its control
//   Buttons           push buttons, check boxes, radio buttons, push-like check boxes
//   Frames and texts  group boxes and static texts
//   Input controls    edit fields, drop-down lists, the trackbar
//   Painted controls  windows that paint themselves, the colour swatch, the spinner
//   Making views      the view each control gets, and the actions a view performs
#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Color_Chooser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Slider.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/display/fltk/dialog_window.h"
#include "platform/gdi.h"

namespace platform {
namespace {

// ---------------------------------------------------------------------------------------
// Font and labels

// The 8-point sans-serif the dialog units are measured with: 11 pixels at 96 dots per inch, in a
// face whose widths are close to the ones the templates were laid out for (the toolkit's usual
// sans-serif is wider, and right-aligned labels would lose their first letters).
constexpr Fl_Font DialogFont = FL_FREE_FONT;
constexpr const char* DialogFace = " FreeSans";
constexpr int FontPixels = 11;
// A drop-down combo box shows one line however tall its list is made.
constexpr int ComboFieldHeight = 21;
constexpr DWORD EsReadOnly = 0x0800L;
constexpr DWORD Bs3State = 0x5L;
constexpr DWORD BsAuto3State = 0x6L;

// '@' starts a symbol in the toolkit's labels; the model's texts mean the character itself.
// '&' underlines the next character in both, so it passes unchanged.
std::string Label(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '@') out += '@';
        out += c;
    }
    return out;
}

void SetLabel(Fl_Widget& widget, const std::string& text) {
    const std::string wanted = Label(text);
    if (widget.label() == nullptr || wanted != widget.label()) widget.copy_label(wanted.c_str());
}

// ---------------------------------------------------------------------------------------
// Every view

// What every widget takes from its window: shown or hidden, enabled or greyed.
void SyncCommon(Fl_Widget& widget, const Window& model) {
    const bool visible = (model.style & WS_VISIBLE) != 0;
    if (visible && !widget.visible()) widget.show();
    if (!visible && widget.visible()) widget.hide();
    if (model.enabled && !widget.active()) widget.activate();
    if (!model.enabled && widget.active()) widget.deactivate();
}

// A toolkit widget bound to its control: the toolkit's callback comes back to OnCallback.
template <class Base>
class View : public Base, public ControlView {
public:
    View(const Window& model, DialogWindow& owner)
        : Base(model.x, model.y, model.width, model.height), ControlView(model.handle, owner) {
        this->labelfont(DialogFont);
        this->labelsize(FontPixels);
        this->callback(Called, this);
    }
    Fl_Widget& Widget() override { return *this; }
    virtual void OnCallback() {}

private:
    static void Called(Fl_Widget*, void* self) { static_cast<View*>(self)->OnCallback(); }
};

// ---------------------------------------------------------------------------------------
// Buttons

// Push buttons: a click is the button's "click".
class PushButtonView final : public View<Fl_Button> {
public:
    PushButtonView(const Window& model, DialogWindow& owner)
        : View(model, owner), isDefault_((model.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
        box(FL_UP_BOX);
    }
    void Sync(const Window& model) override {
        SetLabel(*this, model.text);
        SyncCommon(*this, model);
    }
    bool ScriptClick() override { return Act("click"); }
    void OnCallback() override { Act("click"); }

protected:
    void draw() override {
        Fl_Button::draw();
        // The button Enter presses wears a dark outline.
        if (!isDefault_) return;
        fl_color(active_r() ? FL_FOREGROUND_COLOR : fl_inactive(FL_FOREGROUND_COLOR));
        fl_rect(x(), y(), w(), h());
    }

private:
    bool isDefault_;
};

// Check boxes, radio buttons and push-like check boxes: the toolkit would flip its own value;
// the model decides (auto radio groups included) and the widget shows the model's check state.
template <class Base>
class CheckView final : public View<Base> {
public:
    CheckView(const Window& model, DialogWindow& owner) : View<Base>(model, owner) {
        this->type(FL_TOGGLE_BUTTON);
        this->box(FL_FLAT_BOX);
        this->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    }
    void Sync(const Window& model) override {
        SetLabel(*this, model.text);
        this->value(model.checkState == BST_CHECKED ? 1 : 0);
        SyncCommon(*this, model);
    }
    bool ScriptClick() override { return this->Act("click"); }
    void OnCallback() override { this->Act("click"); }
};

class PushLikeView final : public View<Fl_Button> {
public:
    PushLikeView(const Window& model, DialogWindow& owner) : View(model, owner) {
        type(FL_TOGGLE_BUTTON);
        box(FL_UP_BOX);
        down_box(FL_DOWN_BOX);
    }
    void Sync(const Window& model) override {
        SetLabel(*this, model.text);
        value(model.checkState == BST_CHECKED ? 1 : 0);
        SyncCommon(*this, model);
    }
    bool ScriptClick() override { return Act("click"); }
    void OnCallback() override { Act("click"); }
};

// ---------------------------------------------------------------------------------------
// Frames and texts

// A frame with its title set into the top line.
class GroupBoxView final : public View<Fl_Widget> {
public:
    GroupBoxView(const Window& model, DialogWindow& owner) : View(model, owner) {}
    void Sync(const Window& model) override {
        title_ = model.text;
        SyncCommon(*this, model);
    }

protected:
    void draw() override {
        fl_font(DialogFont, FontPixels);
        const int lineHeight = fl_height();
        const int top = y() + lineHeight / 2;
        fl_draw_box(FL_ENGRAVED_FRAME, x(), top, w(), h() - lineHeight / 2, color());
        if (title_.empty()) return;
        const int textWidth = static_cast<int>(fl_width(title_.c_str()));
        fl_color(color());
        fl_rectf(x() + 6, y(), textWidth + 4, lineHeight);
        fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
        fl_draw(title_.c_str(), x() + 8, y() + lineHeight - fl_descent());
    }

private:
    std::string title_;
};

// Static texts, aligned as their style says, wrapped at word breaks and clipped to the control.
class TextView final : public View<Fl_Box> {
public:
    TextView(const Window& model, DialogWindow& owner) : View(model, owner) {
        box(FL_NO_BOX);
        across_ = FL_ALIGN_LEFT;
        if ((model.style & SS_TYPEMASK) == SS_CENTER) across_ = FL_ALIGN_CENTER;
        if ((model.style & SS_TYPEMASK) == SS_RIGHT) across_ = FL_ALIGN_RIGHT;
    }
    void Sync(const Window& model) override {
        text_ = model.text;
        SyncCommon(*this, model);
    }

protected:
    void draw() override {
        // Drawn here rather than as the widget's label: the toolkit would inset it by 3 pixels a
        // side, which the templates have no room for.
        if (text_.empty()) return;
        fl_font(DialogFont, FontPixels);
        fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
        // A control one line high keeps its text on that line, a pixel or two wider than the
        // control if need be: the face is close to the templates' one, not the same.
        const bool oneLine = h() < 2 * fl_height();
        const Fl_Align align = across_ | FL_ALIGN_TOP | FL_ALIGN_INSIDE | (oneLine ? 0 : FL_ALIGN_WRAP);
        const int slack = oneLine ? 4 : 0;
        fl_push_clip(x() - slack, y(), w() + 2 * slack, h());
        fl_draw(text_.c_str(), x(), y(), w(), h(), align, nullptr, 0);
        fl_pop_clip();
    }

private:
    Fl_Align across_;
    std::string text_;
};

// ---------------------------------------------------------------------------------------
// Input controls

// One-line edit fields, the plain ones and any class that takes typed text: what is typed is
// handed over when Enter is pressed or the focus leaves, as one "type".
class EditView final : public View<Fl_Input> {
public:
    EditView(const Window& model, DialogWindow& owner) : View(model, owner) {
        textfont(DialogFont);
        textsize(FontPixels);
        when(FL_WHEN_CHANGED);
        if ((model.style & EsReadOnly) != 0) readonly(1);
    }
    void Sync(const Window& model) override {
        // Text being typed stays until it is handed over.
        if (!typing_ && model.text != value()) value(model.text.c_str());
        SyncCommon(*this, model);
    }
    bool ScriptType(const std::string& text) override {
        value(text.c_str());
        typing_ = true;
        return Commit();
    }
    void OnCallback() override { typing_ = true; }
    int handle(int event) override {
        if (event == FL_KEYBOARD && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
            Commit();
            return 1;
        }
        const int used = Fl_Input::handle(event);
        if (event == FL_UNFOCUS && typing_) Commit();
        return used;
    }

private:
    bool Commit() {
        if (!typing_) return false;
        typing_ = false;
        return Act("type", {value(), 0});
    }
    bool typing_ = false;
};

// A drop-down list in the model's order (already sorted when the box sorts).
class ChoiceView final : public View<Fl_Choice> {
public:
    ChoiceView(const Window& model, DialogWindow& owner) : View(model, owner) {
        textfont(DialogFont);
        textsize(FontPixels);
        size(w(), std::min(h(), ComboFieldHeight));
    }
    void Sync(const Window& model) override {
        if (const ComboBoxState* list = ComboBoxOf(model.handle)) {
            if (list->items != items_) Rebuild(list->items);
            const int selection = list->selection;
            if (selection >= 0 && selection < static_cast<int>(items_.size()))
                value(selection);
            else
                value(static_cast<const Fl_Menu_Item*>(nullptr));
        }
        SyncCommon(*this, model);
    }
    bool ScriptPick(int index) override {
        if (index < 0 || index >= static_cast<int>(items_.size())) return false;
        value(index);
        return Act("pick", {{}, index});
    }
    void OnCallback() override {
        if (value() >= 0) Act("pick", {{}, value()});
    }

private:
    void Rebuild(const std::vector<std::string>& items) {
        items_ = items;
        labels_.clear();
        for (const std::string& item : items_) labels_.push_back(Label(item));
        menu_.assign(labels_.size() + 1, Fl_Menu_Item{});
        for (size_t i = 0; i < labels_.size(); ++i) {
            menu_[i].text = labels_[i].c_str();
            menu_[i].labelfont_ = DialogFont;
            menu_[i].labelsize_ = FontPixels;
        }
        menu(menu_.data());
    }
    std::vector<std::string> items_;
    std::vector<std::string> labels_;
    std::vector<Fl_Menu_Item> menu_;
};

// The trackbar: each whole position the thumb reaches while dragged is one "drag".
class SliderView final : public View<Fl_Slider> {
public:
    SliderView(const Window& model, DialogWindow& owner) : View(model, owner) {
        type(FL_HOR_NICE_SLIDER);
        box(FL_FLAT_BOX);
        step(1);
        when(FL_WHEN_CHANGED);
    }
    void Sync(const Window& model) override {
        if (const TrackbarState* bar = TrackbarOf(model.handle)) {
            bounds(bar->minimum, bar->maximum);
            value(bar->position);
            position_ = bar->position;
        }
        SyncCommon(*this, model);
    }
    bool ScriptDrag(int position) override {
        value(position);
        return Act("drag", {{}, position});
    }
    void OnCallback() override {
        const int wanted = static_cast<int>(std::lround(value()));
        if (wanted != position_) Act("drag", {{}, wanted});
    }

private:
    int position_ = 0;
};

// ---------------------------------------------------------------------------------------
// Painted controls

// A window that paints itself: the widget shows the window's surface as the model holds it.
class SurfaceView : public View<Fl_Widget> {
public:
    SurfaceView(const Window& model, DialogWindow& owner) : View(model, owner) {}
    void Sync(const Window& model) override {
        SyncCommon(*this, model);
        // Painting through GetDC reaches the surface without any message: look every time.
        redraw();
    }

protected:
    void draw() override {
        const Surface* surface = WindowSurface(Control());
        if (surface == nullptr || surface->width == 0 || surface->height == 0) {
            fl_rectf(x(), y(), w(), h(), color());
            return;
        }
        fl_draw_image(surface->rgb.data(), x(), y(), std::min(w(), surface->width), std::min(h(), surface->height), 3,
                      surface->width * 3);
    }
};

// A colour swatch: a click opens the colour chooser on the colour it shows.
class SwatchView final : public SurfaceView {
public:
    using SurfaceView::SurfaceView;
    bool ScriptColour(COLORREF colour) override { return Act("pick colour", {{}, static_cast<long long>(colour)}); }
    int handle(int event) override {
        if (event == FL_PUSH) return 1;
        if (event != FL_RELEASE || !Fl::event_inside(this)) return SurfaceView::handle(event);
        const Surface* surface = WindowSurface(Control());
        if (surface == nullptr || surface->width == 0) return 1;
        // The swatch fills itself with its colour inside a one-pixel edge.
        const COLORREF shown = surface->Pixel(surface->width / 2, surface->height / 2);
        uchar red = shown & 0xFF, green = (shown >> 8) & 0xFF, blue = (shown >> 16) & 0xFF;
        if (fl_color_chooser("Colour", red, green, blue, 1) != 0)
            ScriptColour(static_cast<COLORREF>(red) | static_cast<COLORREF>(green) << 8 |
                         static_cast<COLORREF>(blue) << 16);
        return 1;
    }
};

// The spinner's two arrows: a press on the upper one steps up, on the lower one down, held
// down it repeats; dragging up or down steps once for every few pixels.
class SpinnerView final : public View<Fl_Widget> {
public:
    SpinnerView(const Window& model, DialogWindow& owner) : View(model, owner) {}
    ~SpinnerView() override { Fl::remove_timeout(Repeat, this); }
    void Sync(const Window& model) override {
        SyncCommon(*this, model);
        redraw();
    }
    bool ScriptSpin(int clicks) override {
        if (clicks == 0) return false;
        return Act("spin", {{}, clicks});
    }
    int handle(int event) override {
        switch (event) {
        case FL_PUSH:
            pressed_ = Fl::event_y() < y() + h() / 2 ? 1 : -1;
            dragFrom_ = Fl::event_y();
            redraw();
            ScriptSpin(pressed_);
            Fl::add_timeout(FirstRepeat, Repeat, this);
            return 1;
        case FL_DRAG: {
            const int steps = (dragFrom_ - Fl::event_y()) / DragPixels;
            if (steps != 0) {
                Fl::remove_timeout(Repeat, this);
                dragFrom_ -= steps * DragPixels;
                ScriptSpin(steps);
            }
            return 1;
        }
        case FL_RELEASE:
            Fl::remove_timeout(Repeat, this);
            pressed_ = 0;
            redraw();
            return 1;
        default:
            return View::handle(event);
        }
    }

protected:
    void draw() override {
        const int half = h() / 2;
        fl_draw_box(pressed_ > 0 ? FL_DOWN_BOX : FL_UP_BOX, x(), y(), w(), half, FL_BACKGROUND_COLOR);
        fl_draw_box(pressed_ < 0 ? FL_DOWN_BOX : FL_UP_BOX, x(), y() + half, w(), h() - half, FL_BACKGROUND_COLOR);
        fl_color(active_r() ? FL_FOREGROUND_COLOR : fl_inactive(FL_FOREGROUND_COLOR));
        const int cx = x() + w() / 2;
        const int reach = std::max(1, std::min(w() / 4, half / 3));
        const int upY = y() + half / 2;
        fl_polygon(cx - reach, upY + reach / 2 + 1, cx + reach, upY + reach / 2 + 1, cx, upY - reach / 2);
        const int downY = y() + half + (h() - half) / 2;
        fl_polygon(cx - reach, downY - reach / 2, cx + reach, downY - reach / 2, cx, downY + reach / 2 + 1);
    }

private:
    static constexpr double FirstRepeat = 0.4;
    static constexpr double NextRepeat = 0.05;
    static constexpr int DragPixels = 4;

    static void Repeat(void* self) {
        auto* view = static_cast<SpinnerView*>(self);
        if (view->pressed_ == 0) return;
        view->ScriptSpin(view->pressed_);
        Fl::repeat_timeout(NextRepeat, Repeat, self);
    }
    int pressed_ = 0;  // +1 upper arrow held, -1 lower, 0 none
    int dragFrom_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Making views

void UseDialogFont() { Fl::set_font(DialogFont, DialogFace); }

bool ControlView::Act(std::string_view action, const UserInput& input) {
    if (!owner_.Live()) return false;
    const bool done = PerformUserAction(control_, action, input);
    owner_.AfterAction();
    return done;
}

ControlView* MakeControlView(const Window& control, DialogWindow& owner) {
    if (EqualNoCase(control.className, "Button")) {
        switch (control.style & BS_TYPEMASK) {
        case BS_GROUPBOX:
            return new GroupBoxView(control, owner);
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case Bs3State:
        case BsAuto3State:
            if ((control.style & BS_PUSHLIKE) != 0) return new PushLikeView(control, owner);
            return new CheckView<Fl_Check_Button>(control, owner);
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            if ((control.style & BS_PUSHLIKE) != 0) return new PushLikeView(control, owner);
            return new CheckView<Fl_Round_Button>(control, owner);
        default:
            return new PushButtonView(control, owner);
        }
    }
    if (EqualNoCase(control.className, "Static")) {
        if ((control.style & SS_TYPEMASK) == SS_BITMAP) return new SurfaceView(control, owner);
        return new TextView(control, owner);
    }
    if (EqualNoCase(control.className, "ComboBox")) return new ChoiceView(control, owner);
    if (EqualNoCase(control.className, TRACKBAR_CLASSA)) return new SliderView(control, owner);
    if (HasUserAction(control.className, "type")) return new EditView(control, owner);
    if (HasUserAction(control.className, "spin")) return new SpinnerView(control, owner);
    if (HasUserAction(control.className, "pick colour")) return new SwatchView(control, owner);
    return new SurfaceView(control, owner);
}

}  // namespace platform
