// SPDX-License-Identifier: MIT
// Shared set-up of the drawing tests: a filter drawing into a bitmap that records every
// pixel written, and the deposits read back as (pixel, level) records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "draw/canvas.h"
#include "plugin/stars_filter.h"
#include "studio/host/host.h"
#include "tests/support/disc_expectation.h"

// Pixels compare and print channel by channel; found by lookup next to the host type.
inline bool operator==(const BMM_Color_64& a, const BMM_Color_64& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

inline void PrintTo(const BMM_Color_64& c, std::ostream* os) {
    *os << std::hex << "{r 0x" << c.r << ", g 0x" << c.g << ", b 0x" << c.b << ", a 0x" << c.a << "}" << std::dec;
}

namespace draw_test {

// One deposit as the bitmap saw it.
using tervane_test::Deposit;

inline constexpr BMM_Color_64 White = {0xFF00, 0xFF00, 0xFF00, 0};

// A bitmap with storage that logs each PutPixels. When forgetful it keeps nothing, so
// every read answers the fill and each write of a white deposit carries 256 × level in
// red, whatever landed on that pixel before.
class RecordingBitmap final : public Bitmap, public BitmapStorage {
public:
    struct Write {
        int x;
        int y;
        BMM_Color_64 pixel;
    };

    RecordingBitmap(int width, int height, bool forgetful = false, BMM_Color_64 fill = {})
        : width_(width), height_(height), forgetful_(forgetful), pixels_(size_t(width) * height, fill) {}

    BitmapStorage* Storage() override { return this; }
    int PutPixels(int x, int y, int count, const BMM_Color_64* pixels) override {
        EXPECT_EQ(count, 1);
        EXPECT_TRUE(Inside(x, y)) << x << ", " << y;
        if (count != 1 || !Inside(x, y)) return 0;
        writes.push_back({x, y, *pixels});
        if (!forgetful_) At(x, y) = *pixels;
        return 1;
    }
    int Fill(int, int, int, int) override { return 0; }
    void* ToDib(int, uint8_t*, int) override { return nullptr; }
    void DeleteThis() override {}

    uint16_t StorageWidth() override { return uint16_t(width_); }
    uint16_t StorageHeight() override { return uint16_t(height_); }
    float StorageAspect() override { return 1.0f; }
    int ReadPixel(int x, int y, int count, BMM_Color_64* out) override {
        ++reads;
        if (count != 1 || !Inside(x, y)) return 0;
        *out = At(x, y);
        return 1;
    }
    int ReadRow(int, int, int, BMM_Color_64*) override { return 0; }
    int CopyPixelsFrom(Bitmap*, int, BMM_Color_64, void*) override { return 0; }
    RenderInfo* GetRenderInfo() override { return nullptr; }

    BMM_Color_64& At(int x, int y) { return pixels_[size_t(y) * width_ + x]; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Deposits of white light into black pixels, in the order they were made.
    std::vector<Deposit> Deposits() const {
        std::vector<Deposit> out;
        for (const Write& w : writes) out.push_back({w.x, w.y, w.pixel.r / 256});
        return out;
    }

    std::vector<Write> writes;
    int reads = 0;

private:
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    int width_;
    int height_;
    bool forgetful_;
    std::vector<BMM_Color_64> pixels_;
};

// A filter in foreground mode drawing every row in white into a forgetful 64 × 48 canvas.
class DrawTest : public ::testing::Test {
protected:
    explicit DrawTest(int width = 64, int height = 48) : canvas(width, height, true) {}

    void SetUp() override {
        studio::TheHost().Reset();
        studio::TheHost().SetAssertQuiet(true);
        filter.settings.foreground = 1;
        filter.drawMode = AllRows;
        filter.aspect = 1.0f;
        starColour = White;
        targetBitmap = &canvas;
    }
    void TearDown() override {
        targetBitmap = nullptr;
        starColour = White;
    }

    std::vector<Deposit> Deposits() const { return canvas.Deposits(); }

    // What the drawing routines draw on, taken from the filter and the target as they stand at
    // the call, in the colour given.
    draw::Canvas Target(const BMM_Color_64& colour = starColour) const { return draw::CanvasOf(filter, colour); }

    StarsFilter filter;
    RecordingBitmap canvas;
};

}  // namespace draw_test
