// SPDX-License-Identifier: MIT
// Plates from files: PNG or OpenEXR by their first bytes. Input: the file's bytes.
//
// The host reads plates up to 16384 pixels a side, which a few header bytes can claim; so
// that a run stays fast the harness skips inputs whose header declares more than 2^16
// pixels (the PNG IHDR, or any OpenEXR dataWindow or displayWindow attribute).
//
// Properties: an error starts with the path; an image is 1 to 16384 a side with one pixel
// per place; reading twice gives the same; a plate written back as 16-bit PNG reads back
// exactly, as 8-bit PNG with the low bytes cleared, as OpenEXR within half precision.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/module_harness.h"
#include "studio/image/image_io.h"

namespace {

constexpr uint64_t MaxPixels = uint64_t(1) << 16;
constexpr uint64_t MaxRoundTripPixels = 1 << 16;

uint32_t Big32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

int32_t Little32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

uint64_t BoxArea(const uint8_t* box) {
    const int64_t w = int64_t(Little32(box + 8)) - Little32(box) + 1;
    const int64_t h = int64_t(Little32(box + 12)) - Little32(box + 4) + 1;
    return w > 0 && h > 0 ? uint64_t(w) * uint64_t(h) : 0;
}

bool DeclaresTooMuch(const uint8_t* data, size_t size) {
    if (size >= 24 && data[0] == 0x89 && std::memcmp(data + 12, "IHDR", 4) == 0)
        return uint64_t(Big32(data + 16)) * Big32(data + 20) > MaxPixels;
    for (const char* attribute : {"dataWindow", "displayWindow"}) {
        std::string key = std::string(attribute) + '\0' + "box2i" + '\0';
        for (size_t i = 0; i + key.size() + 4 + 16 <= size; ++i)
            if (std::memcmp(data + i, key.data(), key.size()) == 0 && BoxArea(data + i + key.size() + 4) > MaxPixels)
                return true;
    }
    return false;
}

bool SameImage(const studio::Image& a, const studio::Image& b) {
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

void CheckRoundTrips(const studio::Image& image) {
    std::string error;
    studio::Image back;
    FUZZ_CHECK(studio::WritePng("back.png", image, 16, error), "%s", error.c_str());
    FUZZ_CHECK(studio::ReadPlate("back.png", back, error), "%s", error.c_str());
    FUZZ_CHECK(SameImage(image, back), "a 16-bit PNG does not read back as written");

    FUZZ_CHECK(studio::WritePng("back.png", image, 8, error), "%s", error.c_str());
    FUZZ_CHECK(studio::ReadPlate("back.png", back, error), "%s", error.c_str());
    studio::Image high = image;
    for (studio::Rgba16& p : high.pixels)
        p = {uint16_t(p.r & 0xFF00), uint16_t(p.g & 0xFF00), uint16_t(p.b & 0xFF00), uint16_t(p.a & 0xFF00)};
    FUZZ_CHECK(SameImage(high, back), "an 8-bit PNG does not read back as the high bytes");

    FUZZ_CHECK(studio::WriteExr("back.exr", image, error), "%s", error.c_str());
    FUZZ_CHECK(studio::ReadPlate("back.exr", back, error), "%s", error.c_str());
    FUZZ_CHECK(back.width == image.width && back.height == image.height, "OpenEXR size changed");
    // Half floats keep 11 significant bits: a relative error of 2^-11, plus the rounding to
    // a whole level on the way back.
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const studio::Rgba16& p = image.pixels[i];
        const studio::Rgba16& q = back.pixels[i];
        for (auto [v, w] : {std::pair{p.r, q.r}, {p.g, q.g}, {p.b, q.b}, {p.a, q.a}})
            FUZZ_CHECK(std::abs(int(v) - int(w)) <= int(v) / 1024 + 1, "OpenEXR turned %d into %d", v, w);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& sandbox = fuzz::Sandbox();
    (void)sandbox;
    if (DeclaresTooMuch(data, size)) return 0;
    fuzz::WriteFile("plate.bin", data, size);

    studio::Image first, second;
    std::string error, secondError;
    const bool ok = studio::ReadPlate("plate.bin", first, error);
    const bool again = studio::ReadPlate("plate.bin", second, secondError);
    FUZZ_CHECK(ok == again, "the same plate read twice: %d then %d", ok, again);
    if (!ok) {
        FUZZ_CHECK(error.rfind("plate.bin: ", 0) == 0, "error '%s' does not start with the path", error.c_str());
        FUZZ_CHECK(error == secondError, "two errors for one file: '%s', '%s'", error.c_str(), secondError.c_str());
        return 0;
    }
    FUZZ_CHECK(first.width >= 1 && first.height >= 1 && first.width <= studio::maxImageSide &&
                   first.height <= studio::maxImageSide,
               "a %d x %d plate", first.width, first.height);
    FUZZ_CHECK(first.pixels.size() == size_t(first.width) * size_t(first.height), "pixel count");
    FUZZ_CHECK(SameImage(first, second), "the same plate read twice differs");
    if (first.pixels.size() <= MaxRoundTripPixels) CheckRoundTrips(first);
    return 0;
}
