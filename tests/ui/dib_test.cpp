// SPDX-License-Identifier: MIT
// The packed-DIB helpers and BlitDib drawing into a window's surface.
#include "ui/dib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi.h"
#include "studio/host/bitmap.h"

namespace {

// The first four fields go into the header that is built; the last three are what the helpers must
// work out from it. The height serves as both, since it has to come back as it was put in.
struct HeaderCase {
    uint32_t headerSize;
    int bits;
    uint32_t coloursUsed;  // 40-byte headers only
    int height;
    int colours;
    int tableBytes;
    size_t rowsAt;
};

// Builds the header alone, without colour table or rows behind it, so the helpers' answers can
// come only from the header fields. The fields are copied in byte by byte, at their fixed offsets,
// because the block is a plain byte vector.
std::vector<unsigned char> Header(const HeaderCase& c) {
    std::vector<unsigned char> block(c.headerSize, 0);
    // Both kinds of header begin with their own size, which is how a reader tells one from the
    // other.
    std::memcpy(block.data(), &c.headerSize, 4);
    // The 40-byte header has 32-bit dimensions and a count of colours used; the 12-byte one has
    // 16-bit dimensions and no such count, so coloursUsed is left out of it.
    if (c.headerSize == 40) {
        const int32_t width = 3, height = c.height;
        const uint16_t planes = 1, bits = static_cast<uint16_t>(c.bits);
        std::memcpy(&block[4], &width, 4);
        std::memcpy(&block[8], &height, 4);
        std::memcpy(&block[12], &planes, 2);
        std::memcpy(&block[14], &bits, 2);
        std::memcpy(&block[32], &c.coloursUsed, 4);
    } else {
        // The short header's height is unsigned, so 65535 must come back as 65535 and not as -1.
        const uint16_t width = 3, height = static_cast<uint16_t>(c.height), planes = 1,
                       bits = static_cast<uint16_t>(c.bits);
        std::memcpy(&block[4], &width, 2);
        std::memcpy(&block[6], &height, 2);
        std::memcpy(&block[8], &planes, 2);
        std::memcpy(&block[10], &bits, 2);
    }
    return block;
}

TEST(DibHelpers, ColourTablesAndRowsFollowTheHeader) {
    // The rows start at the header size plus the table size. A table entry takes four bytes after
    // the long header and three after the short one: 40 + 256 × 4 = 1064, but 12 + 16 × 3 = 60. In
    // the 20000-colour case the table size is reported as 80000, while the rows are found at 40 +
    // 14464 = 14504.
    const HeaderCase cases[] = {
        {40, 8, 0, 5, 256, 1024, 1064},
        {40, 24, 0, 196, 0, 0, 40},
        {40, 1, 0, 2, 2, 8, 48},
        {40, 4, 0, 2, 16, 64, 104},
        {40, 8, 17, 2, 17, 68, 108},                                 // biClrUsed wins over the bit count
        {40, 32, 0, -9, 0, 0, 40},                                   // a top-down height is given as it stands
        {40, 8, 20000, 70000, 20000, 80000, 40 + (80000 & 0xFFFF)},  // the table size taken as 16 bits
        {12, 4, 0, 3, 16, 48, 60},
        {12, 8, 0, 500, 256, 768, 780},
        {12, 24, 0, 65535, 0, 0, 12},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.headerSize << "-byte header, " << c.bits << " bits, " << c.coloursUsed);
        const std::vector<unsigned char> header = Header(c);
        EXPECT_EQ(DibColourCount(header.data()), c.colours);
        EXPECT_EQ(DibColourTableSize(header.data()), c.tableBytes);
        // Compared as a distance from the start of the block, since the helper answers a pointer.
        EXPECT_EQ(DibBitsStart(header.data()) - header.data(), static_cast<ptrdiff_t>(c.rowsAt));
        EXPECT_EQ(DibRowCount(header.data()), c.height);
    }
}

// Gives each test a small window to draw in, its device context, and a packed DIB made from a
// bitmap whose pixels all differ, so that a shifted, mirrored or flipped copy can't match.
class BlitDibTest : public ::testing::Test {
protected:
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }
    void SetUp() override {
        // The static makes the registration happen once in the process: SetUp runs for each test,
        // and registering the same class name again would fail.
        static const bool registered = [] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = Proc;
            wc.lpszClassName = "UiTestCanvas";
            return RegisterClassA(&wc) != FALSE;
        }();
        ASSERT_TRUE(registered);
        window = CreateWindowExA(0, "UiTestCanvas", "", WS_POPUP, 0, 0, 10, 8, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        // 3 × 2 pixels, each its own colour.
        image.reset(studio::NewBitmap(3, 2));
        auto* map = studio::MemoryBitmap::From(image.get());
        // The channels are 16 bits wide with the value in the high byte, which is the part that
        // remains at 8 bits a channel.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                map->At(x, y) = {static_cast<uint16_t>((10 + x) << 8), static_cast<uint16_t>((20 + y) << 8),
                                 static_cast<uint16_t>(0x7F00), 0};
        dib = image->ToDib(24, nullptr, 0);
        ASSERT_NE(dib, nullptr);
        dc = GetDC(window);
        ASSERT_NE(dc, nullptr);
    }
    // The device context goes back before its window is destroyed; the DIB is the fixture's to
    // free.
    void TearDown() override {
        ReleaseDC(window, dc);
        LocalFree(dib);
        DestroyWindow(window);
    }
    // The colour the image has at (x, y), counted from the top left. Red is in the low byte, then
    // green, then blue: pixel (2, 1) is 0x007F150C.
    static COLORREF Expected(int x, int y) {
        return static_cast<COLORREF>(10 + x) | static_cast<COLORREF>(20 + y) << 8 | 0x7Fu << 16;
    }

    HWND window = nullptr;
    HDC dc = nullptr;
    studio::BitmapPtr image;
    void* dib = nullptr;
};

TEST_F(BlitDibTest, RectanglesOfEqualSizeAreCopiedOneToOneRowsTopFirst) {
    struct Case {
        Box2 destination;
        Box2 source;
    };
    // Right and bottom edges are exclusive, so {0, 0, 3, 2} is the full 3 × 2 image. The parts of
    // one row tell whether source rows are counted from the top: counted from the bottom, {0, 1,
    // 3, 2} would give green 20 instead of 21.
    const Case cases[] = {
        {{4, 3, 7, 5}, {0, 0, 3, 2}},  // the whole image
        {{0, 0, 2, 2}, {1, 0, 3, 2}},  // its right two columns
        {{5, 6, 8, 7}, {0, 1, 3, 2}},  // its bottom row
        {{1, 1, 4, 2}, {0, 0, 3, 1}},  // its top row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << c.source.left << "," << c.source.top);
        EXPECT_GT(BlitDib(dc, c.destination, dib, c.source), 0);
        for (int y = 0; y < c.destination.h(); ++y)
            for (int x = 0; x < c.destination.w(); ++x)
                EXPECT_EQ(platform::SurfacePixel(window, c.destination.left + x, c.destination.top + y),
                          Expected(c.source.left + x, c.source.top + y))
                    << x << "," << y;
    }
}

TEST_F(BlitDibTest, OtherSizesAreStretchedAndANullDibDrawsNothing) {
    // Twice the size each way, so every source pixel covers a 2 × 2 block: target (5, 3) shows
    // source (2, 1).
    EXPECT_GT(BlitDib(dc, Box2{0, 0, 6, 4}, dib, Box2{0, 0, 3, 2}), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(platform::SurfacePixel(window, x, y), Expected(x / 2, y / 2)) << x << "," << y;

    // Pixel (8, 7) lies inside the rectangle given with the null DIB and outside the 6 × 4 area
    // drawn above, so a change to it could come only from the second call.
    const COLORREF before = platform::SurfacePixel(window, 8, 7);
    EXPECT_EQ(BlitDib(dc, Box2{7, 6, 10, 8}, nullptr, Box2{0, 0, 3, 2}), 0);
    EXPECT_EQ(platform::SurfacePixel(window, 8, 7), before);
}

}  // namespace
