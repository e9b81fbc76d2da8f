// SPDX-License-Identifier: MIT
// A display script: the test hook that works the dialogs on screen without a person. It comes
// from the environment variable TERVANE_DISPLAY_SCRIPT, steps separated by ';':
//   wait MS            let the loop run MS milliseconds
//   click ID           press a button, tick a box or pick a radio button
//   type ID TEXT       type TEXT into an edit field and press Enter (TEXT runs to the ';')
//   pick ID INDEX      choose entry INDEX of a combo box's list
//   drag ID POS        drag a trackbar's thumb to POS
//   spin ID N          N clicks on a spinner's arrows, up when positive
//   colour ID 0xBBGGRR choose that colour for a colour swatch
//   enter, escape, close   the Enter key, the Escape key, the window's close box
//   ready FILE         draw everything, make FILE, and go on once something has removed it
// Each step acts on the innermost dialog on screen, through the widget that a person would
// use, so the dialog hears exactly what it hears from mouse and keys. Steps after the last
// dialog has closed wait for the next dialog.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class FltkDisplay;

class DisplayScript {
public:
    struct Step {
        std::string verb;
        int id = 0;
        long long number = 0;
        std::string text;
    };

    // False, with the step and what is wrong with it in error, for a script that cannot run.
    bool Parse(std::string_view script, std::string& error);
    bool Empty() const { return next_ >= steps_.size(); }

    // Called when a dialog has come on screen: carries on with the steps.
    void Resume(FltkDisplay& display);

private:
    static void OnTimer(void* script);
    void RunSteps();
    // Stops the script after a step that went wrong, closing the dialog so that nothing waits
    // for a person who is not there.
    void Abandon(const std::string& why);

    std::vector<Step> steps_;
    size_t next_ = 0;
    FltkDisplay* display_ = nullptr;
    bool scheduled_ = false;
    std::string readyFile_;  // the step waits while this file exists
    double readyWaited_ = 0;
};

}  // namespace platform
