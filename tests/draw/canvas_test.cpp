// SPDX-License-Identifier: MIT
// The drawing routines draw where, on which rows, how and in what colour the canvas they are
// handed says, whatever the module's target, the filter's row selection and compositing mode
// and the current star colour say.
#include "draw/canvas.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "draw_fixture.h"

namespace draw_test {
namespace {

constexpr BMM_Color_64 Red = {0xFF00, 0, 0, 0};

struct Routine {
    const char* name;
    std::function<void(const draw::Canvas&)> draw;
};

const Routine routines[] = {
    {"Deposit",
     [](const draw::Canvas& c) {
         for (int y = 1; y < 9; ++y) draw::Deposit(c, 5, y, 200);
     }},
    {"Dot", [](const draw::Canvas& c) { draw::Dot(c, 6.5f, 4.5f, 3.0f, 5.0f, 200); }},
    {"Disc", [](const draw::Canvas& c) { draw::Disc(c, 6.5f, 4.5f, 2.5f, 1.0f, 1.0f, 200); }},
    {"Streak", [](const draw::Canvas& c) { draw::Streak(c, 0.0f, 0, 4.0f, 2.0f, 9.0f, 7.0f, 1.5f, 200); }},
};

class CanvasTest : public DrawTest {
protected:
    CanvasTest() : DrawTest(16, 12) {}

    // The module is set up to draw every row in white, in foreground mode, into the fixture's
    // bitmap; the canvas names another bitmap, odd rows only and red.
    draw::Canvas OddRedCanvas(RecordingBitmap& bitmap, bool foreground) const {
        draw::Canvas c;
        c.bitmap = &bitmap;
        c.width = bitmap.Width();
        c.height = bitmap.Height();
        c.rows = OddRows;
        c.foreground = foreground;
        c.colour = Red;
        return c;
    }
};

TEST_F(CanvasTest, ThroughTheHostOnlyTheCanvasBitmapRowsAndColourAreUsed) {
    for (const Routine& routine : routines) {
        SCOPED_TRACE(routine.name);
        RecordingBitmap given(16, 12);
        canvas.writes.clear();
        routine.draw(OddRedCanvas(given, true));
        EXPECT_TRUE(canvas.writes.empty());
        ASSERT_FALSE(given.writes.empty());
        for (const RecordingBitmap::Write& w : given.writes) {
            EXPECT_EQ(w.y % 2, 1) << "row " << w.y;
            EXPECT_EQ(w.pixel.g, 0) << w.x << ", " << w.y;
            EXPECT_EQ(w.pixel.b, 0) << w.x << ", " << w.y;
        }
        bool lit = false;
        for (const RecordingBitmap::Write& w : given.writes) lit = lit || w.pixel.r > 0;
        EXPECT_TRUE(lit);
    }
}

TEST_F(CanvasTest, InPlaceOnlyTheCanvasPixelsAreWritten) {
    for (const Routine& routine : routines) {
        SCOPED_TRACE(routine.name);
        std::vector<BMM_Color_64> pixels(16 * 12, BMM_Color_64{});
        draw::Canvas c;
        c.pixels = pixels.data();
        c.width = 16;
        c.height = 12;
        c.rows = EvenRows;
        c.foreground = true;
        c.colour = Red;
        canvas.writes.clear();
        routine.draw(c);
        EXPECT_TRUE(canvas.writes.empty());
        int lit = 0;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                const BMM_Color_64& p = pixels[size_t(y) * 16 + x];
                if (p == BMM_Color_64{}) continue;
                ++lit;
                EXPECT_EQ(y % 2, 0) << "row " << y;
                EXPECT_GT(p.r, 0);
                EXPECT_EQ(p.g, 0);
                EXPECT_EQ(p.b, 0);
            }
        EXPECT_GT(lit, 0);
    }
}

TEST_F(CanvasTest, TheCanvasCompositingModeDecidesOverOpaqueBackground) {
    const BMM_Color_64 opaque = {0, 0, 0, 0xFFFF};
    for (const Routine& routine : routines) {
        SCOPED_TRACE(routine.name);
        // The filter is in foreground mode; the canvas says background.
        RecordingBitmap hidden(16, 12, false, opaque);
        routine.draw(OddRedCanvas(hidden, false));
        EXPECT_TRUE(hidden.writes.empty());
        EXPECT_GT(hidden.reads, 0);

        filter.settings.foreground = 0;
        RecordingBitmap shown(16, 12, false, opaque);
        routine.draw(OddRedCanvas(shown, true));
        EXPECT_FALSE(shown.writes.empty());
        filter.settings.foreground = 1;
    }
}

}  // namespace
}  // namespace draw_test
