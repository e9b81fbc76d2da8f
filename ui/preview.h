// SPDX-License-Identifier: MIT
// The setup dialog's preview pane: the 320 × 196 preview bitmap, the "PreviewControl"
// window class that shows it, and its painting.
#pragma once

#include <cstdint>

#include "platform/win32.h"

inline constexpr int PreviewWidth = 320;
inline constexpr int PreviewHeight = 196;
// Where the image sits in the pane's client area, inside its one-pixel border and a gap.
inline constexpr int PreviewInset = 2;

extern int32_t previewClassRegistered;  // 1 once "PreviewControl" is registered; never reset
extern int32_t previewBusy;             // 1 while a preview render runs

// Makes the preview bitmap, cleared to black, and makes it targetBitmap.
void CreatePreviewBitmap();
// Deletes the bitmap targetBitmap refers to, if any, and clears targetBitmap.
void DeletePreviewBitmap();
// Registers "PreviewControl" once per process.
void RegisterPreviewClass(HINSTANCE instance);
LRESULT CALLBACK PreviewWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Draws the pane's border along its client rectangle and targetBitmap inside it.
void PaintPreview(HWND window, HDC dc);
