// SPDX-License-Identifier: MIT
// Module-wide state and procedures of the setup dialog and the about box. Only one setup
// dialog may be open in the module at a time: these are shared by all filters.
#pragma once

#include "host/controls.h"
#include "platform/win32.h"

class StarsFilter;

// The filter the open setup dialog edits; set at WM_INITDIALOG and left in place afterwards.
extern StarsFilter* dialogFilter;

// Taken at WM_INITDIALOG, released and nulled at WM_DESTROY.
extern ISpinnerControl* dimmestSpin;
extern ISpinnerControl* brightestSpin;
extern ISpinnerControl* starSizeSpin;
extern ISpinnerControl* amountSpin;
extern ISpinnerControl* dimmingSpin;
extern ISpinnerControl* seedSpin;
extern ISpinnerControl* countSpin;
extern ISpinnerControl* durationSpin;
extern ISpinnerControl* subdivisionsSpin;
extern ISpinnerControl* ditherSpin;
extern IColorSwatch* colourSwatches[4];

INT_PTR CALLBACK SetupDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
