// SPDX-License-Identifier: MIT
// Stock objects and cursors: fixed handles, nothing drawn with them.
#include <cstdint>

#include "platform/last_error.h"
#include "platform/win32.h"

namespace {

HCURSOR currentCursor = nullptr;

}  // namespace

extern "C" {

HGDIOBJ WINAPI GetStockObject(int object) {
    // Brushes 0 to 5, pens 6 to 8, fonts 10 to 17, the palette 15 and the DC brush and pen 18
    // and 19: one fixed address each. 9 names nothing.
    static unsigned char stock[20];
    if (object < 0 || object >= 20 || object == 9) return nullptr;
    return &stock[object];
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
    // The system's cursors (IDC_ARROW 32512 to IDC_HELP 32651) have one handle each; a module
    // here has no cursor resources.
    static unsigned char systemCursors[32651 - 32512 + 1];
    const uintptr_t id = reinterpret_cast<uintptr_t>(name);
    if (instance == nullptr && IS_INTRESOURCE(name) && id >= 32512 && id <= 32651)
        return reinterpret_cast<HCURSOR>(&systemCursors[id - 32512]);
    platform::SetLastErrorCode(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
    HCURSOR previous = currentCursor;
    currentCursor = cursor;
    return previous;
}

}  // extern "C"
