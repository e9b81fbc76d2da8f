// SPDX-License-Identifier: MIT
// The setup dialog and the about box on real Win32 controls. The filter's own ShowSetup and
// ShowAbout run DialogBoxParamA; a WH_CALLWNDPROC hook sees each dialog's WM_INITDIALOG and sets
// a thread timer, which the dialog's modal loop dispatches: the driver then works the controls
// with the messages a person's mouse and keyboard produce.
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "loaded_module.h"
#include "studio/host/controls.h"
#include "tests/dialog_cases/list_cases.h"
#include "tests/dialog_cases/setup_cases.h"

namespace windows_test {
namespace {

using dialog_cases::Do;
using Driver = std::function<void(HWND)>;

// Works the setup dialog and the about box through real window messages and checks what they
// answer, show, log and leave behind. A hook spots WM_INITDIALOG and starts a thread timer; the
// dialog's own modal loop fires it, and the driver runs from there while the call that opened the
// dialog is still blocked. Perform turns one step of a shared case into clicks and keys; some
// tests hand it to Drive, others bring a driver of their own. The hooks and timer callbacks are
// static and find their runner through current_, which is set only during a Run, so one Run is
// active at a time.
class DialogRunner {
public:
    // Runs open() with driver working the first dialog that opens; dialogs opened from inside
    // it (the colour picker) take the drivers queued with Then().
    int Run(const std::function<int()>& open, Driver driver) {
        // The queue is empty here, so this driver meets the first dialog to open; later dialogs
        // take theirs in the order they were queued.
        drivers_.push_back(std::move(driver));
        // Must be set before the hooks go in: with a null current_ they pass every message on
        // without acting on it.
        current_ = this;
        // A null module handle with this thread's id is how Win32 takes a hook procedure that
        // lives in the program itself.
        HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, Hook, nullptr, GetCurrentThreadId());
        HHOOK posted = SetWindowsHookExA(WH_GETMESSAGE, PostedHook, nullptr, GetCurrentThreadId());
        EXPECT_NE(hook, nullptr);
        EXPECT_NE(posted, nullptr);
        // Blocks until the outermost dialog ends. The drivers run inside this call, from timers
        // its modal loop dispatches.
        const int result = open();
        UnhookWindowsHookEx(hook);
        UnhookWindowsHookEx(posted);
        // A driver that ends its dialog still leaves a three-second watchdog behind, so leftover
        // timers are the normal case here. A timer message already in the queue does no harm
        // later, because Fire gives up when current_ is null or the id is not in tasks_.
        for (const auto& [id, task] : tasks_) KillTimer(nullptr, id);
        tasks_.clear();
        current_ = nullptr;
        EXPECT_EQ(forced_, 0) << "the driver left a dialog open";
        EXPECT_TRUE(drivers_.empty()) << "a dialog the driver expected did not open";
        drivers_.clear();
        return result;
    }
    // For use by a running driver or a step it performs, since it goes through current_. Queue the
    // driver before the action that opens the dialog, because Open looks for it as soon as
    // WM_INITDIALOG is sent.
    static void Then(Driver driver) { current_->drivers_.push_back(std::move(driver)); }
    int Opened() const { return opened_; }

private:
    // What one pending timer will do. The dialog may be gone by the time it fires, and waits
    // counts how often the driver was put off because the dialog was not yet visible.
    struct Task {
        HWND dialog;
        Driver driver;  // empty: the watchdog
        int waits = 0;
    };
    // Sees sent messages just before the window procedure does. It only observes: the message goes
    // on unchanged through CallNextHookEx.
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && current_ != nullptr) {
            // The dialog procedure has not handled WM_INITDIALOG yet, so the controls are not set
            // up. Open therefore only starts a timer and leaves the work for later.
            if (sent->message == WM_INITDIALOG) current_->Open(sent->hwnd);
            // What the first dialog's procedure receives, for the cases to check.
            if (sent->hwnd == current_->first_ && dialog_cases::Recorded(sent->message))
                dialog_cases::ReceivedMessages().push_back({sent->message, sent->wParam, sent->lParam});
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    // Posted messages reach the procedure through the modal loop, not through SendMessage.
    static LRESULT CALLBACK PostedHook(int code, WPARAM wParam, LPARAM lParam) {
        auto* posted = reinterpret_cast<const MSG*>(lParam);
        // A message can be peeked at first and removed afterwards. Recording only on PM_REMOVE
        // keeps it from being listed twice.
        if (code == HC_ACTION && wParam == PM_REMOVE && current_ != nullptr && posted->hwnd == current_->first_ &&
            dialog_cases::Recorded(posted->message))
            dialog_cases::ReceivedMessages().push_back({posted->message, posted->wParam, posted->lParam});
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    // Gives each new dialog the driver at the front of the queue. In a colour step the setup
    // dialog is number 1 and takes the driver passed to Run; the picker is number 2 and takes the
    // one queued with Then, while first_ stays on the setup dialog.
    void Open(HWND dialog) {
        if (++opened_ == 1) first_ = dialog;
        Driver driver;
        if (!drivers_.empty()) {
            driver = std::move(drivers_.front());
            drivers_.pop_front();
        }
        // An empty driver would be taken for a watchdog, so an unexpected dialog gets one that
        // reports a failure. It does not close the dialog; the watchdog Fire schedules afterwards
        // does.
        if (!driver) driver = [](HWND) { ADD_FAILURE() << "a dialog opened that no driver expected"; };
        Schedule(dialog, std::move(driver), 1);
    }
    // Without a window, SetTimer ignores the id passed in and answers a new one, which becomes the
    // key that Fire looks up. An empty driver makes the task a watchdog.
    void Schedule(HWND dialog, Driver driver, UINT delay) {
        const UINT_PTR id = SetTimer(nullptr, 0, delay, Fire);
        ASSERT_NE(id, 0u);
        tasks_[id] = {dialog, std::move(driver)};
    }
    static void CALLBACK Fire(HWND, UINT, UINT_PTR id, DWORD) {
        // Win32 timers repeat until killed; this makes each one fire once.
        KillTimer(nullptr, id);
        if (current_ == nullptr) return;
        auto it = current_->tasks_.find(id);
        if (it == current_->tasks_.end()) return;
        Task task = std::move(it->second);
        // Taken out of the map before the driver runs, because the driver can open another dialog
        // whose modal loop enters Fire again and changes tasks_.
        current_->tasks_.erase(it);
        // Covers a dialog that ended before its timer fired, such as a picker closed long before
        // its watchdog is due.
        if (!IsWindow(task.dialog)) return;
        // DialogBoxParamA shows a dialog without WS_VISIBLE once its queue is first empty;
        // nobody can work it before that.
        if (task.driver && !IsWindowVisible(task.dialog) && task.waits++ < 200) {
            // The task moves to a new 10 ms timer with its count. After 200 such waits, about two
            // seconds, the condition above fails and the driver runs even on a hidden dialog.
            current_->tasks_[SetTimer(nullptr, 0, 10, Fire)] = std::move(task);
            return;
        }
        if (task.driver) {
            // As on our own platform, what counts starts with the user.
            if (task.dialog == current_->first_) dialog_cases::ReceivedMessages().clear();
            task.driver(task.dialog);
            // A driver ends its dialog; one still open a while later is ended for it.
            if (current_ != nullptr) current_->Schedule(task.dialog, nullptr, 3000);
        } else {
            // Ending the dialog lets open() return, so a stuck dialog becomes a failed check on
            // forced_ in Run instead of a test that hangs.
            ++current_->forced_;
            EndDialog(task.dialog, -2);
        }
    }

    static inline DialogRunner* current_ = nullptr;
    std::deque<Driver> drivers_;
    std::map<UINT_PTR, Task> tasks_;
    // Run resets neither this count nor forced_ and first_, so a runner serves a single Run; the
    // tests make a new one for each case.
    int opened_ = 0;
    int forced_ = 0;
    // The outermost dialog, the only one whose messages are recorded.
    HWND first_ = nullptr;
};

// Sent straight to the window, so the modal loop neither turns the key into a character nor uses
// it for dialog navigation. The low 1 is the repeat count; the top two bits on WM_KEYUP say that
// the key was down and is now released.
void Key(HWND window, UINT key) {
    SendMessageA(window, WM_KEYDOWN, key, 1);
    SendMessageA(window, WM_KEYUP, key, 0xC0000001);
}

// Where the keyboard goes: the focused control of the dialog, else the dialog.
HWND KeyboardTarget(HWND dialog) {
    HWND focus = GetFocus();
    return focus != nullptr && (focus == dialog || IsChild(dialog, focus)) ? focus : dialog;
}

// A sent message would reach a disabled or hidden control that no person could work, so Perform
// refuses such steps. IsWindowVisible also requires the parents to be visible, which is one reason
// Fire waits for the dialog to show.
bool Usable(HWND control) { return control != nullptr && IsWindowEnabled(control) && IsWindowVisible(control); }

// The Win32 colour picker's red, green and blue fields.
enum : int { PickerRed = 706, PickerGreen = 707, PickerBlue = 708 };

// Plays one step and answers whether it took effect, as far as that can be seen: list and slider
// are read back, while a click or spin only needs a usable control. Id 0 stands for no control,
// and a step that needs one then fails.
bool Perform(HWND dialog, const dialog_cases::Step& step) {
    HWND control = step.id != 0 ? GetDlgItem(dialog, step.id) : nullptr;
    switch (step.what) {
    case Do::Click:
        if (!Usable(control)) return false;
        SendMessageA(control, BM_CLICK, 0, 0);
        return true;
    case Do::PickCamera: {
        // By keyboard on the closed list: Home, then Down to the entry.
        if (!Usable(control)) return false;
        // Home selects entry 0, which makes step.value an absolute index: 3 is Home and three
        // Downs. An index past the end stops on the last entry, so the comparison below answers
        // false.
        Key(control, VK_HOME);
        for (long long i = 0; i < step.value; ++i) Key(control, VK_DOWN);
        return SendMessageA(control, CB_GETCURSEL, 0, 0) == step.value;
    }
    case Do::Slide: {
        if (!Usable(control)) return false;
        // Starts from the low end of the range, so with a range from 0 and one unit per key the
        // value 40 takes 40 presses. Any other range or line size shows up in the position read
        // back.
        Key(control, VK_HOME);
        for (long long i = 0; i < step.value; ++i) Key(control, VK_RIGHT);
        return SendMessageA(control, TBM_GETPOS, 0, 0) == step.value;
    }
    case Do::Spin: {
        if (!Usable(control)) return false;
        RECT client{};
        GetClientRect(control, &client);
        const int x = client.right / 2;
        // The upper half of the control spins up and the lower half down. In a client area 20
        // high, a positive value clicks at y = 5 and a negative one at y = 15.
        const int y = step.value > 0 ? client.bottom / 4 : (client.bottom * 3) / 4;
        // The sign has already chosen the arrow, so only the size counts: -3 gives three clicks on
        // the lower one, and 0 gives none and still succeeds.
        for (long long i = 0; i < (step.value < 0 ? -step.value : step.value); ++i) {
            SendMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
            SendMessageA(control, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
        }
        return true;
    }
    case Do::Type: {
        if (!Usable(control)) return false;
        // The keys go to whatever takes the focus: the edit itself or the field inside it.
        SetFocus(control);
        HWND field = GetFocus();
        // Also catches a null focus, since IsChild then answers false and nothing is typed.
        if (field != control && !IsChild(control, field)) return false;
        // Selects the old text so that the first character replaces it. An empty step.text sends
        // no character and leaves the old text in place.
        SendMessageA(field, EM_SETSEL, 0, -1);
        // The cast keeps characters above 127 from being sign-extended into a wrong WPARAM.
        for (const char* c = step.text; *c; ++c) SendMessageA(field, WM_CHAR, static_cast<unsigned char>(*c), 1);
        // Leaving the field as Tab would sends it WM_KILLFOCUS. The step fails if the focus does
        // not move.
        SetFocus(GetNextDlgTabItem(dialog, control, FALSE));
        return GetFocus() != field;
    }
    case Do::PickColour: {
        if (!Usable(control)) return false;
        const COLORREF colour = static_cast<COLORREF>(step.value);
        bool picked = false;
        // Queued before the click, because the picker opens and closes while the click messages
        // are still being handled. That also keeps picked alive for the reference; it stays false
        // if no picker opens or the dialog has no red field.
        DialogRunner::Then([&picked, colour](HWND picker) {
            picked = GetDlgItem(picker, PickerRed) != nullptr;
            // A COLORREF holds red in its lowest byte: 0x00804020 puts 32 in red, 64 in green and
            // 128 in blue.
            SetDlgItemInt(picker, PickerRed, GetRValue(colour), FALSE);
            SetDlgItemInt(picker, PickerGreen, GetGValue(colour), FALSE);
            SetDlgItemInt(picker, PickerBlue, GetBValue(colour), FALSE);
            SendMessageA(GetDlgItem(picker, IDOK), BM_CLICK, 0, 0);
        });
        SendMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        SendMessageA(control, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
        return picked;
    }
    case Do::Enter:
        // Posted rather than sent, because it is the modal loop that turns Enter into the default
        // button and Escape into Cancel. The answer says only that the key was queued; the dialog
        // ends after the driver has returned.
        return PostMessageA(KeyboardTarget(dialog), WM_KEYDOWN, VK_RETURN, 1) != FALSE;
    case Do::Escape:
        return PostMessageA(KeyboardTarget(dialog), WM_KEYDOWN, VK_ESCAPE, 1) != FALSE;
    case Do::CloseBox:
        // The same command the close box gives; default handling turns it into WM_CLOSE.
        return PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0) != FALSE;
    default:
        return false;
    }
}

class WindowsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module.Complete()) << "cannot load " << ModulePath();
        filter.reset(module.Create());
        ASSERT_NE(filter, nullptr);
        // The level to return to. TearDown compares with it while the filter still exists, so
        // handles kept by the filter after its dialog has closed are noticed too.
        held = studio::HeldControlHandles();
    }
    void TearDown() override { EXPECT_EQ(studio::HeldControlHandles(), held) << "control handles not given back"; }

    // Declared before filter so that it is destroyed after it: the filter's code, destructor
    // included, lives in the loaded DLL.
    LoadedModule module;
    std::unique_ptr<ImageFilter> filter;
    int held = 0;
};

TEST_F(WindowsDialogTest, SharedSetupCases) {
    for (const auto& c : dialog_cases::SetupCases()) {
        SCOPED_TRACE(c.name);
        const StarsSettings opened = dialog_cases::Prepare(*filter, c);
        DialogRunner runner;
        const int result = runner.Run([&] { return filter->ShowSetup(nullptr); },
                                      [&](HWND dialog) { dialog_cases::Drive(dialog, c.steps, Perform); });
        EXPECT_EQ(result, c.result);
        dialog_cases::CheckAfter(*filter, c, opened);
    }
}

// The shared sorted-list table on a real Win32 list, whose orders our window layer copies.
TEST(WindowsSortedList, OrdersAsTheSharedTableSays) {
    for (const dialog_cases::SortedListCase& c : dialog_cases::SortedListCases()) {
        SCOPED_TRACE(c.what);
        // A popup needs no parent window, and CBS_SORT makes the list choose each entry's place.
        HWND combo = CreateWindowExA(0, "COMBOBOX", "", WS_POPUP | CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL, 0, 0, 100,
                                     200, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(combo, nullptr);
        // Each index is the place a text took when it was added, not its final one: adding "b" and
        // then "a" answers 0 both times, though the list ends as "a", "b".
        std::vector<int> indices;
        for (const std::string& text : c.added)
            indices.push_back(
                static_cast<int>(SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()))));
        EXPECT_EQ(indices, c.indices);
        std::vector<std::string> list;
        const LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            // One byte more for the terminator that CB_GETLBTEXT writes. "Cam" needs 4 bytes, and
            // the resize below brings the string back to 3.
            std::string text(static_cast<size_t>(SendMessageA(combo, CB_GETLBTEXTLEN, i, 0)) + 1, '\0');
            SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
            text.resize(std::strlen(text.c_str()));
            list.push_back(text);
        }
        EXPECT_EQ(list, c.list);
        DestroyWindow(combo);
    }
}

TEST_F(WindowsDialogTest, SharedEndings) {
    studio::TheHost().Reset();
    studio::TheHost().Root().AddChild("Cam").MakeCamera(1.0f);
    for (const auto& c : dialog_cases::EndingCases()) {
        SCOPED_TRACE(c.name);
        DialogRunner runner;
        EXPECT_EQ(runner.Run([&] { return c.setup ? filter->ShowSetup(nullptr) : filter->ShowAbout(nullptr); },
                             [&](HWND dialog) { dialog_cases::Drive(dialog, {c.close}, Perform); }),
                  c.result);
        // Closing the dialog must not bring up another one, such as a question or a message.
        EXPECT_EQ(runner.Opened(), 1);
        dialog_cases::CheckEnding(c);
    }
}

// What the real controls hold on opening: the custom classes, the trackbar's range, the banner.
TEST_F(WindowsDialogTest, SetupDialogOpensWithRealControls) {
    studio::TheHost().Reset();
    studio::TheHost().Root().AddChild("Cam").MakeCamera(1.0f);
    StarsSettings s{};
    // Saving first fills the whole block with valid values, so only the count differs when it is
    // loaded back.
    ASSERT_EQ(filter->SaveSettings(&s), 1);
    s.count = 4321;
    ASSERT_EQ(filter->LoadSettings(&s), 1);
    DialogRunner runner;
    const int result =
        runner.Run([&] { return filter->ShowSetup(nullptr); },
                   [](HWND dialog) {
                       char caption[64] = {};
                       GetWindowTextA(dialog, caption, sizeof caption);
                       EXPECT_STREQ(caption, "Stars Control");
                       const struct {
                           int id;
                           const char* className;
                       } rows[] = {{IDC_DIMMEST_SPIN, "SpinnerControl"}, {IDC_DIMMEST_EDIT, "CustEdit"},
                                   {IDC_COLOUR_1, "ColorSwatch"},        {IDC_PREVIEW_PANE, "PreviewControl"},
                                   {IDC_SLIDER, TRACKBAR_CLASSA},        {IDC_CAMERA_LIST, "ComboBox"}};
                       for (const auto& row : rows) {
                           char name[64] = {};
                           GetClassNameA(GetDlgItem(dialog, row.id), name, sizeof name);
                           EXPECT_STREQ(name, row.className) << row.id;
                       }
                       HWND slider = GetDlgItem(dialog, IDC_SLIDER);
                       EXPECT_EQ(SendMessageA(slider, TBM_GETRANGEMIN, 0, 0), 0);
                       EXPECT_EQ(SendMessageA(slider, TBM_GETRANGEMAX, 0, 0), 100);
                       auto spinner = studio::InspectSpinner(GetDlgItem(dialog, IDC_COUNT_SPIN));
                       // A failed ASSERT leaves only the driver, before its Cancel click. The
                       // watchdog then ends the dialog, and Run reports that as well.
                       ASSERT_TRUE(spinner.has_value());
                       EXPECT_EQ(spinner->minimum, 1);
                       EXPECT_EQ(spinner->maximum, 1000000);
                       EXPECT_EQ(spinner->value, 4321);
                       EXPECT_EQ(spinner->edit, GetDlgItem(dialog, IDC_COUNT_EDIT));
                       // The banner is a static picture holding the module's banner bitmap.
                       HWND picture = nullptr;
                       // The picture is found by its static style rather than by an id; if there
                       // were several, the last would be taken.
                       for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
                           if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP) picture = child;
                       ASSERT_NE(picture, nullptr);
                       HBITMAP banner = reinterpret_cast<HBITMAP>(SendMessageA(picture, STM_GETIMAGE, IMAGE_BITMAP, 0));
                       ASSERT_NE(banner, nullptr);
                       BITMAP info{};
                       ASSERT_NE(GetObjectA(banner, sizeof info, &info), 0);
                       EXPECT_EQ(info.bmWidth, 320);
                       EXPECT_EQ(info.bmHeight, 69);
                       SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
                   });
    EXPECT_EQ(result, 0);
}

// The spinner tells its dialog of every change; "Real Time" renders on each one.
TEST_F(WindowsDialogTest, SpinnerChangesRenderLivePreviews) {
    studio::TheHost().Reset();
    DialogRunner runner;
    const int result =
        runner.Run([&] { return filter->ShowSetup(nullptr); },
                   [](HWND dialog) {
                       // Without a camera every preview fails and unchecks "Real Time" again.
                       SendMessageA(GetDlgItem(dialog, IDC_REAL_TIME), BM_SETCHECK, BST_CHECKED, 0);
                       HWND spinner = GetDlgItem(dialog, IDC_DIMMEST_SPIN);
                       // BM_SETCHECK sends no click notification, so checking the box renders
                       // nothing and the single log entry comes from this press. The change, the
                       // failed render and the unchecking all happen before the call returns.
                       SendMessageA(spinner, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
                       EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_REAL_TIME), static_cast<UINT>(BST_UNCHECKED));
                       EXPECT_EQ(studio::TheHost().LogEntries().size(), 1u);
                       SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
                   });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(studio::TheHost().LogEntries().size(), 1u);
    EXPECT_EQ(studio::TheHost().LogEntries()[0].text, "Camera not found");
}

// The preview pane paints through real GDI: its sunken frame, then the rendered stars 1:1.
TEST_F(WindowsDialogTest, PreviewPaintsTheFrameAndTheStarsIntoThePane) {
    studio::TheHost().Reset();
    studio::TheHost().Root().AddChild("Cam").MakeCamera(1.0f);
    StarsSettings s{};
    ASSERT_EQ(filter->SaveSettings(&s), 1);
    std::strcpy(s.cameraName, "Cam");
    s.count = 3000;
    ASSERT_EQ(filter->LoadSettings(&s), 1);
    // Starting values that no successful reading gives, so a driver that never ran cannot pass the
    // checks.
    int litBefore = -1, litAfter = -1;
    COLORREF corner = CLR_INVALID, farCorner = CLR_INVALID;
    DialogRunner runner;
    const auto lit = [](HDC dc) {
        int n = 0;
        // Starts two pixels in, clear of the frame, and covers 320 by 196 pixels. GetPixel answers
        // CLR_INVALID outside the visible area, which counts as lit here, so a count of 0 also
        // shows that all the sampled points could be read.
        for (int y = 2; y < 198; ++y)
            for (int x = 2; x < 322; ++x) n += (GetPixel(dc, x, y) & 0x00FFFFFF) != 0;
        return n;
    };
    const int result = runner.Run([&] { return filter->ShowSetup(nullptr); },
                                  [&](HWND dialog) {
                                      HWND pane = GetDlgItem(dialog, IDC_PREVIEW_PANE);
                                      // Paints now what is still waiting for WM_PAINT; otherwise
                                      // the pixels read could be from before the first paint.
                                      UpdateWindow(pane);
                                      HDC dc = GetDC(pane);
                                      litBefore = lit(dc);
                                      // The pane is read right after this without another
                                      // UpdateWindow, so the preview has to be on the screen by
                                      // the time the click returns.
                                      SendMessageA(GetDlgItem(dialog, IDC_PREVIEW), BM_CLICK, 0, 0);
                                      litAfter = lit(dc);
                                      corner = GetPixel(dc, 0, 0);
                                      RECT client{};
                                      GetClientRect(pane, &client);
                                      // The pane is laid out in dialog units, so its pixel size
                                      // depends on the font; the far corner is taken from the
                                      // actual client area.
                                      farCorner = GetPixel(dc, client.right - 1, client.bottom - 1);
                                      ReleaseDC(pane, dc);
                                      SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
                                  });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(litBefore, 0) << "the pane opens with the cleared preview";
    EXPECT_GT(litAfter, 50) << "the preview drew stars";
    EXPECT_EQ(corner, 0x00808080u) << "shadow along the top and left";
    EXPECT_EQ(farCorner, 0x00FFFFFFu) << "light along the bottom and right";
    EXPECT_TRUE(studio::TheHost().LogEntries().empty());
}

}  // namespace
}  // namespace windows_test
