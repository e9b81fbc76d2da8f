// SPDX-License-Identifier: MIT
// Windows, classes, messages and the combo box of the platform layer.
//
// Sections:
//   Recording class and fixture  a class that records what it hears; combo box helpers
//   Classes                      names found ignoring case, registered once
//   Windows                      creation, children, text, enabling, destruction, handles, user data
//   Lists and the combo box      sorted order, search, selection, a user's pick
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "platform/window_model.h"
#include "tests/dialog_cases/list_cases.h"

namespace {

// ---------------------------------------------------------------------------------------
// Recording class and fixture

constexpr DWORD ErrorInvalidWindowHandle = 1400;
// These have the values of the matching Win32 error codes and are compared with GetLastError after
// a refused call.
constexpr DWORD ErrorCannotFindWndClass = 1407;
constexpr DWORD ErrorClassAlreadyExists = 1410;
constexpr DWORD ErrorControlIdNotFound = 1421;

// One message as the procedure received it. A pointer in lParam is kept as a bare value and may
// point at nothing by the time a test reads the record, so compare it but do not follow it.
struct Heard {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// What the recording class's procedure has heard, and what it answers to WM_CREATE.
std::vector<Heard> heard;
// Zero lets creation go on; the test of a refused create sets it to -1.
LRESULT createAnswer = 0;
// Copied out while WM_CREATE is being handled, so tests need not follow the recorded lParam later.
LPVOID lastCreateParam = nullptr;
// While a window of the recording class hears WM_DESTROY, the control it looks for.
int destroyLookupId = 0;
// Holds the first control found, and a later WM_DESTROY does not replace it.
HWND destroyLookupFound = nullptr;

// Records first and decides afterwards, so a message is noted whatever the answer. WM_CREATE is
// answered here from createAnswer; the rest goes on to DefWindowProcA, which keeps text and
// enabling working for these windows.
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    heard.push_back({window, message, wParam, lParam});
    if (message == WM_CREATE) {
        lastCreateParam = reinterpret_cast<const platform::CreateStruct*>(lParam)->lpCreateParams;
        return createAnswer;
    }
    if (message == WM_DESTROY && destroyLookupId != 0 && destroyLookupFound == nullptr)
        destroyLookupFound = GetDlgItem(window, destroyLookupId);
    return DefWindowProcA(window, message, wParam, lParam);
}

// Registers the class on the first call only, through the static local, because a second
// registration of the same name would fail. Later calls reuse the stored result, so a failed
// registration is reported by each test that asks for the class.
const char* RecordingClass() {
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = "RecordingWindow";
        return RegisterClassA(&wc) != FALSE;
    }();
    EXPECT_TRUE(registered);
    return "RecordingWindow";
}

// For a child window the menu argument carries the control id. Going through intptr_t widens the
// int to pointer size before the cast.
HMENU Id(int id) { return reinterpret_cast<HMENU>(static_cast<intptr_t>(id)); }

std::vector<UINT> MessagesTo(HWND window) {
    std::vector<UINT> out;
    for (const Heard& h : heard)
        if (h.window == window) out.push_back(h.message);
    return out;
}

// Gives each test clean recording state and checks that it leaves no window behind. The recorded
// state is global and outlives a test, so SetUp has to reset all of it.
class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        heard.clear();
        createAnswer = 0;
        lastCreateParam = nullptr;
        destroyLookupId = 0;
        destroyLookupFound = nullptr;
        // The count is compared with this starting value, not with zero, so windows from elsewhere
        // do not matter.
        liveBefore = platform::LiveWindowCount();
    }
    void TearDown() override {
        // Only windows without a parent need to be listed, as destroying one takes its children
        // along. A window that the test has already destroyed just answers FALSE here.
        for (HWND w : made) DestroyWindow(w);
        EXPECT_EQ(platform::LiveWindowCount(), liveBefore) << "a window outlived its test";
    }
    HWND Top(const char* text = "top") {
        HWND w =
            CreateWindowExA(0, RecordingClass(), text, WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
        made.push_back(w);
        return w;
    }
    // Not added to `made`: the child is destroyed with its parent, so the parent must be one that
    // gets destroyed.
    HWND Child(HWND parent, const char* className, int id, DWORD style = 0, const char* text = "") {
        return CreateWindowExA(0, className, text, WS_CHILD | style, 1, 2, 30, 40, parent, Id(id), nullptr, nullptr);
    }
    HWND SortedCombo(HWND parent, int id = 1015) {
        return Child(parent, "ComboBox", id, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL);
    }
    std::vector<HWND> made;
    int liveBefore = 0;
};

// Reads the list back through messages alone, asking for each length before its text. "Alpha"
// answers 5, so six bytes are given and the last must become the terminator. The '?' fill shows up
// if it was never written.
std::vector<std::string> Items(HWND combo) {
    std::vector<std::string> out;
    const LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        std::string text(static_cast<size_t>(length) + 1, '?');
        EXPECT_EQ(SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data())),
                  length);
        EXPECT_EQ(text.back(), '\0');
        text.pop_back();
        out.push_back(text);
    }
    return out;
}

// Answers the index at which the entry landed, which in a sorted box depends on what is already
// there.
LRESULT Add(HWND combo, const char* text) {
    return SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

// Also checks that the returned count equals the length of the copied text. The buffer holds at
// most 63 characters, so longer texts come back cut.
std::string TextOf(HWND window) {
    char buffer[64];
    const int n = GetWindowTextA(window, buffer, sizeof buffer);
    EXPECT_EQ(n, static_cast<int>(std::string(buffer).size()));
    return buffer;
}

// ---------------------------------------------------------------------------------------
// Classes

TEST_F(WindowsTest, ClassNamesResolveIgnoringCase) {
    HWND top = Top();
    for (const char* spelling : {"ComboBox", "combobox", "COMBOBOX", "cOmBoBoX"}) {
        HWND combo = Child(top, spelling, 7);
        ASSERT_NE(combo, nullptr) << spelling;
        // The window reports the name as it was registered, not as the caller spelled it.
        EXPECT_EQ(platform::FindWindowObject(combo)->className, "ComboBox") << spelling;
        EXPECT_NE(platform::ComboBoxOf(combo), nullptr) << spelling;
    }
    // Works because Top() above has already registered the recording class; this call names it
    // directly.
    HWND custom = CreateWindowExA(0, "recordingWINDOW", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(custom, nullptr);
    made.push_back(custom);
    EXPECT_EQ(platform::FindWindowObject(custom)->className, "RecordingWindow");

    // A shorter name, a longer name and an empty one show that the whole name must match.
    for (const char* unknown : {"Combo", "ComboBoxes", ""}) {
        EXPECT_EQ(CreateWindowExA(0, unknown, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr)
            << unknown;
        EXPECT_EQ(GetLastError(), ErrorCannotFindWndClass) << unknown;
    }
    EXPECT_EQ(CreateWindowExA(0, nullptr, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
}

// Uses a class name of its own, because the first registration has to succeed and the class stays
// registered afterwards.
TEST_F(WindowsTest, RegisteringAClassTwiceFails) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "OnceOnlyClass";
    ASSERT_EQ(RegisterClassA(&wc), TRUE);
    EXPECT_TRUE(platform::IsClassRegistered("onceonlyclass"));

    struct Case {
        const char* name;
        WNDPROC procedure;
        DWORD error;
    };
    // The first three clash with a name already taken, by this test or by the built-in combo box,
    // whatever the case. The others lack a procedure or a usable name and get a different error.
    const Case refused[] = {
        {"OnceOnlyClass", RecordingProc, ErrorClassAlreadyExists},
        {"ONCEONLYCLASS", RecordingProc, ErrorClassAlreadyExists},
        {"combobox", RecordingProc, ErrorClassAlreadyExists},
        {"NoProcedure", nullptr, ERROR_INVALID_PARAMETER},
        {nullptr, RecordingProc, ERROR_INVALID_PARAMETER},
        {"", RecordingProc, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : refused) {
        WNDCLASSA again{};
        again.lpfnWndProc = c.procedure;
        again.lpszClassName = c.name;
        EXPECT_EQ(RegisterClassA(&again), FALSE) << (c.name ? c.name : "(null)");
        EXPECT_EQ(GetLastError(), c.error) << (c.name ? c.name : "(null)");
    }
    EXPECT_FALSE(platform::IsClassRegistered("NoProcedure"));
    EXPECT_EQ(RegisterClassA(nullptr), FALSE);
    // Built-in and ordinary classes share one set of names, so a built-in cannot take a registered
    // one either.
    EXPECT_FALSE(platform::RegisterBuiltinClass("OnceOnlyClass", RecordingProc));
}

// ---------------------------------------------------------------------------------------
// Windows

TEST_F(WindowsTest, CreationKeepsEveryFieldAndSendsCreate) {
    HWND top = Top("Stars Control");
    int marker = 0;
    HWND child = CreateWindowExA(WS_EX_CLIENTEDGE, RecordingClass(), "Camera", WS_CHILD | WS_VISIBLE | WS_DISABLED, 11,
                                 12, 13, 14, top, Id(1015), nullptr, &marker);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(lastCreateParam, &marker);
    // WM_CREATE is the only message sent during creation, even with WS_VISIBLE and WS_DISABLED in
    // the style.
    EXPECT_EQ(MessagesTo(child), std::vector<UINT>{WM_CREATE});

    const platform::Window* w = platform::FindWindowObject(child);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->handle, child);
    EXPECT_EQ(w->text, "Camera");
    EXPECT_EQ(w->style, static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_DISABLED));
    EXPECT_EQ(w->exStyle, static_cast<DWORD>(WS_EX_CLIENTEDGE));
    EXPECT_EQ(w->id, 1015);
    // No EnableWindow call was made: the WS_DISABLED style bit alone starts the window disabled.
    EXPECT_FALSE(w->enabled);
    EXPECT_EQ(w->checkState, static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ((std::vector<int>{w->x, w->y, w->width, w->height}), (std::vector<int>{11, 12, 13, 14}));
    EXPECT_EQ(w->parent, platform::FindWindowObject(top));
    EXPECT_EQ(GetParent(child), top);
    EXPECT_EQ(GetParent(top), nullptr);
    EXPECT_EQ(GetDlgCtrlID(child), 1015);
    EXPECT_EQ(GetDlgCtrlID(top), 0);  // a top-level window's menu argument is no id
    EXPECT_EQ(IsWindowEnabled(child), FALSE);
    EXPECT_EQ(IsWindowEnabled(top), TRUE);
    EXPECT_EQ(TextOf(top), "Stars Control");

    // A child needs a live parent.
    EXPECT_EQ(CreateWindowExA(0, "ComboBox", "", WS_CHILD, 0, 0, 1, 1, nullptr, Id(1), nullptr, nullptr), nullptr);
}

TEST_F(WindowsTest, ChildrenAreFoundByIdInCreationOrder) {
    HWND top = Top();
    HWND a = Child(top, RecordingClass(), 20);
    HWND b = Child(top, "ComboBox", 1015);
    HWND c = Child(top, RecordingClass(), 20);  // same id: the first one wins
    HWND grandchild = Child(a, RecordingClass(), 30);
    std::vector<HWND> order;
    // The list holds direct children only, so the grandchild does not appear in it.
    for (const platform::Window* w : platform::FindWindowObject(top)->children) order.push_back(w->handle);
    EXPECT_EQ(order, (std::vector<HWND>{a, b, c}));

    struct Case {
        HWND dialog;
        int id;
        HWND expected;
    };
    // GetDlgItem does not search deeper than one level: id 30 is found from `a`, its parent, but
    // not from `top`.
    const Case cases[] = {{top, 20, a}, {top, 1015, b}, {a, 30, grandchild}, {top, 30, nullptr}, {top, 99, nullptr}};
    for (const Case& k : cases) {
        EXPECT_EQ(GetDlgItem(k.dialog, k.id), k.expected) << "id " << k.id;
        if (k.expected == nullptr) {
            EXPECT_EQ(GetLastError(), ErrorControlIdNotFound);
        }
    }
    // Zero here is the index of the first entry added, not a failure; the count of 1 on the next
    // line confirms it. The zero for id 99 below means that there was no such control.
    EXPECT_EQ(SendDlgItemMessageA(top, 1015, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("x")), 0);
    EXPECT_EQ(SendDlgItemMessageA(top, 1015, CB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(SendDlgItemMessageA(top, 99, CB_GETCOUNT, 0, 0), 0);
}

TEST_F(WindowsTest, TextIsSetReadAndCutToTheBuffer) {
    HWND top = Top("");
    EXPECT_EQ(SetWindowTextA(top, "Stars Control"), TRUE);
    EXPECT_EQ(SendMessageA(top, WM_GETTEXTLENGTH, 0, 0), 13);

    struct Case {
        int bufferMax;
        int copied;
        const char* text;
    };
    const Case cases[] = {
        {64, 13, "Stars Control"}, {14, 13, "Stars Control"}, {13, 12, "Stars Contro"}, {4, 3, "Sta"}, {1, 0, ""}};
    // The buffer is larger than the biggest bufferMax, so the byte just past the allowed part can
    // be inspected. With bufferMax 13, twelve letters and the terminator fill indices 0 to 12 and
    // index 13 must stay 'x'.
    for (const Case& c : cases) {
        char buffer[80];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(GetWindowTextA(top, buffer, c.bufferMax), c.copied) << c.bufferMax;
        EXPECT_STREQ(buffer, c.text) << c.bufferMax;
        EXPECT_EQ(buffer[c.bufferMax], 'x') << "wrote past the buffer of " << c.bufferMax;
    }
    // A null text is accepted and clears the title.
    EXPECT_EQ(SetWindowTextA(top, nullptr), TRUE);
    EXPECT_EQ(SendMessageA(top, WM_GETTEXTLENGTH, 0, 0), 0);
}

TEST_F(WindowsTest, EnablingAnswersThePreviousStateAndNotifiesChanges) {
    HWND top = Top();
    struct Step {
        BOOL enable;
        BOOL answer;  // non-zero when the window was disabled before
        bool notified;
    };
    // The window starts enabled, so the first step changes nothing. Step two disables it and
    // answers FALSE, as it was not disabled before. Step three repeats that, answers TRUE and
    // sends nothing. Step four enables it again, answers TRUE and sends WM_ENABLE.
    const Step steps[] = {{TRUE, FALSE, false}, {FALSE, FALSE, true}, {FALSE, TRUE, false}, {TRUE, TRUE, true}};
    for (const Step& s : steps) {
        heard.clear();
        EXPECT_EQ(EnableWindow(top, s.enable), s.answer);
        EXPECT_EQ(IsWindowEnabled(top), s.enable);
        // The style bit has to move together with the enabled state, since either may be read.
        EXPECT_EQ((platform::FindWindowObject(top)->style & WS_DISABLED) != 0, s.enable == FALSE);
        if (s.notified) {
            ASSERT_EQ(heard.size(), 1u);
            EXPECT_EQ(heard[0].message, static_cast<UINT>(WM_ENABLE));
            EXPECT_EQ(heard[0].wParam, static_cast<WPARAM>(s.enable));
        } else {
            EXPECT_TRUE(heard.empty());
        }
    }
}

TEST_F(WindowsTest, DestroyTellsTheWindowBeforeItsChildrenGo) {
    // Left out of `made` because the test destroys it itself.
    HWND top = CreateWindowExA(0, RecordingClass(), "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    HWND a = Child(top, RecordingClass(), 1);
    HWND a1 = Child(a, RecordingClass(), 11);
    HWND b = Child(top, RecordingClass(), 1015);
    HWND combo = SortedCombo(top, 2);
    ASSERT_NE(platform::FindWindowObject(combo), nullptr);
    // Drops the WM_CREATE records and sets the lookup only now, so that what follows comes from
    // the destruction alone.
    heard.clear();
    destroyLookupId = 1015;

    EXPECT_EQ(DestroyWindow(top), TRUE);
    std::vector<HWND> destroyed;
    for (const Heard& h : heard)
        if (h.message == WM_DESTROY) destroyed.push_back(h.window);
    // Each parent comes before its children and siblings go in creation order, so a1 is told
    // before b. The combo box is missing because its messages go to another procedure.
    EXPECT_EQ(destroyed, (std::vector<HWND>{top, a, a1, b}));
    // The top window hears WM_DESTROY first and is the only one with 1015 as a direct child, so
    // the lookup succeeds only if b is still attached at that moment.
    EXPECT_EQ(destroyLookupFound, b) << "the control was gone when its dialog heard WM_DESTROY";
    for (HWND w : {top, a, a1, b, combo}) EXPECT_EQ(platform::FindWindowObject(w), nullptr);
    EXPECT_EQ(DestroyWindow(top), FALSE);
    EXPECT_EQ(GetLastError(), ErrorInvalidWindowHandle);

    // A child destroyed alone leaves its parent's list.
    HWND parent = Top();
    HWND first = Child(parent, RecordingClass(), 1);
    HWND second = Child(parent, RecordingClass(), 2);
    EXPECT_EQ(DestroyWindow(first), TRUE);
    ASSERT_EQ(platform::FindWindowObject(parent)->children.size(), 1u);
    EXPECT_EQ(platform::FindWindowObject(parent)->children[0]->handle, second);
    EXPECT_EQ(GetDlgItem(parent, 1), nullptr);
}

TEST_F(WindowsTest, RefusedCreateLeavesNoWindow) {
    HWND top = Top();
    // Taken after the parent exists, so an equal count later means that the refused child is gone.
    const int live = platform::LiveWindowCount();
    createAnswer = -1;
    heard.clear();
    HWND refused = Child(top, RecordingClass(), 5);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(platform::LiveWindowCount(), live);
    EXPECT_TRUE(platform::FindWindowObject(top)->children.empty());
    // The window exists while WM_CREATE runs. After the answer of -1 it hears WM_DESTROY too, so a
    // procedure must cope with being destroyed after refusing its own creation.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].message, static_cast<UINT>(WM_CREATE));
    EXPECT_EQ(heard[1].message, static_cast<UINT>(WM_DESTROY));
    EXPECT_EQ(heard[0].window, heard[1].window);
    EXPECT_EQ(platform::FindWindowObject(heard[0].window), nullptr);
}

TEST_F(WindowsTest, HandlesThatAreNotLiveAreRefused) {
    HWND gone = CreateWindowExA(0, "ComboBox", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(gone, nullptr);
    ASSERT_EQ(DestroyWindow(gone), TRUE);
    HWND fresh = Top();  // handles are not reused: the old one must not reach this window
    ASSERT_NE(fresh, gone);
    int local = 0;
    // A null handle, a destroyed one, two made-up values and the address of a real variable. A
    // handle has to be looked up among live windows and not read through, as most of these point
    // at no window at all.
    const HWND handles[] = {nullptr, gone, reinterpret_cast<HWND>(uintptr_t{0x1234}), reinterpret_cast<HWND>(&local),
                            reinterpret_cast<HWND>(~uintptr_t{0})};
    for (HWND h : handles) {
        char buffer[8] = "unset";
        EXPECT_EQ(SendMessageA(h, CB_GETCOUNT, 0, 0), 0);
        // Checked straight after SendMessageA, before the calls below can change the last error.
        EXPECT_EQ(GetLastError(), ErrorInvalidWindowHandle);
        EXPECT_EQ(SendDlgItemMessageA(h, 1015, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("x")), 0);
        EXPECT_EQ(DefWindowProcA(h, WM_GETTEXTLENGTH, 0, 0), 0);
        EXPECT_EQ(GetDlgItem(h, 1015), nullptr);
        EXPECT_EQ(GetDlgCtrlID(h), 0);
        EXPECT_EQ(GetParent(h), nullptr);
        EXPECT_EQ(SetWindowTextA(h, "x"), FALSE);
        EXPECT_EQ(GetWindowTextA(h, buffer, sizeof buffer), 0);
        EXPECT_STREQ(buffer, "");
        EXPECT_EQ(EnableWindow(h, FALSE), FALSE);
        EXPECT_EQ(IsWindowEnabled(h), FALSE);
        EXPECT_EQ(DestroyWindow(h), FALSE);
        EXPECT_FALSE(platform::SetWindowUserData(h, &local));
        EXPECT_EQ(platform::WindowUserData(h), nullptr);
        EXPECT_EQ(platform::ComboBoxOf(h), nullptr);
        EXPECT_EQ(platform::UserSelectComboItem(h, 0), CB_ERR);
        EXPECT_EQ(CreateWindowExA(0, "ComboBox", "", WS_CHILD, 0, 0, 1, 1, h, Id(1), nullptr, nullptr), nullptr);
    }
    // The loop tried to disable each handle and set its text to "x", so an enabled window still
    // called "top" shows that none of those calls reached it.
    EXPECT_EQ(IsWindowEnabled(fresh), TRUE);
    EXPECT_EQ(TextOf(fresh), "top");
}

TEST_F(WindowsTest, UserDataBelongsToOneWindow) {
    HWND a = Top();
    HWND b = Top();
    int x = 0;
    EXPECT_EQ(platform::WindowUserData(a), nullptr);
    EXPECT_TRUE(platform::SetWindowUserData(a, &x));
    EXPECT_EQ(platform::WindowUserData(a), &x);
    EXPECT_EQ(platform::WindowUserData(b), nullptr);
}

// ---------------------------------------------------------------------------------------
// Lists and the combo box

TEST(CompareNoCase, OrdersAsTheSortedListDoes) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Plain byte order would get several of these wrong. '_' sorts before digits and letters, so
    // "Cam_top" precedes "Cam2". A hyphen counts only when the rest is equal: "Cam-top" against
    // "Camera" is decided by t against e, while "Cam-top" against "camtop" ties and the hyphen
    // then puts it later.
    const Case cases[] = {
        {"alpha", "ALPHA", 0},
        {"Alpha", "beta", -1},
        {"beta", "Alpha", 1},
        {"Cam", "cam1", -1},
        {"", "a", -1},
        {"_x", "Ab", -1},
        {"Z", "_", 1},
        {"a\xe9", "A\xe9", 0},
        {"a\xe9", "az", 1},
        {"Cam_top", "Cam2", -1},
        {"Cam-top", "Camera", 1},
        {"Cam-top", "camtop", 1},
        {"a-B", "A-b", 0},
        {"a'b", "a-b", -1},
        {"ab-", "a-b", -1},
        {"a b", "a_b", -1},
        {"+", "0", -1},
        // Above 0x7F no byte is a case of another.
        {"\xc9", "\xe9", -1},
    };
    for (const Case& c : cases) {
        const int r = platform::CompareNoCase(c.a, c.b);
        // Only the sign of the result is promised, so it is reduced to -1, 0 or 1: a result of 7
        // gives 1 - 0, and -3 gives 0 - 1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
        // Equality must agree with an ordering result of zero, or search and sorting would treat
        // the same text differently.
        EXPECT_EQ(platform::EqualNoCase(c.a, c.b), c.sign == 0) << c.a << " vs " << c.b;
    }
}

// The orders a real sorted Win32 list gives (tests/wine runs the same table there).
TEST_F(WindowsTest, SortedListOrdersAsWin32ListsDo) {
    HWND top = Top();
    for (const dialog_cases::SortedListCase& c : dialog_cases::SortedListCases()) {
        SCOPED_TRACE(c.what);
        HWND combo = SortedCombo(top);
        std::vector<int> indices;
        // Each index is the position at the moment of adding; later entries may push it down.
        for (const std::string& text : c.added) indices.push_back(static_cast<int>(Add(combo, text.c_str())));
        EXPECT_EQ(indices, c.indices);
        EXPECT_EQ(Items(combo), c.list);
        // A null text is refused, and the count on the next line shows that it added nothing.
        EXPECT_EQ(SendMessageA(combo, CB_ADDSTRING, 0, 0), CB_ERR);
        EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), static_cast<LRESULT>(c.added.size()));
        DestroyWindow(combo);
    }
}

TEST_F(WindowsTest, UnsortedListAppends) {
    HWND top = Top();
    HWND combo = Child(top, "ComboBox", 1015, CBS_DROPDOWNLIST);
    // Includes a duplicate, an empty text and names that differ only by case: all are kept, in the
    // order given.
    const char* texts[] = {"beta", "Alpha", "beta", "", "alpha"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Add(combo, texts[i]), i);
    EXPECT_EQ(Items(combo), (std::vector<std::string>{"beta", "Alpha", "beta", "", "alpha"}));
}

TEST_F(WindowsTest, ExactSearchIgnoresCaseAndStartsAfterTheGivenEntry) {
    HWND top = Top();
    HWND combo = SortedCombo(top);
    for (const char* text : {"Alpha", "alpha", "Beta", "Alphabet"}) Add(combo, text);
    // The later "alpha" goes before the equal "Alpha", as in a Win32 list.
    ASSERT_EQ(Items(combo), (std::vector<std::string>{"alpha", "Alpha", "Alphabet", "Beta"}));
    struct Case {
        WPARAM start;
        const char* text;
        LRESULT index;
    };
    // The search begins one past the start and wraps round until it has tried the start itself:
    // from 3, "BETA" is found at 3 again. A start of -1 begins at the front, also when only its
    // low 32 bits are set, which is a different value in a 64-bit WPARAM. A part of an entry, such
    // as "alp", does not match.
    const Case cases[] = {
        {static_cast<WPARAM>(-1), "ALPHA", 0},
        {static_cast<WPARAM>(static_cast<UINT>(-1)), "alpha", 0},
        {0, "alpha", 1},
        {1, "alpha", 0},  // wraps round
        {3, "alpha", 0},
        {static_cast<WPARAM>(-1), "beta", 3},
        {3, "BETA", 3},
        {99, "beta", 3},
        {static_cast<WPARAM>(-1), "alp", CB_ERR},
        {static_cast<WPARAM>(-1), "Alphabets", CB_ERR},
        {static_cast<WPARAM>(-1), "", CB_ERR},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SendMessageA(combo, CB_FINDSTRINGEXACT, c.start, reinterpret_cast<LPARAM>(c.text)), c.index)
            << c.text << " from " << static_cast<intptr_t>(c.start);
    EXPECT_EQ(SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), 0), CB_ERR);
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("Alpha")),
              CB_ERR);
}

TEST_F(WindowsTest, SelectionFollowsItsEntryAndShowsItsText) {
    HWND top = Top();
    HWND combo = SortedCombo(top);
    for (const char* text : {"b", "d"}) Add(combo, text);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    struct Step {
        WPARAM index;
        LRESULT answer;
        LRESULT selected;
        const char* text;
    };
    // CB_ERR is the answer to -1 even though clearing the selection is what was asked, so callers
    // cannot take it as a sign that nothing changed.
    const Step steps[] = {{1, 1, 1, "d"}, {0, 0, 0, "b"},          {static_cast<WPARAM>(-1), CB_ERR, CB_ERR, ""},
                          {1, 1, 1, "d"}, {2, CB_ERR, CB_ERR, ""},  // past the end clears, as -1 does
                          {1, 1, 1, "d"}};
    for (const Step& s : steps) {
        EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, s.index, 0), s.answer);
        EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), s.selected);
        EXPECT_EQ(TextOf(combo), s.text);
    }
    // An entry added above the selection moves it down with its text.
    EXPECT_EQ(Add(combo, "a"), 0);
    // "d" was selected at 1 and the new "a" went in at 0, so the same entry is now at 2. Adding
    // "e" after it moves nothing.
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(Add(combo, "e"), 3);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(TextOf(combo), "d");
    // Setting the text of a drop-down list selects the matching entry, or fails.
    EXPECT_EQ(SetWindowTextA(combo, "B"), TRUE);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(SetWindowTextA(combo, "zz"), FALSE);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 1);

    char buffer[8] = "keep";
    // The list is now a, b, d, e, so 4 is the first index past the end.
    for (WPARAM bad : {static_cast<WPARAM>(-1), WPARAM{4}, WPARAM{100}}) {
        EXPECT_EQ(SendMessageA(combo, CB_GETLBTEXT, bad, reinterpret_cast<LPARAM>(buffer)), CB_ERR);
        EXPECT_EQ(SendMessageA(combo, CB_GETLBTEXTLEN, bad, 0), CB_ERR);
    }
    // The failed reads above must leave the caller's buffer as it was.
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(SendMessageA(combo, CB_GETLBTEXT, 0, 0), CB_ERR);

    EXPECT_EQ(SendMessageA(combo, CB_RESETCONTENT, 0, 0), 0);
    EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(TextOf(combo), "");
    // With the list empty, even index 0 is past the end.
    EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, 0, 0), CB_ERR);
}

TEST_F(WindowsTest, AUserPickNotifiesTheParentOfAChange) {
    HWND top = Top();
    HWND combo = SortedCombo(top);
    for (const char* text : {"b", "a"}) Add(combo, text);
    heard.clear();
    struct Step {
        int index;
        LRESULT answer;
        bool notified;
    };
    // Nothing is selected at first, so picking 1 is a change. Picking 1 again still answers 1 but
    // tells the parent nothing, and an index outside the two entries is refused without a message.
    const Step steps[] = {{1, 1, true}, {1, 1, false}, {0, 0, true}, {2, CB_ERR, false}, {-1, CB_ERR, false}};
    for (const Step& s : steps) {
        heard.clear();
        EXPECT_EQ(platform::UserSelectComboItem(combo, s.index), s.answer);
        if (s.notified) {
            ASSERT_EQ(heard.size(), 1u);
            EXPECT_EQ(heard[0].window, top);
            EXPECT_EQ(heard[0].message, static_cast<UINT>(WM_COMMAND));
            // The low word holds the control id and the high word the notification code.
            EXPECT_EQ(heard[0].wParam, MAKEWPARAM(1015, CBN_SELCHANGE));
            EXPECT_EQ(heard[0].lParam, reinterpret_cast<LPARAM>(combo));
            EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), s.index);
        } else {
            EXPECT_TRUE(heard.empty());
        }
    }
    EXPECT_EQ(platform::ComboBoxOf(top), nullptr);
}

}  // namespace
