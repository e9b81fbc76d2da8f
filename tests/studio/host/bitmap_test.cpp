// SPDX-License-Identifier: MIT
// Studio bitmaps: bounds answers, copying, the packed DIB and the bitmap manager.
#include "studio/host/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/win32.h"
#include "studio/host/host.h"

namespace {

using studio::BitmapPtr;
using studio::MemoryBitmap;

// Alpha defaults to zero, so Colour(100, 0, 0) differs from a new bitmap's zero pixel in red
// alone.
BMM_Color_64 Colour(uint16_t r, uint16_t g, uint16_t b, uint16_t a = 0) { return {r, g, b, a}; }

// The comparison is exact and covers alpha too, so a service that loses only the alpha channel
// still fails the tests that use this.
bool Same(const BMM_Color_64& p, const BMM_Color_64& q) { return p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a; }

// Every pixel distinct: red carries x, green y, blue both, in the high and low bytes.
void Paint(MemoryBitmap& map) {
    // Pixel (2, 1) becomes red 0x037F, green 0x0280, blue 0x13FF (16 * 1 + 2 + 1 = 19) and alpha
    // 0xFF00. The +1 keeps each channel non-zero even at the origin. The blue high byte stays
    // unique only while the width is at most 16 and 16 * y + x + 1 fits in a byte, so keep painted
    // bitmaps small.
    for (int y = 0; y < map.Height(); ++y)
        for (int x = 0; x < map.Width(); ++x)
            map.At(x, y) = Colour(uint16_t((x + 1) << 8 | 0x7F), uint16_t((y + 1) << 8 | 0x80),
                                  uint16_t((16 * y + x + 1) << 8 | 0xFF), 0xFF00);
}

// Each test is also a leak check: the number of live bitmaps after the body must equal the number
// before it. Bitmaps held in BitmapPtr locals are released when the body returns, which is before
// TearDown counts.
class BitmapTest : public testing::Test {
protected:
    void SetUp() override {
        // The reset also cancels creation failures that an earlier test left pending; otherwise
        // this test's first creation through the manager could answer null.
        studio::TheHost().Reset();
        liveBefore = studio::LiveBitmapCount();
    }
    void TearDown() override { EXPECT_EQ(studio::LiveBitmapCount(), liveBefore) << "a bitmap was left alive"; }
    int liveBefore = 0;
};

// ReadPixel may answer fewer pixels than asked: it clips at the right end of the row. A start
// outside the bitmap, or a count of zero or less, answers 0.
TEST_F(BitmapTest, ReadPixelAnswersCountReadAndZeroOutside) {
    BitmapPtr owner(studio::NewBitmap(5, 3));
    MemoryBitmap& map = *MemoryBitmap::From(owner.get());
    Paint(map);
    struct Case {
        int x, y, count, answer;
    };
    // The bitmap is 5 wide, so a read of 5 pixels from x = 3 finds only columns 3 and 4 and
    // answers 2. A negative x is not clipped as it is in PutPixels: the whole read answers 0.
    const Case cases[] = {
        {0, 0, 1, 1},  {4, 2, 1, 1}, {2, 1, 3, 3},  {3, 1, 5, 2},  // clipped at the row end
        {-1, 0, 1, 0}, {5, 0, 1, 0}, {0, -1, 1, 0}, {0, 3, 1, 0}, {0, 0, 0, 0}, {0, 0, -2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y << " count " << c.count);
        // Eight marked entries are more than the largest count asked for (5), so a read that
        // failed to clip would still land inside the vector and be seen as a changed mark.
        std::vector<BMM_Color_64> out(8, Colour(1, 2, 3, 4));
        EXPECT_EQ(map.ReadPixel(c.x, c.y, c.count, out.data()), c.answer);
        for (int i = 0; i < c.answer; ++i) EXPECT_TRUE(Same(out[i], map.At(c.x + i, c.y)));
        // The entry just after the last pixel answered must still hold its mark. For an answer of
        // 0 that is out[0], so a refused read must write nothing there.
        EXPECT_TRUE(Same(out[c.answer], Colour(1, 2, 3, 4))) << "wrote past what it answered";
    }
    BMM_Color_64 one;
    EXPECT_EQ(map.ReadPixel(0, 0, 1, nullptr), 0);
    // The failure switch stays on until it is turned off. The same valid read is made in both
    // states, so only the switch can explain the different answers.
    map.SetFailReadPixel(true);
    EXPECT_EQ(map.ReadPixel(0, 0, 1, &one), 0);
    map.SetFailReadPixel(false);
    EXPECT_EQ(map.ReadPixel(0, 0, 1, &one), 1);
}

// Unlike ReadPixel, ReadRow is all or nothing: it answers 1 or 0, not a number of pixels, and a
// span that sticks out at either end is refused rather than clipped.
TEST_F(BitmapTest, ReadRowNeedsTheWholeSpanInside) {
    BitmapPtr owner(studio::NewBitmap(4, 2));
    MemoryBitmap& map = *MemoryBitmap::From(owner.get());
    Paint(map);
    struct Case {
        int x, y, count, answer;
    };
    // With a width of 4, x = 1 and count 3 end exactly at the edge (1 + 3 = 4) and succeed, while
    // x = 2 and count 3 would reach 5 and fail.
    const Case cases[] = {{0, 0, 4, 1},  {1, 1, 3, 1}, {0, 1, 5, 0}, {2, 0, 3, 0},
                          {-1, 0, 2, 0}, {0, 2, 1, 0}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y << " count " << c.count);
        std::vector<BMM_Color_64> out(6);
        ASSERT_EQ(map.ReadRow(c.x, c.y, c.count, out.data()), c.answer);
        if (c.answer == 1) {
            for (int i = 0; i < c.count; ++i) EXPECT_TRUE(Same(out[i], map.At(c.x + i, c.y)));
        }
    }
    BMM_Color_64 row[4];
    // This is the same span that answered 1 in the first case, so the 0 comes from the switch and
    // not from the bounds.
    map.SetFailReadRow(true);
    EXPECT_EQ(map.ReadRow(0, 0, 4, row), 0);
}

// PutPixels clips at both ends of the row. When the start is left of the bitmap, the clipped
// pixels must be skipped in the run as well, or the visible ones would get the wrong colours.
TEST_F(BitmapTest, PutPixelsClipsToTheRowAndAnswersCountWritten) {
    struct Case {
        int x, y, count, answer, firstWritten;
    };
    // For x = -2 and count 3, run entries 0 and 1 fall outside and entry 2 lands on column 0, so
    // one pixel is written with red 102. For x = -1 and count 6, both ends are cut: entries 1 to 4
    // fill columns 0 to 3.
    const Case cases[] = {
        {0, 0, 4, 4, 0},  {2, 1, 4, 2, 2},  {-2, 1, 3, 1, 0}, {-1, 0, 6, 4, 0}, {4, 0, 1, 0, 0},
        {-3, 0, 3, 0, 0}, {0, -1, 1, 0, 0}, {0, 2, 1, 0, 0},  {0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y << " count " << c.count);
        // A new bitmap for each case starts with zero pixels, so any non-zero red found below was
        // written by this case.
        BitmapPtr owner(studio::NewBitmap(4, 2));
        MemoryBitmap& map = *MemoryBitmap::From(owner.get());
        std::vector<BMM_Color_64> run;
        // Red carries the run index plus 100. It is therefore never zero, and it tells which entry
        // a pixel came from.
        for (int i = 0; i < c.count; ++i) run.push_back(Colour(uint16_t(100 + i), 0, 0));
        EXPECT_EQ(map.PutPixels(c.x, c.y, c.count, run.data()), c.answer);
        int changed = 0;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                if (map.At(x, y).r != 0) {
                    ++changed;
                    EXPECT_EQ(y, c.y);
                    EXPECT_EQ(map.At(x, y).r, 100 + (x - c.x)) << "pixel " << x << " came from the wrong run index";
                }
        // The scan covers both rows, so a run that spilled into the other row would be noticed as
        // well as one that wrote too few pixels.
        EXPECT_EQ(changed, c.answer);
        // When nothing is written, firstWritten is only a filler and c.y may lie outside the
        // bitmap, so At must not be called with it.
        if (c.answer > 0) {
            EXPECT_NE(map.At(c.firstWritten, c.y).r, 0);
        }
    }
}

TEST_F(BitmapTest, FillSetsEveryChannelOfEveryPixel) {
    BitmapPtr owner(studio::NewBitmap(3, 3));
    MemoryBitmap& map = *MemoryBitmap::From(owner.get());
    // Painting first means that a pixel or channel that Fill missed keeps a value different from
    // the fill. The four fill values differ from each other, so swapped channels would show too.
    Paint(map);
    EXPECT_EQ(owner->Fill(0x1100, 0x2200, 0x3300, 0x4400), 1);
    for (const BMM_Color_64& p : map.Pixels()) EXPECT_TRUE(Same(p, Colour(0x1100, 0x2200, 0x3300, 0x4400)));
    EXPECT_EQ(owner->Fill(0, 0, 0, 0), 1);
    for (const BMM_Color_64& p : map.Pixels()) EXPECT_TRUE(Same(p, Colour(0, 0, 0, 0)));
}

// The copy needs equal width and height and a source whose pixels can be read. It answers 1 on
// success and 0 on refusal.
TEST_F(BitmapTest, CopyPixelsFromEqualSizeOnly) {
    BitmapPtr source(studio::NewBitmap(4, 3));
    Paint(*MemoryBitmap::From(source.get()));
    BitmapPtr target(studio::NewBitmap(4, 3));
    MemoryBitmap& copy = *MemoryBitmap::From(target.get());
    EXPECT_EQ(copy.CopyPixelsFrom(source.get(), 0, BMM_Color_64{}, nullptr), 1);
    MemoryBitmap& original = *MemoryBitmap::From(source.get());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_TRUE(Same(copy.At(x, y), original.At(x, y))) << x << "," << y;

    // Refusals leave the target untouched.
    copy.Fill(7, 7, 7, 7);
    // Each of these differs from the target in one dimension only. Both are larger than the
    // target, so the refusal is about unequal size, not about too few source pixels.
    BitmapPtr wider(studio::NewBitmap(5, 3));
    BitmapPtr taller(studio::NewBitmap(4, 4));
    BitmapPtr storageless(studio::NewStoragelessBitmap());
    Bitmap* refused[] = {wider.get(), taller.get(), storageless.get(), nullptr};
    for (Bitmap* from : refused) EXPECT_EQ(copy.CopyPixelsFrom(from, 0, BMM_Color_64{}, nullptr), 0);
    // The source now has the right size but fails its row reads. The copy must report that failure
    // instead of answering 1.
    original.SetFailReadRow(true);
    EXPECT_EQ(copy.CopyPixelsFrom(source.get(), 0, BMM_Color_64{}, nullptr), 0);
    // One check at the end serves all five refusals, since nothing refills the target between
    // them. Painted pixels have alpha 0xFF00, so a copied one could not pass for 7.
    for (const BMM_Color_64& p : copy.Pixels()) EXPECT_TRUE(Same(p, Colour(7, 7, 7, 7)));
}

TEST_F(BitmapTest, ToDibIsPackedBottomUpBgrFromHighBytes) {
    BitmapPtr owner(studio::NewBitmap(3, 2));
    MemoryBitmap& map = *MemoryBitmap::From(owner.get());
    Paint(map);
    // The answer is one block: a 40-byte header with the pixel bytes directly after it. The caller
    // owns the block and must release it with LocalFree.
    auto* dib = static_cast<const uint8_t*>(owner->ToDib(24, nullptr, 0));
    ASSERT_NE(dib, nullptr);
    BITMAPINFOHEADER header;
    // Copying the header out avoids reading a structure through a byte pointer.
    std::memcpy(&header, dib, sizeof header);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 3);
    EXPECT_EQ(header.biHeight, 2);  // positive: bottom-up
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biCompression, DWORD(BI_RGB));
    EXPECT_EQ(header.biSizeImage, 24u);  // two rows of 9 bytes padded to 12
    EXPECT_EQ(header.biClrUsed, 0u);

    // Paint: pixel (x, y) has high bytes r = x + 1, g = y + 1, b = 16y + x + 1.
    const uint8_t expected[24] = {
        // file row 0 = bitmap row 1 (the bottom one)
        0x11,
        2,
        1,
        0x12,
        2,
        2,
        0x13,
        2,
        3,
        0,
        0,
        0,
        // file row 1 = bitmap row 0
        0x01,
        1,
        1,
        0x02,
        1,
        2,
        0x03,
        1,
        3,
        0,
        0,
        0,
    };
    // The first pixel of the file is bitmap pixel (0, 1): blue 0x11FF gives 0x11, green 0x0280
    // gives 2 and red 0x017F gives 1. The low byte is dropped, not rounded; rounding would turn
    // the blue into 0x12.
    for (int i = 0; i < 24; ++i) EXPECT_EQ(dib[40 + i], expected[i]) << "pixel byte " << i;
    // LocalFree answers null on success, so this also shows that the block came from the matching
    // allocator.
    EXPECT_EQ(LocalFree(const_cast<uint8_t*>(dib)), nullptr);
}

TEST_F(BitmapTest, ToDibRowsArePaddedToFourBytes) {
    struct Case {
        int width;
        DWORD imageBytes;  // rows x padded row bytes
    };
    // A row takes 3 bytes a pixel, rounded up to a multiple of 4: width 5 needs 15 and takes 16,
    // while widths 4 and 320 need 12 and 960 and get no padding.
    const Case cases[] = {{1, 2 * 4}, {2, 2 * 8}, {3, 2 * 12}, {4, 2 * 12}, {5, 2 * 16}, {320, 2 * 960}};
    for (const Case& c : cases) {
        BitmapPtr owner(studio::NewBitmap(c.width, 2));
        // With white pixels every colour byte is 0xFF, so the zero padding bytes can be told apart
        // from pixel data.
        owner->Fill(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
        auto* dib = static_cast<uint8_t*>(owner->ToDib(24, nullptr, 0));
        ASSERT_NE(dib, nullptr);
        BITMAPINFOHEADER header;
        std::memcpy(&header, dib, sizeof header);
        EXPECT_EQ(header.biSizeImage, c.imageBytes) << "width " << c.width;
        const DWORD rowBytes = c.imageBytes / 2;
        for (DWORD i = 0; i < c.imageBytes; ++i)
            EXPECT_EQ(dib[40 + i], i % rowBytes < DWORD(3 * c.width) ? 0xFF : 0)
                << "width " << c.width << " byte " << i;
        LocalFree(dib);
    }
}

TEST_F(BitmapTest, ToDibRefusesOtherRequests) {
    BitmapPtr owner(studio::NewBitmap(2, 2));
    // The image would need 40 + 2 * 8 = 56 bytes and so would fit here; the call is refused
    // although the buffer is large enough.
    uint8_t buffer[64];
    EXPECT_EQ(owner->ToDib(32, nullptr, 0), nullptr);
    EXPECT_EQ(owner->ToDib(8, nullptr, 0), nullptr);
    EXPECT_EQ(owner->ToDib(24, buffer, 0), nullptr);
    BitmapPtr storageless(studio::NewStoragelessBitmap());
    EXPECT_EQ(storageless->ToDib(24, nullptr, 0), nullptr);
}

TEST_F(BitmapTest, StoragelessBitmapRefusesEveryPixelService) {
    BitmapPtr map(studio::NewStoragelessBitmap());
    const BMM_Color_64 pixel{};
    EXPECT_EQ(map->Storage(), nullptr);
    EXPECT_EQ(map->PutPixels(0, 0, 1, &pixel), 0);
    EXPECT_EQ(map->Fill(0, 0, 0, 0), 0);
    // From answers null for a bitmap without storage, so its result needs a check wherever such a
    // bitmap can turn up.
    EXPECT_EQ(MemoryBitmap::From(map.get()), nullptr);
    EXPECT_EQ(studio::LiveBitmapCount(), liveBefore + 1);
}

TEST_F(BitmapTest, RenderInfoIsAttachedCopyOrNull) {
    BitmapPtr owner(studio::NewBitmap(2, 2, 1.25f));
    MemoryBitmap& map = *MemoryBitmap::From(owner.get());
    EXPECT_EQ(map.GetRenderInfo(), nullptr);
    RenderInfo info;
    info.projectionKind = 1;
    info.fieldRendering = 1;
    info.fieldOrder = 1;
    info.renderTime0 = 800;
    info.renderTime1 = 880;
    map.AttachRenderInfo(info);
    info.renderTime0 = 0;  // the bitmap keeps its own copy
    // The information is attached through the MemoryBitmap and read back through the storage
    // interface, so both must lead to the same copy.
    RenderInfo* attached = owner->Storage()->GetRenderInfo();
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(attached->projectionKind, 1);
    EXPECT_EQ(attached->fieldRendering, 1);
    EXPECT_EQ(attached->fieldOrder, 1);
    EXPECT_EQ(attached->renderTime0, 800);
    EXPECT_EQ(attached->renderTime1, 880);
    EXPECT_FLOAT_EQ(owner->Storage()->StorageAspect(), 1.25f);
    map.DetachRenderInfo();
    EXPECT_EQ(map.GetRenderInfo(), nullptr);
}

TEST_F(BitmapTest, ManagerCreatesSixtyFourBitBitmapsOrNull) {
    BitmapInfo info;
    info.SetType(BMM_TRUE_64);
    info.SetFlags(MAP_HAS_ALPHA);
    info.SetWidth(320);
    info.SetHeight(196);
    info.SetAspect(1.333f);
    BitmapPtr map(TheManager->Create(&info));
    ASSERT_NE(map, nullptr);
    BitmapStorage* storage = map->Storage();
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->StorageWidth(), 320);
    EXPECT_EQ(storage->StorageHeight(), 196);
    EXPECT_FLOAT_EQ(storage->StorageAspect(), 1.333f);
    // The nines make sure that the zeros checked below were really written by the read. (319, 195)
    // is the last pixel of a 320 by 196 bitmap.
    BMM_Color_64 corner{9, 9, 9, 9};
    ASSERT_EQ(storage->ReadPixel(319, 195, 1, &corner), 1);
    EXPECT_TRUE(Same(corner, Colour(0, 0, 0, 0))) << "new pixels are zero";
    EXPECT_EQ(studio::LiveBitmapCount(), liveBefore + 1);

    // Each failed creation uses up one of the two, so the third call with the same info succeeds.
    studio::FailNextBitmapCreations(2);
    EXPECT_EQ(TheManager->Create(&info), nullptr);
    EXPECT_EQ(TheManager->Create(&info), nullptr);
    BitmapPtr third(TheManager->Create(&info));
    EXPECT_NE(third, nullptr) << "only the next two creations fail";

    // Each refused info is a valid one with a single field changed, so that field alone causes the
    // null.
    BitmapInfo empty = info;
    empty.SetWidth(0);
    EXPECT_EQ(TheManager->Create(&empty), nullptr);
    empty = info;
    empty.SetHeight(0);
    EXPECT_EQ(TheManager->Create(&empty), nullptr);
    BitmapInfo otherKind = info;
    otherKind.SetType(1);
    EXPECT_EQ(TheManager->Create(&otherKind), nullptr);
    EXPECT_EQ(TheManager->Create(nullptr), nullptr);
    // Only map and third are alive here: refused creations must not leave a bitmap in the count.
    EXPECT_EQ(studio::LiveBitmapCount(), liveBefore + 2);
    map.reset();
    third.reset();
    EXPECT_EQ(studio::LiveBitmapCount(), liveBefore);
}

TEST_F(BitmapTest, ResetCancelsPendingCreationFailures) {
    studio::FailNextBitmapCreations(1);
    // Without this reset the one pending failure would make the creation below answer null.
    studio::TheHost().Reset();
    BitmapInfo info;
    info.SetType(BMM_TRUE_64);
    info.SetWidth(1);
    info.SetHeight(1);
    BitmapPtr map(TheManager->Create(&info));
    EXPECT_NE(map, nullptr);
}

}  // namespace
