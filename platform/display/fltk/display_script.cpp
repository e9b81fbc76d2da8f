// SPDX-License-Identifier: MIT
// Running a display script from the toolkit's timers, one step per turn of the loop so that
// what a step changed is drawn before the next one looks.
#include "platform/display/fltk/display_script.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/display/fltk/dialog_window.h"
#include "platform/display/fltk/fltk_display.h"

namespace platform {
namespace {

constexpr double ReadyPoll = 0.05;    // seconds between looks at a ready file
constexpr double ReadyPatience = 15;  // seconds a ready file may stay before the script gives up

// Returns a view into the caller's characters, so it must not outlive them; blanks alone give an
// empty view. Newlines go too, so a script may put each step on its own line after the ';'.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// The next word of s, taken off its front.
std::string_view Word(std::string_view& s) {
    s = Trim(s);
    size_t end = 0;
    while (end < s.size() && s[end] != ' ' && s[end] != '\t') ++end;
    std::string_view word = s.substr(0, end);
    s = Trim(s.substr(end));
    return word;
}

// Base 0 lets strtoll read 0x as hexadecimal, so "0xFF" is 255, and a leading 0 as octal, so "010"
// is 8.
bool Number(std::string_view word, long long& out) {
    if (word.empty()) return false;
    const std::string text(word);
    // strtoll sets errno on overflow but does not clear it on success.
    errno = 0;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 0);
    // The whole word must be used up: "12px" stops at the 'p' and is refused.
    return errno == 0 && *end == '\0';
}

// Any failure of stat counts as no file, not just a missing one.
bool FileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

}  // namespace

// Checks the syntax of every step before any runs; whether a control exists or can do the action
// is only found out in RunSteps. A failure leaves the steps already read in steps_.
bool DisplayScript::Parse(std::string_view script, std::string& error) {
    steps_.clear();
    next_ = 0;
    int index = 0;
    while (!script.empty()) {
        const size_t end = script.find(';');
        std::string_view source = Trim(script.substr(0, end));
        // Without this test npos + 1 would wrap to 0 and the last step would be read for ever.
        script = end == std::string_view::npos ? std::string_view() : script.substr(end + 1);
        // Empty steps are not counted: in "click 5;;enter" the enter is step 2.
        if (source.empty()) continue;
        ++index;
        const std::string quoted = "step " + std::to_string(index) + " \"" + std::string(source) + "\"";
        std::string_view rest = source;
        Step step;
        step.verb = std::string(Word(rest));
        const std::string& v = step.verb;
        long long number = 0;
        if (v == "enter" || v == "escape" || v == "close") {
            if (!rest.empty()) return error = quoted + ": takes nothing after the verb", false;
        } else if (v == "wait") {
            // Word shortens rest before rest.empty() is evaluated, so the last test catches
            // anything after the number.
            if (!Number(Word(rest), number) || number < 0 || !rest.empty())
                return error = quoted + ": expected `wait MILLISECONDS`", false;
            step.number = number;
        } else if (v == "ready") {
            if (rest.empty()) return error = quoted + ": expected `ready FILE`", false;
            step.text = std::string(rest);
        } else if (v == "click" || v == "type" || v == "pick" || v == "drag" || v == "spin" || v == "colour") {
            if (!Number(Word(rest), number) || number < -32768 || number > 65535)
                return error = quoted + ": expected a control id after `" + v + "`", false;
            step.id = static_cast<int>(number);
            if (v == "type") {
                step.text = std::string(rest);
            } else if (v == "click") {
                if (!rest.empty()) return error = quoted + ": `click` takes only the control id", false;
            } else {
                if (!Number(Word(rest), number) || !rest.empty())
                    return error = quoted + ": expected `" + v + " ID NUMBER`", false;
                step.number = number;
            }
        } else {
            return error = quoted + ": unknown step `" + v + "`", false;
        }
        steps_.push_back(std::move(step));
    }
    return true;
}

// At most one timer is added here: scheduled_ is set while one is pending. The delay of 0 leaves
// the step to the dialog's loop, which RunModal has not yet entered.
void DisplayScript::Resume(FltkDisplay& display) {
    display_ = &display;
    if (!scheduled_ && (!Empty() || !readyFile_.empty())) {
        scheduled_ = true;
        Fl::add_timeout(0.0, OnTimer, this);
    }
}

void DisplayScript::OnTimer(void* script) {
    auto* self = static_cast<DisplayScript*>(script);
    // Cleared before the step runs, because a step may open a nested dialog whose modal loop runs
    // inside this call; its Resume must be able to add a timer, or the script would stall there.
    self->scheduled_ = false;
    self->RunSteps();
}

// Takes at most one step per call and comes back through a timer.
void DisplayScript::RunSteps() {
    auto later = [this](double seconds) {
        scheduled_ = true;
        Fl::add_timeout(seconds, OnTimer, this);
    };
    if (!readyFile_.empty()) {
        if (FileExists(readyFile_)) {
            // Adds up polls, not clock time: 15 seconds at 0.05 each is about 300 looks.
            readyWaited_ += ReadyPoll;
            if (readyWaited_ > ReadyPatience) return Abandon(readyFile_ + " was not removed");
            return later(ReadyPoll);
        }
        readyFile_.clear();
    }
    if (Empty()) return;
    DialogWindow* dialog = display_ != nullptr ? display_->TopDialog() : nullptr;
    // No dialog on screen: the next one to open resumes the script.
    if (dialog == nullptr || !dialog->Live()) return;

    // Moved on before the step acts, so a nested dialog carries on with the following step.
    const Step& step = steps_[next_++];
    if (step.verb == "wait") return later(static_cast<double>(step.number) / 1000.0);
    if (step.verb == "ready") {
        // Everything drawn and on the server before anyone is told to look.
        Fl::flush();
        // Waits until the server has processed the requests; False keeps the queued events.
        XSync(fl_display, False);
        std::ofstream(step.text) << "ready\n";
        if (!FileExists(step.text)) return Abandon("cannot make " + step.text);
        readyFile_ = step.text;
        readyWaited_ = 0;
        return later(ReadyPoll);
    }
    if (step.verb == "enter") {
        dialog->PressEnter();
    } else if (step.verb == "escape") {
        dialog->PressEscape();
    } else if (step.verb == "close") {
        dialog->CloseBox();
    } else {
        ControlView* view = dialog->ViewOf(step.id);
        if (view == nullptr) return Abandon("the dialog has no control " + std::to_string(step.id));
        // Stays false when the control's kind lacks the action, which ends the script.
        bool done = false;
        const int n = static_cast<int>(step.number);
        if (step.verb == "click") done = view->ScriptClick();
        if (step.verb == "type") done = view->ScriptType(step.text);
        if (step.verb == "pick") done = view->ScriptPick(n);
        if (step.verb == "drag") done = view->ScriptDrag(n);
        if (step.verb == "spin") done = view->ScriptSpin(n);
        if (step.verb == "colour") done = view->ScriptColour(static_cast<COLORREF>(step.number));
        if (!done) return Abandon("control " + std::to_string(step.id) + " did not take `" + step.verb + "`");
    }
    later(0.0);
}

void DisplayScript::Abandon(const std::string& why) {
    std::fprintf(stderr, "tervane display script: step %zu: %s; the script stops and the dialog is cancelled\n", next_,
                 why.c_str());
    // Emptied before the keys are pressed, so a dialog opened in answer finds nothing to resume.
    next_ = steps_.size();
    readyFile_.clear();
    if (DialogWindow* dialog = display_ != nullptr ? display_->TopDialog() : nullptr) {
        dialog->PressEscape();
        // Does nothing if Escape has already ended the dialog, as it is then no longer Live.
        dialog->CloseBox();
    }
}

}  // namespace platform
