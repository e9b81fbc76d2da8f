// SPDX-License-Identifier: MIT
// Window surfaces and the paint bookkeeping behind the painting functions of win32.h, as the
// displays, the host's drawing helpers and the tests see them. The module never includes this.
#pragma once

#include <span>
#include <vector>

#include "platform/win32.h"
#include "platform/window_classes.h"

namespace platform {

// A window's pixels at its client size: 24-bit, three bytes per pixel in the order red, green,
// blue, rows top first with no padding. A new surface is white; when the window changes size
// the surface follows, keeping what it holds at the top left and whitening the rest.
struct Surface {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    // 0x00BBGGRR, as a COLORREF; the caller keeps x, y inside.
    COLORREF Pixel(int x, int y) const;
};

// The surface of a live window, made or resized to the client size on the way. Null for a
// handle that is not live. Valid until the next painting call.
const Surface* WindowSurface(HWND window);

// One pixel of a window's surface; 0xFFFFFFFF (Win32's CLR_INVALID) outside it or for a handle
// that is not live.
COLORREF SurfacePixel(HWND window, int x, int y);

// The window a device context paints into; null when the context or its window is gone.
HWND WindowOfDC(HDC dc);

// FillRect, which the host's controls paint with, is declared in window_classes.h.

// The parts of a packed DIB: header (BITMAPINFOHEADER or a longer header that starts like it, or
// BITMAPCOREHEADER), colour table, pixel rows.
struct PackedDib {
    const BITMAPINFO* info = nullptr;  // the header, as the DIB functions take it
    const unsigned char* bits = nullptr;
    int width = 0;
    int height = 0;  // rows, positive whichever way they run
    bool topDown = false;
    int bitCount = 0;
};

// False when the header is unknown, uncompressed BI_RGB is not what it holds, or the block is
// shorter than header, colour table and rows together.
bool ParsePackedDib(std::span<const unsigned char> dib, PackedDib& out);

// Whether a window waits for WM_PAINT: InvalidateRect marks it, BeginPaint or a delivered
// WM_PAINT clears the mark.
bool NeedsPaint(HWND window);

// Sends WM_PAINT to every marked window that is visible (itself and its parents WS_VISIBLE),
// in the order they were marked, until none is left, as a message pump does when it runs out of
// other messages. A window whose procedure does not call BeginPaint is unmarked all the same, as
// DefWindowProc would validate it. Answers how many WM_PAINT messages went out.
int DeliverPendingPaints();

}  // namespace platform
