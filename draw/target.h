// The target bitmap as the drawing routines reach it for one shape: its size and, when the
// host offers them, its pixels in place, so a deposit costs no host call.
#pragma once

#include <cstdint>

#include "plugin/stars_filter.h"

namespace draw {

struct Target {
    BMM_Color_64* pixels;  // null: every deposit goes through the host's pixel services
    int width;             // 0 when the bitmap has no storage
    int height;
};

// The pixels of a storage in place when the host program exports DirectPixelsExport and
// offers them for this storage; null otherwise, always on a host without the export.
BMM_Color_64* HostDirectPixels(BitmapStorage* storage);

inline Target CurrentTarget() {
    BitmapStorage* storage = targetBitmap ? targetBitmap->Storage() : nullptr;
    if (!storage) return {nullptr, 0, 0};
    return {HostDirectPixels(storage), storage->StorageWidth(), storage->StorageHeight()};
}

inline uint16_t Saturate(uint32_t sum) { return static_cast<uint16_t>(sum > 0xFF00u ? 0xFF00u : sum); }

// Adds the colour at the level to a pixel read from the target; false when an opaque
// background pixel hides the star, and then the pixel must not be written back.
// add = v × scale / divisor, all unsigned 32-bit: at most 0xFF00 × 255 × 255. The two
// divisors are spelled out so that each division is by a constant.
inline bool Composite(BMM_Color_64& pixel, int level, const BMM_Color_64& colour, bool foreground) {
    const uint32_t lit = static_cast<uint32_t>(level);
    if (foreground || pixel.a == 0) {
        pixel.r = Saturate(pixel.r + lit * colour.r / 255u);
        pixel.g = Saturate(pixel.g + lit * colour.g / 255u);
        pixel.b = Saturate(pixel.b + lit * colour.b / 255u);
        return true;
    }
    const uint32_t a8 = pixel.a >> 8;
    if (a8 == 255) return false;
    const uint32_t scale = (255 - a8) * lit;
    pixel.r = Saturate(pixel.r + scale * colour.r / 65025u);
    pixel.g = Saturate(pixel.g + scale * colour.g / 65025u);
    pixel.b = Saturate(pixel.b + scale * colour.b / 65025u);
    return true;
}

// DepositLight with the target looked up once per shape instead of once per pixel.
inline void Deposit(StarsFilter& filter, const Target& target, int x, int y, int level, const BMM_Color_64& colour) {
    if (!target.pixels) {
        filter.DepositLight(x, y, level, colour);
        return;
    }
    if (filter.drawMode == EvenRows && (y & 1) != 0) return;
    if (filter.drawMode == OddRows && (y & 1) == 0) return;
    if (x <= 0 || y <= 0 || x >= target.width || y >= target.height) return;
    Composite(target.pixels[static_cast<size_t>(y) * static_cast<size_t>(target.width) + static_cast<size_t>(x)], level,
              colour, filter.settings.foreground != 0);
}

// The anti-aliased box of DrawDot into a target fetched by the caller.
void Dot(StarsFilter& filter, const Target& target, float cx, float cy, float w, float h, int level);

}  // namespace draw
