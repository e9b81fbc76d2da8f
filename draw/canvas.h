// SPDX-License-Identifier: MIT
// Where and how the drawing routines lay down light: the target bitmap (and its pixels in place
// when the host offers them), the rows a pass draws, the compositing mode and the colour, handed
// to every routine as one argument.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/stars_filter.h"

namespace draw {

struct Canvas {
    Bitmap* bitmap = nullptr;        // null: nothing receives light
    BMM_Color_64* pixels = nullptr;  // null: every deposit goes through the host's pixel services
    int width = 0;                   // 0 when the bitmap has no storage
    int height = 0;
    int32_t rows = AllRows;   // a DrawMode
    bool foreground = false;  // stars in front of opaque background pixels too
    BMM_Color_64 colour{};
};

// The pixels of a storage in place when the host program exports DirectPixelsExport and
// offers them for this storage; null otherwise, always on a host without the export.
BMM_Color_64* HostDirectPixels(BitmapStorage* storage);

// The canvas of a filter's drawing as it stands: the module's target bitmap, the filter's row
// selection and compositing mode, and colour. The bitmap's pixels and size are looked up once
// here instead of once per pixel.
inline Canvas CanvasOf(const StarsFilter& filter, const BMM_Color_64& colour) {
    Canvas canvas;
    canvas.bitmap = targetBitmap;
    canvas.rows = filter.drawMode;
    canvas.foreground = filter.settings.foreground != 0;
    canvas.colour = colour;
    BitmapStorage* storage = targetBitmap ? targetBitmap->Storage() : nullptr;
    if (storage) {
        canvas.pixels = HostDirectPixels(storage);
        canvas.width = storage->StorageWidth();
        canvas.height = storage->StorageHeight();
    }
    return canvas;
}

inline Canvas WithColour(Canvas canvas, const BMM_Color_64& colour) {
    canvas.colour = colour;
    return canvas;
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

// Through the host's pixel services: one read and, unless the star is hidden, one write.
void DepositThroughHost(const Canvas& canvas, int x, int y, int level);

// One pixel of light at the level in the canvas's colour: dropped on a row the canvas does not
// draw and outside the frame (column 0 and row 0 included).
inline void Deposit(const Canvas& canvas, int x, int y, int level) {
    if (canvas.rows == EvenRows && (y & 1) != 0) return;
    if (canvas.rows == OddRows && (y & 1) == 0) return;
    if (x <= 0 || y <= 0 || x >= canvas.width || y >= canvas.height) return;
    if (!canvas.pixels) {
        DepositThroughHost(canvas, x, y, level);
        return;
    }
    Composite(canvas.pixels[static_cast<size_t>(y) * static_cast<size_t>(canvas.width) + static_cast<size_t>(x)], level,
              canvas.colour, canvas.foreground);
}

// The anti-aliased box centred at (cx, cy), w by h pixels.
void Dot(const Canvas& canvas, float cx, float cy, float w, float h, int level);

// The anti-aliased disc of the radius in columns, reaching radius × yScale rows up and down;
// aspect is the pixel aspect its rows are measured in.
void Disc(const Canvas& canvas, float cx, float cy, float radius, float yScale, float aspect, int level);

// The motion streak from (x0, y0) to (x1, y1), laid down as boxes.
void Streak(const Canvas& canvas, float streakStart, int32_t blurDimming, float x0, float y0, float x1, float y1,
            float size, int level);

}  // namespace draw
