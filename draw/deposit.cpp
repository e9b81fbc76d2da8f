// One pixel of light: row selection, frame bounds and compositing.
#include <cstdint>

#include "host/interface.h"
#include "plugin/stars_filter.h"

namespace {

constexpr uint32_t FullChannel = 0xFF00;

uint16_t Saturate(uint32_t sum) { return static_cast<uint16_t>(sum > FullChannel ? FullChannel : sum); }

}  // namespace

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

    BMM_Color_64 pixel;
    if (storage->ReadPixel(x, y, 1, &pixel) != 1) {
        assert1(582, "stars");
        return;
    }

    // add = v × scale / divisor, all unsigned 32-bit: at most 0xFF00 × 255 × 255.
    const uint32_t lit = static_cast<uint32_t>(level);
    uint32_t scale;
    uint32_t divisor;
    if (settings.foreground != 0 || pixel.a == 0) {
        scale = lit;
        divisor = 255;
    } else {
        const uint32_t a8 = pixel.a >> 8;
        // An opaque background pixel hides the star and is not even written back.
        if (a8 == 255) return;
        scale = (255 - a8) * lit;
        divisor = 65025;
    }
    pixel.r = Saturate(pixel.r + scale * colour.r / divisor);
    pixel.g = Saturate(pixel.g + scale * colour.g / divisor);
    pixel.b = Saturate(pixel.b + scale * colour.b / divisor);
    targetBitmap->PutPixels(x, y, 1, &pixel);
}
