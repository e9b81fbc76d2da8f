// SPDX-License-Identifier: MIT
// The sub-frame stage: times, weights, write-back, messages and every way out.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render_fixture.h"
#include "studio/image/image_io.h"
#include "studio/render/render_window.h"

namespace {

// Drives the filter's render stage on bitmaps that the fixture owns, then checks the pixels, the
// camera times asked for, the window's messages and the counts of live bitmaps and allocations.
// SetUp turns sub-frames on and hooks the window callbacks, which write into the members below; a
// test adjusts the settings, passes a frame to Run and reads the times back through DrawTimes.
// Camera queries, progress reports and the query count pile up from run to run, so a test that
// runs the stage more than once clears those it compares.
class SubframeTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        filter.settings.subframeOn = 1;
        filter.settings.blurOn = 0;
        // The stage talks to the window only when this is set: PreviewRunsSendNoMessages clears it
        // and expects no progress report and no abort query.
        hostRender = 1;
        window.OnProgress([this](int i, int n) { progress.emplace_back(i, n); });
        // The query is counted before it is compared, so with a limit of 3 the first three answers
        // are "go on" and the fourth is "stop". A limit of 0 stops at the first.
        window.OnAbortQuery([this] { return ++queries > stopAfterQueries; });
    }

    // Runs the stage on a frame at tick t and answers its result.
    int Run(studio::MemoryBitmap* frame, TimeValue t) {
        // Tests compare this pointer with the frame after a run, because the stage has to leave it
        // set to the caller's frame on failure and on a stop too.
        targetBitmap = frame;
        filter.time0 = filter.time1 = t;
        filter.fieldRendering = 0;
        return filter.RenderStage(window.Handle());
    }

    // The times the frame pipeline drew at: every second camera query is "now".
    std::vector<TimeValue> DrawTimes() {
        std::vector<TimeValue> now;
        // The queries come in pairs, so six of them give three drawing times, those at index 1, 3
        // and 5.
        for (size_t i = 1; i < camera->evaluateQueries.size(); i += 2) now.push_back(camera->evaluateQueries[i]);
        return now;
    }

    studio::RenderWindow window;
    std::vector<std::pair<int, int>> progress;
    int queries = 0;
    // Far more queries than a test here causes, so the stage is not stopped unless a test lowers
    // the limit.
    int stopAfterQueries = 1 << 30;
};

// A duration of 1.0 is 160 ticks and the step is duration × 160 / sub-frames. The third of three
// sub-frames falls at 2 × 53.333 = 106.67, cut to 106, so the rounding error does not add up from
// one to the next.
TEST_F(SubframeTest, SubframeTimesFollowTheStep) {
    struct Case {
        float duration;
        int subdivisions;
        std::vector<TimeValue> times;
    };
    // For 0.05 the span is 8 ticks, and a tenth of that is 0.8 of a tick. Sub-frames that close
    // would share ticks, so the stage draws a single one.
    const Case cases[] = {
        {1.0f, 3, {0, 53, 106}},                                   // step 53.333, truncated each time
        {1.5f, 10, {0, 24, 48, 72, 96, 120, 144, 168, 192, 216}},  // step 24
        {0.05f, 10, {0}},                                          // under one tick: one sub-frame
        {0.0f, 10, {0}},
        {1.0f, 0, {0}},  // a loaded count below one
        {1.0f, -5, {0}},
    };
    for (const Case& c : cases) {
        // Both lists still hold the previous case's entries, which would be counted as this one's.
        camera->ClearQueries();
        progress.clear();
        filter.settings.duration = c.duration;
        filter.settings.subdivisions = c.subdivisions;
        ASSERT_EQ(Run(Frame(16, 16, 0, nullptr), 0), 1);
        EXPECT_EQ(DrawTimes(), c.times) << "duration " << c.duration << ", " << c.subdivisions << " sub-frames";
        ASSERT_EQ(progress.size(), c.times.size());
        // Reports carry a zero-based index and the number of sub-frames really drawn, not the
        // number set: a duration of 0 with 10 subdivisions reports (0, 1) once.
        for (size_t i = 0; i < progress.size(); ++i)
            EXPECT_EQ(progress[i], std::make_pair(static_cast<int>(i), static_cast<int>(c.times.size())));
    }
}

// Draws the same tick once directly and once through the stage with one sub-frame, and wants equal
// pixels, so gathering and writing back must lose nothing.
TEST_F(SubframeTest, SingleSubframeGivesTheFrameBackExactly) {
    filter.settings.blurOn = 1;
    filter.settings.count = 20000;
    TurnCamera();
    studio::MemoryBitmap* once = Frame(48, 32, 300, nullptr);
    filter.settings.subframeOn = 0;
    ASSERT_EQ(Run(once, 800), 1);
    filter.settings.subframeOn = 1;
    // A duration of zero gives one sub-frame whatever count the settings hold.
    filter.settings.duration = 0.0f;
    studio::MemoryBitmap* staged = Frame(48, 32, 300, nullptr);
    ASSERT_EQ(Run(staged, 800), 1);
    int lit = 0;
    for (size_t i = 0; i < once->Pixels().size(); ++i) {
        const BMM_Color_64 &a = once->Pixels()[i], &b = staged->Pixels()[i];
        ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a) << "pixel " << i;
        // Counts pixels that stars raised above the fill of 300. Without it two frames with no
        // star in them would pass as equal.
        lit += a.r > 300;
    }
    EXPECT_GT(lit, 0);
}

// The plate a frame starts from, as one value a channel per pixel.
struct Plate {
    const char* name;
    int width, height;
    // Row by row from the top left, so pixel (x, y) is at y * width + x, the order of a bitmap's
    // Pixels().
    std::vector<BMM_Color_64> pixels;
};

// Every channel of 16 x 16 pixels a different value, the ones float sums get wrong included.
Plate ValuesPlate() {
    static const uint16_t values[] = {0,     1,     2,     3,     7,      255,    256,   1000,
                                      29999, 30000, 32767, 32768, 0xFEFF, 0xFF00, 65534, 65535};
    Plate plate{"every kind of value", 16, 16, {}};
    // Red follows the column and green the row, while 7 and 5 share no factor with 16 and so
    // shuffle blue and alpha through the whole list. Pixel 17 gets red and green 1, blue values[7]
    // = 1000 and alpha values[8] = 29999.
    for (int i = 0; i < 256; ++i)
        plate.pixels.push_back(
            BMM_Color_64{values[i % 16], values[(i / 16) % 16], values[(i * 7) % 16], values[(i * 5 + 3) % 16]});
    return plate;
}

void Paint(studio::MemoryBitmap* frame, const Plate& plate) {
    // Nothing checks the size here: the frame must have at least as many pixels as the plate, so
    // callers make it with the plate's width and height.
    std::copy(plate.pixels.begin(), plate.pixels.end(), frame->Pixels().begin());
}

Plate UniformPlate(int w, int h) {
    return Plate{"uniform", w, h, std::vector<BMM_Color_64>(size_t(w) * h, BMM_Color_64{30000, 30000, 30000, 32768})};
}

// A render of a real scene with alpha (sky transparent, objects opaque, soft edges between).
Plate RealPlate() {
    studio::Image image;
    std::string error;
    // An ASSERT would not compile in a function that returns a value, so a failed read is recorded
    // and the function goes on.
    EXPECT_TRUE(studio::ReadPng(TERVANE_BLENDER_ORBIT_DIR "/plate_0036.png", image, error)) << error;
    Plate plate{"real", image.width, image.height, {}};
    for (const studio::Rgba16& p : image.pixels) plate.pixels.push_back(BMM_Color_64{p.r, p.g, p.b, p.a});
    return plate;
}

// Sub-frames that all leave a channel as it is give that channel back exactly, for every
// count of sub-frames and every dither the setup dialog offers: their weights add up to one,
// but their float sum need not (10 × 3 × 0.1 is 2.9999998, and 65535 × 1/n summed can pass
// 65535).
TEST_F(SubframeTest, ChannelsNoSubframeChangedComeBackExactly) {
    // With no stars, no sub-frame changes a channel, so the plate itself is the expected result.
    filter.settings.count = 0;
    // Ten frames are 1600 ticks, so even 50 sub-frames lie 32 ticks apart and are not merged into
    // one.
    filter.settings.duration = 10.0f;
    const Plate plate = ValuesPlate();
    // A fixed seed makes the dither weights of a failing combination come out the same on the next
    // run.
    std::srand(11);
    for (int n = 2; n <= 50; ++n) {
        filter.settings.subdivisions = n;
        for (int dither = 0; dither <= 100; ++dither) {
            filter.settings.ditherPercent = dither;
            studio::MemoryBitmap* frame = Frame(plate.width, plate.height, 0, nullptr);
            Paint(frame, plate);
            ASSERT_EQ(Run(frame, 0), 1);
            for (size_t i = 0; i < plate.pixels.size(); ++i) {
                const BMM_Color_64 &got = frame->Pixels()[i], &want = plate.pixels[i];
                ASSERT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b && got.a == want.a)
                    << n << " sub-frames, dither " << dither << ", pixel " << i << ": (" << got.r << ", " << got.g
                    << ", " << got.b << ", " << got.a << "), the plate (" << want.r << ", " << want.g << ", " << want.b
                    << ", " << want.a << ")";
            }
            // Frame() keeps its bitmaps until the fixture ends, and this loop makes 49 × 101 =
            // 4949 of them. The pointers it returned are dead after this.
            frames.clear();
        }
    }
}

// Over uniform, varied and real plates: every channel a star changed in some sub-frame is the
// float sum of the sub-frames' values times their weights, in sub-frame order, as it always
// was; every other channel is the plate's. A dither outside 0 to 100 is drawn as the nearest
// value inside, so its weights are those of that value and never below zero.
TEST_F(SubframeTest, StarsAveragedAsBeforeAndThePlateLeftWhereNoStarWas) {
    filter.settings.count = 20000;
    filter.settings.starSize = 1.5f;
    filter.settings.duration = 1.0f;
    TurnCamera();
    struct Dither {
        int32_t given, drawn;
    };
    // The value set on the filter, then the value whose weights are expected. The 32-bit extremes
    // are there because a limit applied after arithmetic on them could overflow.
    const Dither dithers[] = {{0, 0},     {1, 1},  {50, 50},         {100, 100},    {101, 100},
                              {400, 100}, {-7, 0}, {INT32_MAX, 100}, {INT32_MIN, 0}};
    const Plate plates[] = {UniformPlate(64, 48), ValuesPlate(), RealPlate()};
    long starChannels = 0, plateChannels = 0;
    for (const Plate& plate : plates) {
        // Both counts divide 160 evenly, into steps of 80 and 16 ticks, so the integer times used
        // below match the stage's own.
        for (int n : {2, 10}) {
            for (Dither d : dithers) {
                const std::string what = std::string(plate.name) + " plate, " + std::to_string(n) +
                                         " sub-frames, dither " + std::to_string(d.given);
                filter.settings.subdivisions = n;
                // Each sub-frame alone, 160 / n ticks apart.
                filter.settings.subframeOn = 0;
                std::vector<studio::MemoryBitmap*> alone;
                for (int k = 0; k < n; ++k) {
                    alone.push_back(Frame(plate.width, plate.height, 0, nullptr));
                    Paint(alone.back(), plate);
                    ASSERT_EQ(Run(alone.back(), 800 + k * 160 / n), 1);
                }
                // The weights the stage draws: those of the drawn dither, from the same seed.
                std::vector<float> weights(size_t(n) * 256, 1.0f / static_cast<float>(n));
                // A dither of 0 keeps the equal weights 1 / n, and no table is built for it.
                if (d.drawn != 0) {
                    filter.settings.ditherPercent = d.drawn;
                    // Seeded again with the same number just before the staged run. No other
                    // random draw may come between seed and table, or the two sets of weights
                    // differ.
                    std::srand(2207);
                    ASSERT_EQ(filter.BuildDitherTable(n), 1);
                    weights.assign(filter.ditherWeights, filter.ditherWeights + size_t(n) * 256);
                    // The weights were copied above. The table is given back and the pointer
                    // cleared so that the staged run begins without one.
                    ModuleFree(filter.ditherWeights);
                    filter.ditherWeights = nullptr;
                }
                filter.settings.ditherPercent = d.given;
                filter.settings.subframeOn = 1;
                studio::MemoryBitmap* staged = Frame(plate.width, plate.height, 0, nullptr);
                Paint(staged, plate);
                std::srand(2207);
                ASSERT_EQ(Run(staged, 800), 1);

                const uint16_t BMM_Color_64::*channels[] = {&BMM_Color_64::r, &BMM_Color_64::g, &BMM_Color_64::b,
                                                            &BMM_Color_64::a};
                for (int y = 0; y < plate.height; ++y) {
                    for (int x = 0; x < plate.width; ++x) {
                        const size_t i = size_t(y) * plate.width + x;
                        // The dither pattern is a tile of 16 × 16 that repeats over the frame:
                        // pixel (18, 33) uses column 1 * 16 + 2 = 18. Sub-frame k has its 256
                        // weights from k * 256 on.
                        const int j = (y % 16) * 16 + x % 16;
                        for (auto channel : channels) {
                            const uint16_t before = plate.pixels[i].*channel;
                            bool reached = false;
                            float sum = 0.0f;
                            for (int k = 0; k < n; ++k) {
                                const uint16_t v = alone[k]->Pixels()[i].*channel;
                                reached |= v != before;
                                // Added in float and in sub-frame order on purpose. Another order
                                // or a double sum could round differently, and the comparison
                                // below is exact.
                                sum += static_cast<float>(v) * weights[size_t(k) * 256 + j];
                            }
                            const uint16_t want = !reached          ? before
                                                  : sum >= 65535.0f ? 65535
                                                  : sum > 0.0f      ? static_cast<uint16_t>(sum)
                                                                    : 0;
                            (reached ? starChannels : plateChannels) += 1;
                            ASSERT_EQ(staged->Pixels()[i].*channel, want)
                                << what << ", pixel " << x << ", " << y << (reached ? ", a star's" : ", no star's");
                        }
                    }
                }
                frames.clear();
                camera->ClearQueries();
            }
        }
    }
    // Guards against an empty pass: with few star channels the loop would mostly have compared the
    // plate with itself.
    EXPECT_GT(starChannels, 5000) << "too few channels reached by stars to show anything";
    EXPECT_GT(plateChannels, starChannels);
}

TEST_F(SubframeTest, DitherWeightsShareOutOneInEveryColumn) {
    struct Case {
        int percent, n;
    };
    std::srand(7);
    for (Case c : {Case{100, 2}, Case{50, 10}, Case{100, 50}, Case{10, 3}}) {
        filter.settings.ditherPercent = c.percent;
        ASSERT_EQ(filter.BuildDitherTable(c.n), 1);
        float d = c.percent * 0.01f;
        for (int j = 0; j < 256; ++j) {
            double sum = 0, remaining = 1;
            for (int i = 0; i < c.n; ++i) {
                float w = filter.ditherWeights[i * 256 + j];
                // Each row but the last is drawn around an equal share of what the rows above left
                // over. The last takes the remainder, so only the column's sum checks it.
                if (i < c.n - 1) {
                    // With 10 rows at 50 percent, row 0 has a fair share of 0.1 and may lie from
                    // 0.075 to 0.125. The next share is a ninth of what is left.
                    double fair = remaining / (c.n - i);
                    EXPECT_GE(w, fair * (1 - d / 2) - 1e-6) << "column " << j << " row " << i;
                    EXPECT_LE(w, fair * (1 + d / 2) + 1e-6) << "column " << j << " row " << i;
                    remaining -= w;
                }
                if (c.percent == 100 && c.n == 2 && i == 0) {
                    EXPECT_GE(w, 0.25f);
                    EXPECT_LE(w, 0.75f);
                }
                sum += w;
            }
            EXPECT_NEAR(sum, 1.0, 1e-5) << "column " << j;
        }
        // The table belongs to whoever had it built, so it is freed before the next case builds a
        // larger or smaller one.
        ModuleFree(filter.ditherWeights);
        filter.ditherWeights = nullptr;
    }
}

TEST_F(SubframeTest, DitheredSingleSubframeEqualsThePlainOne) {
    filter.settings.count = 0;
    filter.settings.duration = 0.0f;
    filter.settings.ditherPercent = 80;
    studio::MemoryBitmap* frame = Frame(20, 20, 1234, nullptr);
    ASSERT_EQ(Run(frame, 0), 1);
    for (const BMM_Color_64& p : frame->Pixels()) ASSERT_EQ(p.b, 1234);
    // A single sub-frame needs no dither weights, and no table may be left behind on the filter.
    EXPECT_EQ(filter.ditherWeights, nullptr);
}

TEST_F(SubframeTest, PreviewRunsSendNoMessages) {
    hostRender = 0;
    filter.settings.subdivisions = 4;
    filter.settings.duration = 1.0f;
    ASSERT_EQ(Run(Frame(8, 8, 0, nullptr), 0), 1);
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(queries, 0);
    EXPECT_EQ(DrawTimes().size(), 4u);
}

TEST_F(SubframeTest, FailureInTheThirdSubframeLeavesTheFrame) {
    filter.settings.subdivisions = 5;
    filter.settings.duration = 1.0f;
    // At the third progress report the camera leaves the scene.
    window.OnProgress([this](int i, int) {
        // Indexes start at 0, so two sub-frames are already gathered when the name changes and the
        // next lookup fails. This handler replaces the one from SetUp.
        if (i == 2) camera->SetName("Gone");
    });
    studio::MemoryBitmap* frame = Frame(16, 16, 0x2222, nullptr);
    EXPECT_EQ(Run(frame, 0), 0);
    EXPECT_EQ(targetBitmap, frame);
    EXPECT_EQ(studio::LiveBitmapCount(), liveBitmaps + 1) << "only the frame is alive";
    EXPECT_EQ(ModuleAllocationCounts().live, 0);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].text, "Camera not found");
    // The two finished sub-frames must not show: nothing reaches the frame unless the stage gets
    // through.
    for (const BMM_Color_64& p : frame->Pixels()) ASSERT_EQ(p.r, 0x2222);
}

TEST_F(SubframeTest, MissingScratchBitmapOrBufferFailsQuietly) {
    filter.settings.subdivisions = 4;
    filter.settings.duration = 1.0f;
    // A dither above 0 is needed for the sixth allocation, the dither table, to happen.
    filter.settings.ditherPercent = 50;
    // Allocations: row buffer, sums, received weights, the frame's row, changed channels,
    // dither table.
    for (int failing = 0; failing <= 6; ++failing) {
        studio::MemoryBitmap* frame = Frame(16, 16, 0x3333, nullptr);
        if (failing == 0)
            studio::FailNextBitmapCreations(1);
        else
            ModuleAllocationReset(failing);
        EXPECT_EQ(Run(frame, 0), 0) << "failing " << failing;
        // Disarms the failure so that it cannot hit an allocation outside the run.
        ModuleAllocationReset(0);
        EXPECT_EQ(targetBitmap, frame);
        EXPECT_EQ(ModuleAllocationCounts().live, 0);
        // Frames of earlier rounds stay alive in the fixture: after round 2 there are three, and a
        // scratch bitmap left over would make a fourth.
        EXPECT_EQ(studio::LiveBitmapCount(), liveBitmaps + failing + 1);
        EXPECT_TRUE(Log().empty());
        for (const BMM_Color_64& p : frame->Pixels()) ASSERT_EQ(p.r, 0x3333);
    }
}

TEST_F(SubframeTest, StopBeforeAnySubframeKeepsTheFrame) {
    stopAfterQueries = 0;
    filter.settings.subdivisions = 4;
    filter.settings.duration = 1.0f;
    studio::MemoryBitmap* frame = Frame(16, 16, 0x4444, nullptr);
    // A stop is not a failure: the answer is 1, while the frame stays as it was.
    EXPECT_EQ(Run(frame, 0), 1);
    EXPECT_EQ(targetBitmap, frame);
    EXPECT_TRUE(DrawTimes().empty());
    for (const BMM_Color_64& p : frame->Pixels()) ASSERT_EQ(p.r, 0x4444);
}

// A stop after k sub-frames scales what was gathered, so the frame is not darkened.
TEST_F(SubframeTest, StopAfterSomeSubframesKeepsTheBrightness) {
    filter.settings.count = 0;
    filter.settings.subdivisions = 10;
    filter.settings.duration = 1.0f;
    for (int dither : {0, 60}) {
        filter.settings.ditherPercent = dither;
        stopAfterQueries = 1 << 30;
        studio::MemoryBitmap* full = Frame(16, 16, 20000, nullptr);
        ASSERT_EQ(Run(full, 0), 1);
        // The full run has used up queries of its own, so the count starts again before the limit
        // of 3 applies.
        queries = 0;
        stopAfterQueries = 3;
        camera->ClearQueries();
        studio::MemoryBitmap* stopped = Frame(16, 16, 20000, nullptr);
        ASSERT_EQ(Run(stopped, 0), 1);
        // The stage asks once before each sub-frame, so the fourth query ends the run with three
        // drawn.
        EXPECT_EQ(DrawTimes().size(), 3u);
        for (size_t i = 0; i < full->Pixels().size(); ++i) {
            ASSERT_NEAR(stopped->Pixels()[i].r, full->Pixels()[i].r, 2) << "dither " << dither << " pixel " << i;
            // Three equal weights of 0.1 gather 6000 of 20000, and dividing by their sum of 0.3
            // brings it back. The margin of 2 allows for rounding and for the cut to an integer.
            ASSERT_NEAR(stopped->Pixels()[i].r, 20000, 2);
        }
    }
}

}  // namespace
