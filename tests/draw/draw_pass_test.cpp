// SPDX-License-Identifier: MIT
// The drawing pass: which stars are drawn, with which shape and colour.
#include "draw/draw_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "camera/camera_view.h"
#include "catalogue/star_record.h"
#include "draw_fixture.h"

namespace draw_test {
namespace {

// Runs draw::DrawProjectedStars, and later the whole filter.DrawPass, over small hand-made
// catalogues and checks which stars light pixels, in which shape and in which colour. Use() lends
// the test's star and projection arrays to the filter, the draw call works from them and the blur,
// size and aspect settings, and the result is read from the canvas log or from a bitmap that keeps
// its pixels. The arrays must outlive the drawing, and TearDown takes them back from the filter.
// Settings, arrays and targetBitmap have to be in place before the draw call.
class PassTest : public DrawTest {
protected:
    void SetUp() override {
        // The base set-up comes first because it resets the host and picks the canvas; size and
        // streak values then go on top. Zero dimming keeps expected levels equal to brightness
        // times coverage.
        DrawTest::SetUp();
        filter.settings.starSize = 0.5f;
        filter.settings.blurOn = 0;
        filter.streakStart = 0.25f;
        filter.settings.blurDimming = 0;
    }
    void TearDown() override {
        // The arrays are the test's, not the filter's to free.
        filter.stars = nullptr;
        filter.projNow = nullptr;
        filter.projPrev = nullptr;
        filter.starCount = 0;
        DrawTest::TearDown();
    }
    // Lends the arrays without copying, so the vectors must stay alive and must not be resized
    // until drawing is done. now, and prev when given, need one entry per star, since the count
    // comes from stars alone.
    void Use(std::vector<StarRecord>& stars, std::vector<ProjectedStar>& now, std::vector<ProjectedStar>* prev) {
        filter.stars = stars.data();
        filter.projNow = now.data();
        filter.projPrev = prev ? prev->data() : nullptr;
        filter.starCount = int32_t(stars.size());
    }
    static StarRecord Star(uint8_t brightness) { return StarRecord{0, 0, -1000, 0, brightness}; }
};

TEST_F(PassTest, StreakBlurDrawsAStarWhenItsTwoVisibilitiesSumAboveZero) {
    struct Case {
        int16_t prev, now;
        bool drawn;
    };
    // The sum rule makes one OnScreen outweigh an OffScreen, while Behind cancels an OnScreen in
    // either view. Two OffScreen ends draw nothing even though the line between them may cross the
    // frame.
    const Case cases[] = {{OnScreen, OnScreen, true}, {OffScreen, OnScreen, true}, {OnScreen, OffScreen, true},
                          {Behind, OnScreen, false},  {OnScreen, Behind, false},   {OffScreen, OffScreen, false},
                          {Behind, OffScreen, false}, {Behind, Behind, false}};
    filter.settings.blurOn = 1;
    for (const Case& c : cases) {
        canvas.writes.clear();
        std::vector<StarRecord> stars = {Star(200)};
        // Were this pair drawn, the streak would cross the frame.
        std::vector<ProjectedStar> prev = {{-20.0f, 10.0f, c.prev}};
        std::vector<ProjectedStar> now = {{80.0f, 10.0f, c.now}};
        Use(stars, now, &prev);
        draw::DrawProjectedStars(filter);
        EXPECT_EQ(!Deposits().empty(), c.drawn) << "previous " << c.prev << " now " << c.now;
    }

    // Toward an off-frame position: one box from the moved start (2.5, 10) to (-20, 10), whose
    // right edge falls on column 3.
    canvas.writes.clear();
    std::vector<StarRecord> stars = {Star(200)};
    // A quarter of the way from 10 to -20 is 2.5. Size 1 adds 0.5, so the right edge is exactly 3
    // and column 3 gets level 0; rows 9 and 10 each hold half the height, 100 of 200. Column 0 is
    // refused.
    std::vector<ProjectedStar> prev = {{10.0f, 10.0f, OnScreen}};
    std::vector<ProjectedStar> now = {{-20.0f, 10.0f, OffScreen}};
    Use(stars, now, &prev);
    filter.settings.starSize = 1.0f;
    draw::DrawProjectedStars(filter);
    EXPECT_EQ(Deposits(),
              (std::vector<Deposit>{{1, 9, 100}, {2, 9, 100}, {3, 9, 0}, {1, 10, 100}, {2, 10, 100}, {3, 10, 0}}));
}

TEST_F(PassTest, WithoutBlurOnlyOnScreenStarsAreDrawnAtTheirBrightness) {
    for (int16_t visibility : {int16_t(Behind), int16_t(OffScreen), int16_t(OnScreen)}) {
        canvas.writes.clear();
        std::vector<StarRecord> stars = {Star(200)};
        std::vector<ProjectedStar> now = {{10.3f, 20.7f, visibility}};
        Use(stars, now, nullptr);
        draw::DrawProjectedStars(filter);
        // A 0.5 square covers a quarter of pixel (10, 20), and a quarter of 200 is 50.
        const std::vector<Deposit> expected =
            visibility == OnScreen ? std::vector<Deposit>{{10, 20, 50}} : std::vector<Deposit>{};
        EXPECT_EQ(Deposits(), expected) << "visibility " << visibility;
    }
}

TEST_F(PassTest, StarSizeOneIsADiscAndJustBelowIsADotStretchedByTheAspect) {
    // Every star sits where the shared disc does, at its level; the last row is that disc.
    const tervane_test::DiscExpectation& disc = tervane_test::StretchedDisc;
    struct Case {
        float size, aspect;
        std::vector<Deposit> expected;
    };
    // Just below size 1 a dot is drawn: 0.999 × 0.999 × 255 = 254.49, cut to 254. With aspect 2
    // its height is 1.998, so rows 19 and 21 are each covered to 0.499 of their height: 0.499 ×
    // 0.999 × 255 = 127.1.
    const Case cases[] = {
        {1.0f, 1.0f, {}},  // a disc of radius 0.5 on a pixel centre has no corner inside
        {1.0f, 2.0f, {}},
        {0.999f, 1.0f, {{10, 20, 254}}},
        {0.999f, 2.0f, {{10, 19, 127}, {10, 20, 254}, {10, 21, 127}}},
        {2 * disc.radius, disc.aspect, disc.deposits},
    };
    for (const Case& c : cases) {
        canvas.writes.clear();
        std::vector<StarRecord> stars = {Star(uint8_t(disc.level))};
        std::vector<ProjectedStar> now = {{disc.centreX, disc.centreY, OnScreen}};
        Use(stars, now, nullptr);
        filter.settings.starSize = c.size;
        filter.aspect = c.aspect;
        draw::DrawProjectedStars(filter);
        EXPECT_EQ(Deposits(), c.expected) << "size " << c.size << " aspect " << c.aspect;
    }
}

TEST_F(PassTest, SettingsColourBecomesHighBytesAndTheTopByteIsIgnored) {
    struct Case {
        uint32_t colour;
        BMM_Color_64 expected;
    };
    // The lowest byte is red and the third is blue: 0x00998877 gives red 0x7700, green 0x8800 and
    // blue 0x9900. Alpha keeps the value it had before the call.
    const Case cases[] = {{0x00998877, {0x7700, 0x8800, 0x9900, 0x1234}},
                          {0xAB998877, {0x7700, 0x8800, 0x9900, 0x1234}},
                          {0xFF998877, {0x7700, 0x8800, 0x9900, 0x1234}},
                          {0x00FFFFFF, {0xFF00, 0xFF00, 0xFF00, 0x1234}},
                          {0xFF000000, {0, 0, 0, 0x1234}}};
    for (const Case& c : cases) {
        BMM_Color_64 colour = {1, 2, 3, 0x1234};
        draw::SetStarColour(colour, c.colour);
        EXPECT_EQ(colour, c.expected) << std::hex << c.colour;
    }
}

TEST_F(PassTest, ColoursCycleByCatalogueIndexThroughSkippedStars) {
    // The colour is picked by index modulo 4, counting skipped stars too. Stars 0, 3, 4, 5 and 6
    // are drawn; star 3 must take colour 3, where counting drawn stars would give it colour 1.
    const uint32_t colours[4] = {0xAA000011, 0x00002200, 0x00330000, 0x00665544};
    const BMM_Color_64 drawn[4] = {
        {0x1100, 0, 0, 0}, {0, 0x2200, 0, 0}, {0, 0, 0x3300, 0}, {0x4400, 0x5500, 0x6600, 0}};
    for (int blur : {0, 1}) {
        RecordingBitmap keeping(64, 48);
        targetBitmap = &keeping;
        filter.settings.blurOn = blur;
        filter.settings.starSize = 3.0f;
        for (int i = 0; i < 4; ++i) filter.settings.colours[i] = colours[i];
        // Stars 1 and 2 are skipped, Behind in the current or the previous view.
        std::vector<StarRecord> stars(7, Star(255));
        std::vector<ProjectedStar> now, prev;
        for (int i = 0; i < 7; ++i) {
            const float x = 4.5f + 8.0f * i;
            now.push_back({x, 20.5f, int16_t(i == 1 ? Behind : OnScreen)});
            prev.push_back({x, 20.5f, int16_t(i == 2 ? Behind : OnScreen)});
        }
        // Without blur the previous view is not consulted, so star 2 needs a current visibility
        // that skips it.
        if (!blur) now[2].visibility = OffScreen;
        Use(stars, now, &prev);
        starColour.a = 0x0BAD;
        draw::DrawProjectedStars(filter);
        for (int i = 0; i < 7; ++i) {
            const BMM_Color_64 expected = i == 1 || i == 2 ? BMM_Color_64{} : drawn[i % 4];
            EXPECT_EQ(keeping.At(4 + 8 * i, 20), expected) << "blur " << blur << " star " << i;
        }
        // The last star drawn leaves its colour; alpha is never touched.
        EXPECT_EQ(starColour, (BMM_Color_64{0, 0, 0x3300, 0x0BAD})) << "blur " << blur;
        // keeping is destroyed at the end of each round, so the target must stop pointing at it
        // first.
        targetBitmap = &canvas;
    }
}

// The pass may take the stars in any order it likes: overlapping stars, saturating
// channels and partly opaque pixels still come out as drawing them one by one in
// catalogue order does, each in its catalogue colour, leaving the last one's colour.
TEST_F(PassTest, AnyDrawingOrderGivesTheFrameOfCatalogueOrder) {
    const uint32_t colours[4] = {0x00FF8011, 0x00A0FF22, 0x0033C0FF, 0x00FFFFFF};
    for (int i = 0; i < 4; ++i) filter.settings.colours[i] = colours[i];
    filter.settings.foreground = 0;
    filter.settings.blurDimming = 30;
    uint32_t seed = 7;
    auto next = [&seed](float span) {
        // A fixed seed and unsigned wrap-around make the same stars on each run. The result uses
        // 16 middle bits, so it runs from 0 to just under span.
        seed = seed * 1103515245u + 12345u;
        return float((seed >> 8) & 0xFFFF) / 65536.0f * span;
    };
    // One size per shape: 0.6 gives dots, 2.5 gives discs, and 1.5 is used with blur for streaks.
    const float sizes[] = {0.6f, 2.5f, 1.5f};
    for (int shape = 0; shape < 3; ++shape) {
        const bool blur = shape == 2;
        filter.settings.blurOn = blur ? 1 : 0;
        filter.settings.starSize = sizes[shape];
        std::vector<StarRecord> stars;
        std::vector<ProjectedStar> now, prev;
        // Stars piled into a few spots, catalogue order running up the frame, some off it.
        for (int i = 0; i < 400; ++i) {
            stars.push_back(Star(uint8_t(100 + i % 156)));
            const float x = 8.0f + float(i % 5) * 11.0f + next(2.0f);
            const float y = 46.0f - float(i % 9) * 5.5f - next(2.0f);
            now.push_back({x, y, int16_t(i % 17 == 3 ? OffScreen : OnScreen)});
            prev.push_back({x - next(9.0f), y + next(4.0f) - 2.0f, int16_t(i % 23 == 5 ? Behind : OnScreen)});
        }
        BMM_Color_64 fill{0x2000, 0xF000, 0x0100, 0};
        RecordingBitmap passed(64, 48, false, fill), oneByOne(64, 48, false, fill);
        // Alpha takes five values from 0 to 0xFC00, with high bytes 0, 63, 126, 189 and 252. In
        // background mode these scale the light a pixel takes, so shares vary but no pixel is
        // fully opaque.
        for (RecordingBitmap* b : {&passed, &oneByOne})
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x) b->At(x, y).a = uint16_t(((x * 7 + y * 3) % 5) * 0x3F00);

        targetBitmap = &passed;
        Use(stars, now, &prev);
        draw::DrawProjectedStars(filter);
        // Saved now because the one-by-one drawing below overwrites the same variable.
        const BMM_Color_64 left = starColour;

        targetBitmap = &oneByOne;
        for (size_t i = 0; i < stars.size(); ++i) {
            const bool drawn = blur ? prev[i].visibility + now[i].visibility > 0 : now[i].visibility == OnScreen;
            if (!drawn) continue;
            // Must come before Target(), which takes the colour as it stands at the call.
            draw::SetStarColour(starColour, colours[i % 4]);
            if (blur)
                draw::Streak(Target(), filter.streakStart, filter.settings.blurDimming, prev[i].x, prev[i].y, now[i].x,
                             now[i].y, sizes[shape], stars[i].brightness);
            else if (sizes[shape] < 1.0f)
                draw::Dot(Target(), now[i].x, now[i].y, sizes[shape], sizes[shape], stars[i].brightness);
            else
                draw::Disc(Target(), now[i].x, now[i].y, sizes[shape] * 0.5f, 1.0f, filter.aspect, stars[i].brightness);
        }
        int changed = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                // Order cannot matter because each share depends on level, colour and the
                // untouched alpha, and adding shares up to a ceiling gives min(ceiling, start +
                // sum) in any order.
                ASSERT_EQ(passed.At(x, y), oneByOne.At(x, y)) << "shape " << shape << " at " << x << ", " << y;
                changed += passed.At(x, y).r != fill.r;
            }
        // Guards against two equal frames that were both left blank.
        EXPECT_GT(changed, 50) << "shape " << shape;
        EXPECT_EQ(left, starColour) << "shape " << shape;
        targetBitmap = &canvas;
    }
}

TEST_F(PassTest, MissingCatalogueOrProjectionDrawsNothing) {
    std::vector<StarRecord> stars = {Star(255)};
    std::vector<ProjectedStar> now = {{10.5f, 20.5f, OnScreen}};
    Use(stars, now, nullptr);
    filter.starCount = 0;
    draw::DrawProjectedStars(filter);
    // The count is valid again, but blur needs projPrev, which Use() left null.
    filter.starCount = 1;
    filter.settings.blurOn = 1;  // no previous projection
    draw::DrawProjectedStars(filter);
    EXPECT_TRUE(canvas.writes.empty());
}

// The whole pass, with the camera's projection: a 90-degree view straight down -z.
TEST_F(PassTest, DrawPassStoresTheModeProjectsAndDraws) {
    std::vector<StarRecord> stars = {Star(200), {0, 0, 1000, 0, 255}};  // ahead, and behind the camera
    // -7 and 5 are markers that a projection overwrites, so an entry left alone can be recognised.
    std::vector<ProjectedStar> now(2, ProjectedStar{-7.0f, -7.0f, 5}), prev(2, ProjectedStar{-7.0f, -7.0f, 5});
    Use(stars, now, &prev);
    CameraView view;
    view.fov = float(std::numbers::pi / 2);

    struct Case {
        int mode;
        int blur;
        std::vector<Deposit> expected;
    };
    // A 0.5 box on (32, 24): a sixteenth of 200 in each of four pixels, rows as the mode selects.
    const Case cases[] = {{AllRows, 0, {{31, 23, 12}, {32, 23, 12}, {31, 24, 12}, {32, 24, 12}}},
                          {OddRows, 0, {{31, 23, 12}, {32, 23, 12}}},
                          {EvenRows, 1, {{31, 24, 12}, {32, 24, 12}}}};
    for (const Case& c : cases) {
        canvas.writes.clear();
        filter.settings.blurOn = c.blur;
        filter.DrawPass(c.mode, view, view);
        EXPECT_EQ(filter.drawMode, c.mode);
        EXPECT_EQ(now[0].visibility, OnScreen);
        EXPECT_EQ(now[0].x, 32.0f);
        EXPECT_EQ(now[0].y, 24.0f);
        EXPECT_EQ(now[1].visibility, Behind);
        // Without blur the previous projection is left alone, so the marker 5 survives. The blur
        // case has to come last: it overwrites prev[0], and nothing restores the marker.
        EXPECT_EQ(prev[0].visibility, c.blur ? OnScreen : 5) << "mode " << c.mode;
        EXPECT_EQ(Deposits(), c.expected) << "mode " << c.mode;
    }

    canvas.writes.clear();
    filter.starCount = 0;
    filter.DrawPass(OddRows, view, view);
    // The mode is stored even when there are no stars to draw.
    EXPECT_EQ(filter.drawMode, OddRows);
    EXPECT_TRUE(canvas.writes.empty());
}

}  // namespace
}  // namespace draw_test
