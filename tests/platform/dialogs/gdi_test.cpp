// SPDX-License-Identifier: MIT
// Device contexts and DIB transfers, read back from a window's surface.
#include <array>
#include <cstring>
#include <tuple>

#include "tests/platform/dialogs/dib_fixture.h"

namespace dialogs_test {
namespace {

// Draws hand-made DIBs through the platform's GDI calls and compares the whole surface of a small
// window with the pixels worked out by hand. The table-driven tests fill the surface white,
// transfer once, check the returned line count and then let SurfaceIs compare the result, so stray
// pixels fail as well as missing ones. Expected pixels are written as mappings from destination to
// source and turned into colours by ShadeAt. Later tests cover refused transfers, the lifetime of
// device contexts, painting, stock objects and cursors.
constexpr int kSurfaceWidth = 6;
// The clipping cases are worked out for 6 x 5; another size changes which pixels they expect.
constexpr int kSurfaceHeight = 5;

// A plain window of the surface's size and a context on it.
class GdiTest : public ::testing::Test {
protected:
    // Static gives a ready-made class, and a popup without border or caption leaves the full 6 x 5
    // as client area. A failed assertion here skips the test body.
    void SetUp() override {
        window_ = CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, kSurfaceWidth, kSurfaceHeight, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        dc_ = GetDC(window_);
        ASSERT_NE(dc_, nullptr);
    }
    void TearDown() override {
        // The context goes first, while the window it belongs to still exists.
        ReleaseDC(window_, dc_);
        DestroyWindow(window_);
    }
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
};

// The result points into the vector, so it holds only while the vector lives and is not resized.
const BITMAPINFO* Info(const std::vector<unsigned char>& dib) {
    return reinterpret_cast<const BITMAPINFO*>(dib.data());
}

// (destination x, y) <- (source x, row counted from the bottom) of the Shade pattern.
using Mapping = std::vector<std::array<int, 4>>;
// An empty mapping gives no listed pixels, which SurfaceIs reads as an entirely white surface.
Pixels ShadeAt(const Mapping& mapping) {
    Pixels pixels;
    for (const auto& [dx, dy, sx, row] : mapping) pixels[{dx, dy}] = Shade(sx, row);
    return pixels;
}

TEST_F(GdiTest, SetDIBitsToDeviceReadsBottomUpRowsWithPaddingBandsAndClipping) {
    // 3 x 4 pixels: 9 bytes of pixels and 3 of padding per row.
    const std::vector<unsigned char> dib = Dib24(3, 4);
    const unsigned char* rows = dib.data() + sizeof(BITMAPINFOHEADER);
    constexpr int kStride = 12;
    // Source y counts from the bottom while destination y counts from the top, so row r lands at
    // yDest + ySrc + height - 1 - r. For the 2 x 2 case at ySrc = 1, row 2 lands at 0 + 1 + 2 - 1
    // - 2 = 0 and row 1 at 1. In the band case the height is still 4, so rows 3 and 2 keep their
    // places at y = 0 and 1 and the lines below stay white.
    const struct {
        const char* name;
        int xDest, yDest, width, height, xSrc, ySrc, startScan, scanLines;
        int answer;
        Mapping mapping;
    } cases[] = {
        {"whole DIB at (1, 1): its top row lands on top",
         1,
         1,
         3,
         4,
         0,
         0,
         0,
         4,
         4,
         {{1, 1, 0, 3},
          {2, 1, 1, 3},
          {3, 1, 2, 3},
          {1, 2, 0, 2},
          {2, 2, 1, 2},
          {3, 2, 2, 2},
          {1, 3, 0, 1},
          {2, 3, 1, 1},
          {3, 3, 2, 1},
          {1, 4, 0, 0},
          {2, 4, 1, 0},
          {3, 4, 2, 0}}},
        {"2 x 2 from (1, 1), the source's lower-left corner",
         0,
         0,
         2,
         2,
         1,
         1,
         0,
         4,
         4,
         {{0, 0, 1, 2}, {1, 0, 2, 2}, {0, 1, 1, 1}, {1, 1, 2, 1}}},
        {"a band of rows 2 and 3 only",
         0,
         0,
         3,
         4,
         0,
         0,
         2,
         2,
         2,
         {{0, 0, 0, 3}, {1, 0, 1, 3}, {2, 0, 2, 3}, {0, 1, 0, 2}, {1, 1, 1, 2}, {2, 1, 2, 2}}},
        {"clipped by the surface's right and bottom edges",
         4,
         3,
         3,
         4,
         0,
         0,
         0,
         4,
         4,
         {{4, 3, 0, 3}, {5, 3, 1, 3}, {4, 4, 0, 2}, {5, 4, 1, 2}}},
        {"clipped by the left and top edges", -2, -3, 3, 4, 0, 0, 0, 4, 4, {{0, 0, 2, 0}}},
        {"more lines asked for than the DIB has", 0, 0, 1, 1, 0, 0, 0, 10, 4, {{0, 0, 0, 0}}},
        {"a source rectangle past the DIB's right edge", 0, 0, 3, 1, 2, 0, 0, 4, 4, {{0, 0, 2, 0}}},
        {"a first line past the DIB", 0, 0, 3, 4, 0, 0, 4, 1, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one window, so what the previous one drew has to be wiped.
        platform::FillRect(dc_, {0, 0, kSurfaceWidth, kSurfaceHeight}, 0xFFFFFF);
        // The bits argument addresses the band's first line, not the DIB's: startScan 2 skips 2 *
        // 12 = 24 bytes. The case that starts past the last row passes the DIB's start, keeping
        // the pointer on real data.
        const unsigned char* bits = rows + static_cast<size_t>(c.startScan < 4 ? c.startScan : 0) * kStride;
        // The answer counts the lines taken from the band, not those that became visible: the case
        // clipped at left and top draws one pixel and still answers 4, and asking for 10 lines of
        // a 4-line DIB answers 4.
        EXPECT_EQ(SetDIBitsToDevice(dc_, c.xDest, c.yDest, c.width, c.height, c.xSrc, c.ySrc, c.startScan, c.scanLines,
                                    bits, Info(dib), DIB_RGB_COLORS),
                  c.answer);
        EXPECT_TRUE(SurfaceIs(window_, ShadeAt(c.mapping)));
    }
}

TEST_F(GdiTest, TopDownAndBottomUpDibsOfOnePictureDrawAlike) {
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        const std::vector<unsigned char> dib = Dib24(4, 3, topDown);
        platform::PackedDib parsed;
        ASSERT_TRUE(platform::ParsePackedDib(dib, parsed));
        EXPECT_EQ(parsed.topDown, topDown);
        platform::FillRect(dc_, {0, 0, kSurfaceWidth, kSurfaceHeight}, 0xFFFFFF);
        EXPECT_EQ(SetDIBitsToDevice(dc_, 0, 0, 4, 3, 0, 0, 0, 3, parsed.bits, parsed.info, DIB_RGB_COLORS), 3);
        Mapping mapping;
        // One expectation serves both storage orders: y = 0 shows row 2, the picture's top row,
        // whichever row comes first in memory.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) mapping.push_back({x, y, x, 2 - y});
        EXPECT_TRUE(SurfaceIs(window_, ShadeAt(mapping)));
    }
}

// The place of the rows depends on header size, entry size and entry count together, so a mistake
// in one of them shifts the pixels: 40 + 1024 = 1064, 40 + 28 = 68 and 12 + 768 = 780.
TEST_F(GdiTest, PalettedDibsLookUpTheirColourTables) {
    const struct {
        const char* name;
        std::vector<unsigned char> dib;
        size_t rowsAt;  // offset of the pixel rows in the packed DIB
        int colours;
    } cases[] = {
        {"40-byte header, 8 bits, full table", Dib8(5, 4, 0), 40 + 256 * 4, 256},
        {"40-byte header, 8 bits, 7 colours used", Dib8(5, 4, 7), 40 + 7 * 4, 7},
        {"12-byte header, 8 bits, 3-byte entries", CoreDib8(5, 4), 12 + 256 * 3, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::PackedDib parsed;
        ASSERT_TRUE(platform::ParsePackedDib(c.dib, parsed));
        EXPECT_EQ(static_cast<size_t>(parsed.bits - c.dib.data()), c.rowsAt);
        platform::FillRect(dc_, {0, 0, kSurfaceWidth, kSurfaceHeight}, 0xFFFFFF);
        // Five columns starting at x = 1 end exactly at the right edge, leaving column 0 and the
        // bottom line white. The rows are 5 bytes padded to 8, so a wrong stride would shift the
        // indices.
        EXPECT_EQ(SetDIBitsToDevice(dc_, 1, 0, 5, 4, 0, 0, 0, 4, parsed.bits, parsed.info, DIB_RGB_COLORS), 4);
        Pixels expected;
        for (int row = 0; row < 4; ++row)
            for (int x = 0; x < 5; ++x) expected[{1 + x, 3 - row}] = Palette((x + row) % c.colours);
        EXPECT_TRUE(SurfaceIs(window_, expected));
    }
}

TEST_F(GdiTest, StretchDIBitsSamplesTheNearestSourcePixel) {
    const std::vector<unsigned char> small = Dib24(2, 2);
    const std::vector<unsigned char> large = Dib24(4, 4);
    const std::vector<unsigned char> strip = Dib24(2, 1);
    // A destination pixel takes the source pixel under its centre. Halving 4 to 2, column 0 has
    // its centre at 0.5 * 2 = 1 and column 1 at 1.5 * 2 = 3, so source columns 1 and 3 are used;
    // the same holds downwards from the top, giving rows 2 and 0. With width -2 at xDest = 2,
    // columns 1 and 0 are covered, in that order. The clipped case keeps the scale of the full 4 x
    // 4 rectangle, so its four visible pixels come from one source pixel.
    const struct {
        const char* name;
        const std::vector<unsigned char>* dib;
        int xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight;
        int answer;
        Mapping mapping;
    } cases[] = {
        {"doubled: each pixel a 2 x 2 block",
         &small,
         0,
         0,
         4,
         4,
         0,
         0,
         2,
         2,
         2,
         {{0, 0, 0, 1},
          {1, 0, 0, 1},
          {0, 1, 0, 1},
          {1, 1, 0, 1},
          {2, 0, 1, 1},
          {3, 0, 1, 1},
          {2, 1, 1, 1},
          {3, 1, 1, 1},
          {0, 2, 0, 0},
          {1, 2, 0, 0},
          {0, 3, 0, 0},
          {1, 3, 0, 0},
          {2, 2, 1, 0},
          {3, 2, 1, 0},
          {2, 3, 1, 0},
          {3, 3, 1, 0}}},
        {"halved: the pixels under the centres",
         &large,
         1,
         1,
         2,
         2,
         0,
         0,
         4,
         4,
         4,
         {{1, 1, 1, 2}, {2, 1, 3, 2}, {1, 2, 1, 0}, {2, 2, 3, 0}}},
        {"a source rectangle counted from the lower left", &large, 0, 0, 1, 1, 2, 1, 1, 1, 1, {{0, 0, 2, 1}}},
        {"a negative width mirrors", &strip, 2, 0, -2, 1, 0, 0, 2, 1, 1, {{0, 0, 1, 0}, {1, 0, 0, 0}}},
        {"clipped by the surface",
         &small,
         4,
         3,
         4,
         4,
         0,
         0,
         2,
         2,
         2,
         {{4, 3, 0, 1}, {5, 3, 0, 1}, {4, 4, 0, 1}, {5, 4, 0, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::FillRect(dc_, {0, 0, kSurfaceWidth, kSurfaceHeight}, 0xFFFFFF);
        const std::vector<unsigned char>& dib = *c.dib;
        // The expected answer is the number of source lines, not destination lines: doubling 2
        // lines to 4 answers 2, halving 4 to 2 answers 4.
        EXPECT_EQ(StretchDIBits(dc_, c.xDest, c.yDest, c.destWidth, c.destHeight, c.xSrc, c.ySrc, c.srcWidth,
                                c.srcHeight, dib.data() + sizeof(BITMAPINFOHEADER), Info(dib), DIB_RGB_COLORS, SRCCOPY),
                  c.answer);
        EXPECT_TRUE(SurfaceIs(window_, ShadeAt(c.mapping)));
    }
}

// Each refused call answers 0, and the check of the surface after them shows that none drew part
// of the picture before giving up.
TEST_F(GdiTest, TransfersRefuseWhatTheyCannotDraw) {
    std::vector<unsigned char> dib = Dib24(2, 2);
    const unsigned char* bits = dib.data() + sizeof(BITMAPINFOHEADER);
    EXPECT_EQ(StretchDIBits(dc_, 0, 0, 2, 2, 0, 0, 2, 2, bits, Info(dib), DIB_RGB_COLORS, 0x00EE0086), 0);  // SRCPAINT
    EXPECT_EQ(SetDIBitsToDevice(dc_, 0, 0, 2, 2, 0, 0, 0, 2, bits, Info(dib), 1), 0);  // DIB_PAL_COLORS
    EXPECT_EQ(SetDIBitsToDevice(dc_, 0, 0, 2, 2, 0, 0, 0, 2, nullptr, Info(dib), DIB_RGB_COLORS), 0);
    BITMAPINFOHEADER header;
    // The header is changed through a copy because the vector holds plain bytes. Its size does not
    // change, so bits stays valid.
    std::memcpy(&header, dib.data(), sizeof header);
    header.biCompression = 1;  // run-length encoded
    std::memcpy(dib.data(), &header, sizeof header);
    EXPECT_EQ(SetDIBitsToDevice(dc_, 0, 0, 2, 2, 0, 0, 0, 2, bits, Info(dib), DIB_RGB_COLORS), 0);
    // Nothing has filled the surface in this test, so this also relies on a new window starting
    // out white.
    EXPECT_TRUE(SurfaceIs(window_, {}));
    // A packed DIB shorter than its rows is damaged.
    const std::vector<unsigned char> whole = Dib24(3, 3);
    platform::PackedDib parsed;
    EXPECT_TRUE(platform::ParsePackedDib(whole, parsed));
    // The 3 x 3 DIB is 40 + 3 * 12 = 76 bytes. The byte dropped is mere padding, yet the parser
    // must still refuse 75, as the rows are measured by their full stride.
    EXPECT_FALSE(platform::ParsePackedDib(std::span(whole).first(whole.size() - 1), parsed));
}

TEST_F(GdiTest, ContextsBelongToTheirWindowAndKeepTheirStretchMode) {
    // The call answers the mode it replaces, so each line here also checks what the line before it
    // left behind.
    EXPECT_EQ(SetStretchBltMode(dc_, COLORONCOLOR), 1);  // BLACKONWHITE to begin with
    EXPECT_EQ(SetStretchBltMode(dc_, 4), COLORONCOLOR);
    EXPECT_EQ(SetStretchBltMode(dc_, 0), 0);  // no such mode: refused, mode kept
    EXPECT_EQ(SetStretchBltMode(dc_, COLORONCOLOR), 4);
    EXPECT_EQ(platform::WindowOfDC(dc_), window_);

    // A window can have several contexts at once; each is a handle of its own and is released
    // separately.
    HDC other = GetDC(window_);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, dc_);
    // A release naming the wrong window must leave the context alive, or the correct release on
    // the next line would fail.
    EXPECT_EQ(ReleaseDC(nullptr, other), 0);  // not that window's
    EXPECT_EQ(ReleaseDC(window_, other), 1);
    EXPECT_EQ(ReleaseDC(window_, other), 0);
    EXPECT_FALSE(platform::FillRect(other, {0, 0, 1, 1}, 0));
    EXPECT_EQ(SetStretchBltMode(other, COLORONCOLOR), 0);
    // Windows would give the screen's context here; this platform answers null.
    EXPECT_EQ(GetDC(nullptr), nullptr);

    // Fills clip to the surface; right and bottom are exclusive.
    EXPECT_TRUE(platform::FillRect(dc_, {-3, 3, 2, 99}, 0x010203));
    EXPECT_TRUE(SurfaceIs(window_, {{{0, 3}, 0x010203}, {{1, 3}, 0x010203}, {{0, 4}, 0x010203}, {{1, 4}, 0x010203}}));

    PAINTSTRUCT paint;
    InvalidateRect(window_, nullptr, TRUE);
    EXPECT_TRUE(platform::NeedsPaint(window_));
    ASSERT_NE(BeginPaint(window_, &paint), nullptr);
    // BeginPaint itself clears the pending paint, before EndPaint is reached.
    EXPECT_FALSE(platform::NeedsPaint(window_));
    // Compared as arrays because RECT has no equality operator; the extra parentheses keep the
    // commas from splitting the macro's arguments.
    EXPECT_EQ((std::array{paint.rcPaint.left, paint.rcPaint.top, paint.rcPaint.right, paint.rcPaint.bottom}),
              (std::array<LONG, 4>{0, 0, kSurfaceWidth, kSurfaceHeight}));
    EXPECT_EQ(platform::WindowOfDC(paint.hdc), window_);
    EXPECT_TRUE(EndPaint(window_, &paint));
    // EndPaint releases the context, so the handle left in the structure no longer leads to a
    // window.
    EXPECT_EQ(platform::WindowOfDC(paint.hdc), nullptr);
}

TEST(StockObjects, AreFixedHandlesAndCursorsAreRemembered) {
    EXPECT_NE(GetStockObject(WHITE_BRUSH), nullptr);
    EXPECT_EQ(GetStockObject(WHITE_BRUSH), GetStockObject(WHITE_BRUSH));
    EXPECT_NE(GetStockObject(WHITE_BRUSH), GetStockObject(BLACK_BRUSH));
    // Index 9 is a gap in the numbering of stock objects, so a plain upper-bound check would not
    // be enough.
    EXPECT_EQ(GetStockObject(9), nullptr);
    EXPECT_EQ(GetStockObject(-1), nullptr);
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), arrow);
    EXPECT_NE(LoadCursorA(nullptr, MAKEINTRESOURCEA(32513)), arrow);
    EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(5)), nullptr);
    // SetCursor answers the cursor it replaces: the second call puts the old one back and at the
    // same time proves that the arrow was current.
    const HCURSOR before = SetCursor(arrow);
    EXPECT_EQ(SetCursor(before), arrow);
}

}  // namespace
}  // namespace dialogs_test
