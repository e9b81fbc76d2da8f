// SPDX-License-Identifier: MIT
// Windows, classes and messages of the Win32 subset, and the combo box control.
//
// Sections:
//   Windows and classes     the model of live windows and registered classes, handles, text, destruction
//   Combo box               its list, search and selection, and its window procedure
//   For the platform layer  windows, classes, extra state and user data by handle
//   List order              how a sorted list orders text; a user's pick in a combo box
//   Win32 calls             the API the module calls: classes, windows, messages, text, enabling
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "platform/last_error.h"
#include "platform/window_model.h"

namespace platform {
namespace {

// ---------------------------------------------------------------------------------------
// Windows and classes

// Win32 answers that win32.h does not need to show the module.
constexpr DWORD ErrorInvalidWindowHandle = 1400;
constexpr DWORD ErrorCannotFindWndClass = 1407;
constexpr DWORD ErrorClassAlreadyExists = 1410;
constexpr DWORD ErrorControlIdNotFound = 1421;
constexpr DWORD ErrorTlwWithWsChild = 1406;
constexpr LRESULT CbOkay = 0;

struct WindowClass {
    std::string name;
    WNDPROC procedure = nullptr;
};

struct Model {
    std::vector<WindowClass> classes;
    std::unordered_map<uintptr_t, std::unique_ptr<Window>> windows;
    // Handles count up from here and are never reused; the step keeps them pointer-aligned.
    uintptr_t nextHandle = 0x10000;
};

LRESULT CALLBACK ComboBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

Model& TheModel() {
    static Model model = [] {
        Model m;
        m.classes.push_back({"ComboBox", ComboBoxProc});
        return m;
    }();
    return model;
}

const WindowClass* FindClass(std::string_view name) {
    for (const WindowClass& c : TheModel().classes)
        if (EqualNoCase(c.name, name)) return &c;
    return nullptr;
}

bool AddClass(std::string_view name, WNDPROC procedure) {
    if (name.empty() || procedure == nullptr) {
        SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (FindClass(name) != nullptr) {
        SetLastErrorCode(ErrorClassAlreadyExists);
        return false;
    }
    TheModel().classes.push_back({std::string(name), procedure});
    return true;
}

// The live window of a handle; a refused handle sets the error GetLastError reports.
Window* Live(HWND window) {
    Window* w = FindWindowObject(window);
    if (w == nullptr) SetLastErrorCode(ErrorInvalidWindowHandle);
    return w;
}

// Copies text into a caller's buffer of size bytes, cut to fit and always terminated.
// Answers the characters copied.
LRESULT CopyOut(const std::string& text, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<LRESULT>(n);
}

void DestroyTree(Window* w) {
    w->destroying = true;
    const HWND handle = w->handle;
    // The window hears WM_DESTROY while its children still exist, so that it can let go of
    // what it holds on them; then the children go, then the window itself. w stays alive
    // meanwhile: DestroyWindow ignores a window that is already being destroyed.
    SendMessageA(handle, WM_DESTROY, 0, 0);
    while (!w->children.empty()) {
        Window* child = w->children.front();
        if (child->destroying) {
            // Already on its way out further up this call chain; only unlink it here.
            w->children.erase(w->children.begin());
            child->parent = nullptr;
            continue;
        }
        DestroyTree(child);
    }
    if (w->parent != nullptr) {
        auto& siblings = w->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), w), siblings.end());
    }
    for (Window* child : w->children) child->parent = nullptr;
    TheModel().windows.erase(reinterpret_cast<uintptr_t>(handle));
}

// ---------------------------------------------------------------------------------------
// Combo box

// A list index travels in wParam as a 32-bit int, as in Win32: (WPARAM)-1 and
// (WPARAM)(UINT)-1 both mean -1.
int IndexOf(WPARAM wParam) { return static_cast<int32_t>(wParam); }

int ComboInsertionIndex(const ComboBoxState& combo, std::string_view text) {
    if (!combo.sorted) return static_cast<int>(combo.items.size());
    // The list's binary search: a text equal to the entry it meets goes just before that one,
    // so among equal entries the place depends on the search, as in a sorted Win32 list.
    int low = 0;
    int high = static_cast<int>(combo.items.size()) - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int order = CompareNoCase(combo.items[static_cast<size_t>(middle)], text);
        if (order == 0) return middle;
        if (order > 0) {
            high = middle - 1;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

int ComboFind(const ComboBoxState& combo, WPARAM start, const char* text) {
    const int count = static_cast<int>(combo.items.size());
    if (text == nullptr || count == 0) return CB_ERR;
    // The search begins after entry start and wraps round; -1 (or any index outside the
    // list) searches from the top.
    const int after = IndexOf(start);
    const int first = (after >= 0 && after < count) ? after + 1 : 0;
    for (int k = 0; k < count; ++k) {
        const int i = (first + k) % count;
        if (EqualNoCase(combo.items[static_cast<size_t>(i)], text)) return i;
    }
    return CB_ERR;
}

void ComboSelect(Window& w, ComboBoxState& combo, int index) {
    combo.selection = index;
    // A drop-down list shows the selected entry as its text.
    w.text = index >= 0 ? combo.items[static_cast<size_t>(index)] : std::string();
}

bool ValidIndex(const ComboBoxState& combo, WPARAM wParam) {
    const int i = IndexOf(wParam);
    return i >= 0 && i < static_cast<int>(combo.items.size());
}

LRESULT CALLBACK ComboBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = FindWindowObject(window);
    if (w == nullptr) return 0;
    if (message == WM_CREATE) {
        auto combo = std::make_unique<ComboBoxState>();
        combo->sorted = (w->style & CBS_SORT) != 0;
        w->extra = std::move(combo);
        return 0;
    }
    auto* combo = dynamic_cast<ComboBoxState*>(w->extra.get());
    if (combo == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    const char* text = reinterpret_cast<const char*>(lParam);
    switch (message) {
    case CB_ADDSTRING: {
        if (text == nullptr) return CB_ERR;
        const int index = ComboInsertionIndex(*combo, text);
        combo->items.insert(combo->items.begin() + index, text);
        // The selected entry stays selected when a new one lands above it.
        if (combo->selection >= index) ++combo->selection;
        return index;
    }
    case CB_FINDSTRINGEXACT:
        return ComboFind(*combo, wParam, text);
    case CB_SETCURSEL:
        // Win32 clears the selection for -1 and for an index past the end alike, and
        // answers CB_ERR for both.
        if (!ValidIndex(*combo, wParam)) {
            ComboSelect(*w, *combo, CB_ERR);
            return CB_ERR;
        }
        ComboSelect(*w, *combo, IndexOf(wParam));
        return combo->selection;
    case CB_GETCURSEL:
        return combo->selection;
    case CB_GETLBTEXT:
        if (!ValidIndex(*combo, wParam) || lParam == 0) return CB_ERR;
        {
            // The caller's buffer is CB_GETLBTEXTLEN + 1 bytes by contract.
            const std::string& item = combo->items[static_cast<size_t>(IndexOf(wParam))];
            std::memcpy(reinterpret_cast<char*>(lParam), item.c_str(), item.size() + 1);
            return static_cast<LRESULT>(item.size());
        }
    case CB_GETLBTEXTLEN:
        if (!ValidIndex(*combo, wParam)) return CB_ERR;
        return static_cast<LRESULT>(combo->items[static_cast<size_t>(IndexOf(wParam))].size());
    case CB_GETCOUNT:
        return static_cast<LRESULT>(combo->items.size());
    case CB_RESETCONTENT:
        combo->items.clear();
        ComboSelect(*w, *combo, CB_ERR);
        return CbOkay;
    case WM_SETTEXT:
        // A drop-down list can only show one of its entries: setting the text selects it.
        if (text == nullptr) return CB_ERR;
        {
            const int index = ComboFind(*combo, static_cast<WPARAM>(-1), text);
            if (index == CB_ERR) return CB_ERR;
            ComboSelect(*w, *combo, index);
            return TRUE;
        }
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// For the platform layer

Window* FindWindowObject(HWND window) {
    auto& windows = TheModel().windows;
    auto it = windows.find(reinterpret_cast<uintptr_t>(window));
    return it == windows.end() ? nullptr : it->second.get();
}

int LiveWindowCount() { return static_cast<int>(TheModel().windows.size()); }

bool RegisterBuiltinClass(std::string_view name, WNDPROC procedure) { return AddClass(name, procedure); }

WindowExtra* WindowExtraOf(HWND window) {
    Window* w = FindWindowObject(window);
    return w != nullptr ? w->extra.get() : nullptr;
}

bool SetWindowExtra(HWND window, std::unique_ptr<WindowExtra> extra) {
    Window* w = FindWindowObject(window);
    if (w == nullptr) return false;
    w->extra = std::move(extra);
    return true;
}

bool IsClassRegistered(std::string_view name) { return FindClass(name) != nullptr; }

bool SetWindowUserData(HWND window, void* data) {
    Window* w = Live(window);
    if (w == nullptr) return false;
    w->userData = data;
    return true;
}

void* WindowUserData(HWND window) {
    Window* w = Live(window);
    return w != nullptr ? w->userData : nullptr;
}

namespace {

// ---------------------------------------------------------------------------------------
// List order

// The order of ASCII text in a sorted Win32 list, which ignores case: space, punctuation and
// symbols in this order, then digits, then letters. Hyphen, apostrophe and the control
// characters weigh nothing at first (weight 0) and count only between texts that are
// otherwise equal. Bytes above 0x7F stand for different letters in different code pages;
// here they sort after every ASCII character, by byte value, each matching only itself.
constexpr std::string_view ListOrder = " !\"#$%&()*,./:;?@[\\]^_`{|}~+<=>0123456789abcdefghijklmnopqrstuvwxyz";

struct ListWeights {
    uint16_t primary[256] = {};
    uint16_t tieBreak[256] = {};  // of the characters whose primary weight is 0
};

constexpr ListWeights MakeListWeights() {
    ListWeights w;
    for (size_t i = 0; i < ListOrder.size(); ++i) w.primary[static_cast<unsigned char>(ListOrder[i])] = uint16_t(i + 1);
    for (int c = 'A'; c <= 'Z'; ++c) w.primary[c] = w.primary[c - 'A' + 'a'];
    for (int c = 0x80; c < 0x100; ++c) w.primary[c] = uint16_t(ListOrder.size() + 1 + (c - 0x80));
    w.tieBreak[static_cast<unsigned char>('\'')] = 1;
    w.tieBreak[static_cast<unsigned char>('-')] = 2;
    for (int c = 1; c < 0x20; ++c) w.tieBreak[c] = uint16_t(3 + c);
    w.tieBreak[0x7F] = 3 + 0x20;
    return w;
}
constexpr ListWeights listWeights = MakeListWeights();

int Primary(char c) { return listWeights.primary[static_cast<unsigned char>(c)]; }

}  // namespace

int CompareNoCase(std::string_view a, std::string_view b) {
    // First the characters that weigh something, one by one; a text that is a prefix of the
    // other sorts first.
    size_t i = 0, j = 0;
    for (;; ++i, ++j) {
        while (i < a.size() && Primary(a[i]) == 0) ++i;
        while (j < b.size() && Primary(b[j]) == 0) ++j;
        if (i == a.size() || j == b.size()) break;
        if (Primary(a[i]) != Primary(b[j])) return Primary(a[i]) < Primary(b[j]) ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    // Then the weightless ones, in the order they come: none before some, a later place
    // before an earlier one, then apostrophe before hyphen before control characters.
    for (i = 0, j = 0;; ++i, ++j) {
        while (i < a.size() && Primary(a[i]) != 0) ++i;
        while (j < b.size() && Primary(b[j]) != 0) ++j;
        if (i == a.size() || j == b.size()) return (i == a.size()) == (j == b.size()) ? 0 : i == a.size() ? -1 : 1;
        if (i != j) return i > j ? -1 : 1;
        const int ta = listWeights.tieBreak[static_cast<unsigned char>(a[i])];
        const int tb = listWeights.tieBreak[static_cast<unsigned char>(b[j])];
        if (ta != tb) return ta < tb ? -1 : 1;
    }
}

bool EqualNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }

ComboBoxState* ComboBoxOf(HWND window) {
    Window* w = FindWindowObject(window);
    return w != nullptr ? dynamic_cast<ComboBoxState*>(w->extra.get()) : nullptr;
}

LRESULT UserSelectComboItem(HWND combo, int index) {
    Window* w = FindWindowObject(combo);
    ComboBoxState* state = ComboBoxOf(combo);
    if (state == nullptr || index < 0 || index >= static_cast<int>(state->items.size())) return CB_ERR;
    const bool changed = state->selection != index;
    ComboSelect(*w, *state, index);
    if (changed && w->parent != nullptr)
        SendMessageA(w->parent->handle, WM_COMMAND, MAKEWPARAM(w->id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    return index;
}

}  // namespace platform

// ---------------------------------------------------------------------------------------
// Win32 calls

using platform::Window;

extern "C" {

BOOL WINAPI RegisterClassA(const WNDCLASSA* windowClass) {
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr || IS_INTRESOURCE(windowClass->lpszClassName)) {
        platform::SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return platform::AddClass(windowClass->lpszClassName, windowClass->lpfnWndProc) ? TRUE : FALSE;
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR text, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param) {
    if (className == nullptr || IS_INTRESOURCE(className)) {
        platform::SetLastErrorCode(platform::ErrorCannotFindWndClass);
        return nullptr;
    }
    const platform::WindowClass* windowClass = platform::FindClass(className);
    if (windowClass == nullptr) {
        platform::SetLastErrorCode(platform::ErrorCannotFindWndClass);
        return nullptr;
    }
    Window* parentWindow = nullptr;
    if (parent != nullptr) {
        parentWindow = platform::Live(parent);
        if (parentWindow == nullptr) return nullptr;
    } else if ((style & WS_CHILD) != 0) {
        platform::SetLastErrorCode(platform::ErrorTlwWithWsChild);
        return nullptr;
    }

    platform::Model& model = platform::TheModel();
    auto owned = std::make_unique<Window>();
    Window* w = owned.get();
    w->handle = reinterpret_cast<HWND>(model.nextHandle);
    model.nextHandle += 16;
    w->className = windowClass->name;
    // Only a child window's menu argument is an id; a top-level window's would be a menu.
    w->id = (style & WS_CHILD) != 0 ? static_cast<int>(reinterpret_cast<intptr_t>(menuOrId)) : 0;
    w->text = text != nullptr ? text : "";
    w->style = style;
    w->exStyle = exStyle;
    w->parent = parentWindow;
    w->enabled = (style & WS_DISABLED) == 0;
    w->x = x;
    w->y = y;
    w->width = width;
    w->height = height;
    w->procedure = windowClass->procedure;
    model.windows.emplace(reinterpret_cast<uintptr_t>(w->handle), std::move(owned));
    if (parentWindow != nullptr) parentWindow->children.push_back(w);

    const HWND handle = w->handle;
    platform::CreateStruct create{param,
                                  instance,
                                  menuOrId,
                                  parent,
                                  height,
                                  width,
                                  y,
                                  x,
                                  static_cast<LONG>(style),
                                  w->text.c_str(),
                                  w->className.c_str(),
                                  exStyle};
    const LRESULT answer = SendMessageA(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create));
    // -1 from WM_CREATE refuses the window; the procedure may also have destroyed it.
    if (answer == -1) {
        DestroyWindow(handle);
        platform::SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (platform::FindWindowObject(handle) == nullptr) return nullptr;
    return handle;
}

BOOL WINAPI DestroyWindow(HWND window) {
    Window* w = platform::Live(window);
    if (w == nullptr) return FALSE;
    if (w->destroying) return TRUE;
    platform::DestroyTree(w);
    return TRUE;
}

LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = platform::Live(window);
    if (w == nullptr) return 0;
    switch (message) {
    case WM_SETTEXT: {
        const char* text = reinterpret_cast<const char*>(lParam);
        w->text = text != nullptr ? text : "";
        return TRUE;
    }
    case WM_GETTEXT:
        return platform::CopyOut(w->text, reinterpret_cast<char*>(lParam), wParam);
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(w->text.size());
    default:
        // WM_ENABLE and the rest only tell the window what already happened.
        return 0;
    }
}

LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = platform::Live(window);
    if (w == nullptr) return 0;
    if (w->procedure == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    return w->procedure(window, message, wParam, lParam);
}

HWND WINAPI GetDlgItem(HWND dialog, int id) {
    Window* w = platform::Live(dialog);
    if (w == nullptr) return nullptr;
    for (Window* child : w->children)
        if (child->id == id) return child->handle;
    platform::SetLastErrorCode(platform::ErrorControlIdNotFound);
    return nullptr;
}

LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(dialog, id);
    if (item == nullptr) return 0;
    return SendMessageA(item, message, wParam, lParam);
}

int WINAPI GetDlgCtrlID(HWND window) {
    Window* w = platform::Live(window);
    return w != nullptr ? w->id : 0;
}

HWND WINAPI GetParent(HWND window) {
    Window* w = platform::Live(window);
    if (w == nullptr || w->parent == nullptr) return nullptr;
    return w->parent->handle;
}

BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text) {
    if (platform::Live(window) == nullptr) return FALSE;
    return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) == TRUE ? TRUE : FALSE;
}

int WINAPI GetWindowTextA(HWND window, LPSTR buffer, int bufferMax) {
    if (buffer == nullptr || bufferMax <= 0) return 0;
    buffer[0] = '\0';
    if (platform::Live(window) == nullptr) return 0;
    return static_cast<int>(
        SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(bufferMax), reinterpret_cast<LPARAM>(buffer)));
}

BOOL WINAPI EnableWindow(HWND window, BOOL enable) {
    Window* w = platform::Live(window);
    if (w == nullptr) return FALSE;
    const bool wasDisabled = !w->enabled;
    const bool now = enable != FALSE;
    if (w->enabled != now) {
        w->enabled = now;
        if (now)
            w->style &= ~static_cast<DWORD>(WS_DISABLED);
        else
            w->style |= static_cast<DWORD>(WS_DISABLED);
        SendMessageA(window, WM_ENABLE, now ? TRUE : FALSE, 0);
    }
    return wasDisabled ? TRUE : FALSE;
}

BOOL WINAPI IsWindowEnabled(HWND window) {
    Window* w = platform::Live(window);
    return w != nullptr && w->enabled ? TRUE : FALSE;
}

}  // extern "C"
