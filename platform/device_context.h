// SPDX-License-Identifier: MIT
// What the painting files of the platform library share: live windows, the surface a context
// paints and one pixel put into it. Nothing outside platform/ includes this.
#pragma once

#include "platform/gdi.h"

namespace platform {

struct Window;

// The window a handle names; null, with the last error set to ERROR_INVALID_WINDOW_HANDLE, for a
// handle that names none.
Window* Live(HWND window);

// The surface a live context paints; null (last error set) otherwise.
Surface* SurfaceOfContext(HDC dc);

// Sets one pixel of surface; a pixel outside it is dropped.
void Put(Surface& surface, int x, int y, unsigned char red, unsigned char green, unsigned char blue);

}  // namespace platform
