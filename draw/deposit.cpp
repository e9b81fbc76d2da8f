// SPDX-License-Identifier: MIT
// One pixel of light: row selection, frame bounds and compositing.
#include "draw/canvas.h"
#include "host/interface.h"
#include "plugin/stars_filter.h"

void draw::DepositThroughHost(const Canvas& canvas, int x, int y, int level) {
    BitmapStorage* storage = canvas.bitmap->Storage();
    BMM_Color_64 pixel;
    if (storage->ReadPixel(x, y, 1, &pixel) != 1) {
        assert1(582, "stars");
        return;
    }
    // An opaque background pixel hides the star and is not even written back.
    if (!Composite(pixel, level, canvas.colour, canvas.foreground)) return;
    canvas.bitmap->PutPixels(x, y, 1, &pixel);
}
