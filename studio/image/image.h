// SPDX-License-Identifier: MIT
// Images the studio reads and writes: plates under the stars, and the frames it renders.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace studio {

// One pixel, 16 bits a channel. The host's scale puts full intensity, and full opacity, at
// 0xFF00. Whether colour is straight or premultiplied by alpha is the owner's to say: a PNG
// holds straight colour, an OpenEXR file and the host's frame premultiplied colour.
struct Rgba16 {
    std::uint16_t r = 0;
    std::uint16_t g = 0;
    std::uint16_t b = 0;
    std::uint16_t a = 0;
    bool operator==(const Rgba16&) const = default;
};
static_assert(sizeof(Rgba16) == 8, "four packed 16-bit channels");

inline constexpr std::uint16_t fullValue = 0xFF00;
// A float channel value (1.0 full) in the host's units, clipped to 0 .. 65535 (NaN to 0).
inline std::uint16_t HostLevel(float f) {
    if (!(f > 0.0f)) return 0;
    const double v = double(f) * fullValue;
    return v >= 65535.0 ? 65535 : std::uint16_t(std::lround(v));
}
// Plates larger than this on either side are refused before anything is allocated.
inline constexpr int maxImageSide = 16384;

// A named text a frame file carries beside its pixels: a PNG text chunk, an OpenEXR string
// attribute. Keys are 1 to 79 printable Latin-1 characters (PNG's rule, which OpenEXR's
// attribute names also meet); values are any bytes, UTF-8 by convention.
struct ImageText {
    std::string key;
    std::string value;
    bool operator==(const ImageText&) const = default;
};

// The attributes of an OpenEXR file's header other than its texts, held for a frame written
// from that file; defined where OpenEXR is.
struct ExrAttributes;

// Rows top to bottom, pixels left to right: pixels[y * width + x].
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgba16> pixels;
    // Width over height of one pixel: frame writers put it into the file's header.
    float pixelAspect = 1.0f;
    // Written into frame files in this order; readers fill it from the file (PNG's in file
    // order, OpenEXR's in name order, as its header keeps them).
    std::vector<ImageText> texts;
    // Plates whose values may lie outside the host's 0 .. 65535 (OpenEXR): how many channel
    // values were clipped into it (NaN included), and the lowest and highest of them.
    std::int64_t clippedValues = 0;
    float lowestClipped = 0;
    float highestClipped = 0;
    // An OpenEXR plate's values as the file holds them, unclipped: red, green, blue, alpha a
    // pixel (alpha 1 where the file has none). Empty for PNG. A writer of OpenEXR frames
    // writes these rather than the pixels when they are there.
    std::vector<float> values;
    // Channels of the file read, or to write: 3 (no alpha) or 4.
    int channels = 4;
    // An OpenEXR plate's header attributes but its texts and its layout; an OpenEXR writer
    // copies them into its header.
    std::shared_ptr<const ExrAttributes> exrAttributes;

    Image() = default;
    Image(int w, int h) : width(w), height(h), pixels(std::size_t(w) * std::size_t(h)) {}
    Rgba16& At(int x, int y) { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    const Rgba16& At(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

}  // namespace studio
