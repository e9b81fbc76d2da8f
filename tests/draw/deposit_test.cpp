// SPDX-License-Identifier: MIT
// draw::Deposit: row selection, bounds, the two compositing rules and the failed read.
#include <gtest/gtest.h>

#include "draw_fixture.h"
#include "studio/host/bitmap.h"

namespace draw_test {
namespace {

// Draws single pixels through draw::Deposit and checks what reaches the bitmap. The base canvas
// logs writes but forgets them, so the row and bounds cases read the log, while the blending cases
// point targetBitmap at keeping and seed a pixel first. Target() builds the drawing canvas from
// the filter and the target as they stand at the call, so settings must be changed before it. The
// last tests swap in a host bitmap whose reads fail, one without storage, and none at all.
class DepositTest : public DrawTest {
protected:
    DepositTest() : DrawTest(16, 12) {}
    // A canvas that keeps what is written, so compositing can be read back.
    RecordingBitmap keeping{16, 12};
};

struct RowCase {
    int mode;
    int y;
    bool lit;
};

TEST_F(DepositTest, RowSelectionByDrawMode) {
    // The last two cases pass raw mode numbers: 0 must light odd row 3 and 7 must light even row
    // 4.
    const RowCase cases[] = {{EvenRows, 3, false}, {EvenRows, 4, true}, {OddRows, 3, true}, {OddRows, 4, false},
                             {AllRows, 3, true},   {AllRows, 4, true},  {0, 3, true},       {7, 4, true}};
    for (const RowCase& c : cases) {
        canvas.writes.clear();
        filter.drawMode = c.mode;
        // The pixel reads as black, so level 100 of White writes 100 × 0xFF00 / 255 = 25600 in
        // red, and Deposits() divides by 256 to give 100 back.
        draw::Deposit(Target(White), 5, c.y, 100);
        const std::vector<Deposit> expected = c.lit ? std::vector<Deposit>{{5, c.y, 100}} : std::vector<Deposit>{};
        EXPECT_EQ(Deposits(), expected) << "mode " << c.mode << " y " << c.y;
    }
}

TEST_F(DepositTest, ColumnZeroRowZeroAndBeyondTheStorageStayDark) {
    const int w = canvas.Width(), h = canvas.Height();
    // On this 16 × 12 canvas the accepted pixels run from (1, 1) to (15, 11); each pair here
    // breaks at least one of those limits.
    const int dark[][2] = {{0, 5}, {5, 0}, {0, 0}, {w, 5}, {5, h}, {-1, 5}, {5, -1}, {-7, -7}, {w + 3, h + 3}};
    for (const auto& p : dark) draw::Deposit(Target(White), p[0], p[1], 255);
    EXPECT_TRUE(canvas.writes.empty());
    EXPECT_EQ(canvas.reads, 0);

    draw::Deposit(Target(White), 1, 1, 255);
    draw::Deposit(Target(White), w - 1, h - 1, 255);
    EXPECT_EQ(Deposits(), (std::vector<Deposit>{{1, 1, 255}, {w - 1, h - 1, 255}}));
}

struct CompositeCase {
    const char* what;
    int foreground;
    BMM_Color_64 before;
    int level;
    BMM_Color_64 colour;
    BMM_Color_64 after;
};

// In foreground the share is level × channel / 255. In background it is (255 - high byte of alpha)
// × level × channel / 65025, cut to a whole number before it is added: alpha 0x4000 gives 191 ×
// 200 × 0x7700 / 65025 = 17896, and with the 1 already there 17897. Sums stop at 0xFF00; 0x0100 +
// 0xFF00 would wrap to 0 in 16 bits.
TEST_F(DepositTest, CompositesInUnsignedIntegersAndSaturatesAtFullChannel) {
    const BMM_Color_64 tint = {0x7700, 0x8800, 0x9900, 0xFFFF};
    const CompositeCase cases[] = {
        {"background, alpha 0: full amount", 0, {0, 0, 0, 0}, 128, White, {32768, 32768, 32768, 0}},
        {"background, alpha 0x8000: 127/255 truncated",
         0,
         {0, 0, 0, 0x8000},
         128,
         White,
         {16319, 16319, 16319, 0x8000}},
        {"background, alpha 0x4000", 0, {1, 2, 3, 0x4000}, 200, tint, {17897, 20455, 23012, 0x4000}},
        {"foreground ignores opaque alpha", 1, {0, 0, 0, 0xFF00}, 128, White, {32768, 32768, 32768, 0xFF00}},
        {"foreground ignores half alpha", 1, {0, 0, 0, 0x8000}, 128, White, {32768, 32768, 32768, 0x8000}},
        {"colour scaled, its alpha unread", 1, {0, 0, 0, 0x1234}, 100, tint, {11946, 13653, 15360, 0x1234}},
        {"saturates at 0xFF00, not 0xFFFF", 1, {0xF000, 0xFF00, 0x0100, 0}, 255, White, {0xFF00, 0xFF00, 0xFF00, 0}},
        {"level 0 still clamps a 16-bit channel",
         1,
         {0xFFFF, 0x1234, 0xFF01, 0x4000},
         0,
         White,
         {0xFF00, 0x1234, 0xFF00, 0x4000}},
    };
    targetBitmap = &keeping;
    for (const CompositeCase& c : cases) {
        keeping.writes.clear();
        filter.settings.foreground = c.foreground;
        keeping.At(3, 4) = c.before;
        draw::Deposit(Target(c.colour), 3, 4, c.level);
        ASSERT_EQ(keeping.writes.size(), 1u) << c.what;
        EXPECT_EQ(keeping.At(3, 4), c.after) << c.what;
    }
}

TEST_F(DepositTest, OpaqueBackgroundPixelIsNotWrittenBack) {
    targetBitmap = &keeping;
    filter.settings.foreground = 0;
    // What counts is alpha's high byte: 0xFF00, 0xFF80 and 0xFFFF all give 255 and leave a share
    // of 0. A write would show in the first two pixels, whose red of 0xFFFF would be clamped.
    const BMM_Color_64 opaque[] = {{0xFFFF, 5, 7, 0xFF00}, {0xFFFF, 5, 7, 0xFFFF}, {1, 2, 3, 0xFF80}};
    for (const BMM_Color_64& before : opaque) {
        keeping.At(6, 7) = before;
        draw::Deposit(Target(White), 6, 7, 255);
        EXPECT_EQ(keeping.At(6, 7), before);
    }
    EXPECT_EQ(keeping.reads, 3);
    EXPECT_TRUE(keeping.writes.empty());

    // Just below opaque still takes a share: (255 - 254) × 255 × 0xFF00 / 65025 = 256.
    keeping.At(6, 7) = {0, 0, 0, 0xFEFF};
    draw::Deposit(Target(White), 6, 7, 255);
    EXPECT_EQ(keeping.At(6, 7), (BMM_Color_64{256, 256, 256, 0xFEFF}));
}

TEST_F(DepositTest, FailedReadIsReportedOnceAndNothingIsWritten) {
    studio::BitmapPtr map(studio::NewBitmap(16, 12));
    auto* memory = studio::MemoryBitmap::From(map.get());
    ASSERT_NE(memory, nullptr);
    targetBitmap = map.get();
    memory->SetFailReadPixel(true);

    draw::Deposit(Target(White), 0, 5, 255);  // out of bounds: no read, no report
    EXPECT_EQ(studio::TheHost().Asserts().count, 0);

    draw::Deposit(Target(White), 4, 5, 255);
    const studio::AssertRecord& asserts = studio::TheHost().Asserts();
    EXPECT_EQ(asserts.count, 1);
    EXPECT_EQ(asserts.lastLine, 582);
    EXPECT_EQ(asserts.lastFile, "stars");
    EXPECT_EQ(memory->At(4, 5), (BMM_Color_64{}));

    // The same pixel must take light once reads work again, so a failed read leaves no lasting
    // state behind.
    memory->SetFailReadPixel(false);
    draw::Deposit(Target(White), 4, 5, 255);
    EXPECT_EQ(memory->At(4, 5), White);
    EXPECT_EQ(studio::TheHost().Asserts().count, 1);
}

TEST_F(DepositTest, BitmapWithoutStorageOrNoTargetDrawsNothing) {
    studio::BitmapPtr bare(studio::NewStoragelessBitmap());
    targetBitmap = bare.get();
    draw::Deposit(Target(White), 4, 5, 255);
    targetBitmap = nullptr;
    draw::Deposit(Target(White), 4, 5, 255);
    EXPECT_EQ(studio::TheHost().Asserts().count, 0);
}

}  // namespace
}  // namespace draw_test
