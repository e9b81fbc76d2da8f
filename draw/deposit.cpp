// One pixel of light: row selection, frame bounds and compositing.
#include <cstdint>

#include "draw/target.h"
#include "host/interface.h"
#include "plugin/stars_filter.h"

void StarsFilter::DepositLight(int x, int y, int level, const BMM_Color_64& colour) {
    if (drawMode == EvenRows && (y & 1) != 0) return;
    if (drawMode == OddRows && (y & 1) == 0) return;

    BitmapStorage* storage = targetBitmap ? targetBitmap->Storage() : nullptr;
    const int width = storage ? storage->StorageWidth() : 0;
    const int height = storage ? storage->StorageHeight() : 0;
    // Column 0 and row 0 never receive light.
    if (x <= 0) return;
    if (y <= 0) return;
    if (x >= width) return;
    if (y >= height) return;

    const bool foreground = settings.foreground != 0;
    if (BMM_Color_64* pixels = draw::HostDirectPixels(storage)) {
        // The host lets us at its pixels: the same read, sum and write, in place.
        draw::Composite(pixels[size_t(y) * size_t(width) + size_t(x)], level, colour, foreground);
        return;
    }

    BMM_Color_64 pixel;
    if (storage->ReadPixel(x, y, 1, &pixel) != 1) {
        assert1(582, "stars");
        return;
    }
    // An opaque background pixel hides the star and is not even written back.
    if (!draw::Composite(pixel, level, colour, foreground)) return;
    targetBitmap->PutPixels(x, y, 1, &pixel);
}
