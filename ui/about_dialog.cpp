// SPDX-License-Identifier: MIT
#include "plugin/module.h"
#include "plugin/stars_filter.h"
#include "ui/setup_dialog.h"
#include "ui/setup_ids.h"

int StarsFilter::ShowAbout(HWND window) {
    return static_cast<int>(DialogBoxParamA(moduleInstance, MAKEINTRESOURCEA(AboutTemplateId), window, AboutDialogProc,
                                            reinterpret_cast<LPARAM>(this)));
}

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        CenterWindow(dialog, GetParent(dialog));
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        // A non-zero answer lets the system give the focus to the first control.
        return 1;
    case WM_COMMAND:
        // OK, and Cancel as Escape and the close box send it: the box only informs.
        if (LOWORD(wParam) == OkId || LOWORD(wParam) == CancelId) EndDialog(dialog, 1);
        return 1;
    default:
        return 0;
    }
}
