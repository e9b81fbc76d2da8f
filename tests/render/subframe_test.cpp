// The sub-frame stage: times, weights, write-back, messages and every way out.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render_fixture.h"
#include "studio/cli/render_window.h"

namespace {

// Drives the filter's RenderStage on small bitmaps and checks the times it draws at, how it weighs
// and sums the sub-frames, and what is left behind when it fails or is stopped. Tests set the
// filter settings, call Run, then read the frame's pixels and the camera's recorded queries, with
// the progress pairs and abort count that the window callbacks gather. The callbacks are installed
// in SetUp, so a test that needs other behaviour replaces one or changes stopAfterQueries before
// Run. Tests that run the stage more than once clear the recorded state in between where they
// count it.
class SubframeTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        filter.settings.subframeOn = 1;
        filter.settings.blurOn = 0;
        hostRender = 1;
        window.OnProgress([this](int i, int n) { progress.emplace_back(i, n); });
        // The query is counted before it is compared, so a limit of 0 stops at the first query and
        // a limit of 3 lets three pass and stops at the fourth.
        window.OnAbortQuery([this] { return ++queries > stopAfterQueries; });
    }

    // Runs the stage on a frame at tick t and answers its result.
    int Run(studio::MemoryBitmap* frame, TimeValue t) {
        targetBitmap = frame;
        // Both times are the same tick and field rendering is off, so one Run covers one whole
        // frame starting at t.
        filter.time0 = filter.time1 = t;
        filter.fieldRendering = 0;
        return filter.RenderStage(window.Handle());
    }

    // The times the frame pipeline drew at: every second camera query is "now".
    std::vector<TimeValue> DrawTimes() {
        std::vector<TimeValue> now;
        // Six recorded queries give the entries at 1, 3 and 5, so three draws. Leftovers from an
        // earlier run would be counted too, hence the ClearQueries calls in tests that run twice.
        for (size_t i = 1; i < camera->evaluateQueries.size(); i += 2) now.push_back(camera->evaluateQueries[i]);
        return now;
    }

    studio::RenderWindow window;
    std::vector<std::pair<int, int>> progress;
    int queries = 0;
    // High enough that no test reaches it, which means no stop unless a test lowers it.
    int stopAfterQueries = 1 << 30;
};

// The step is duration × 160 ticks / subdivisions: 1.0 over 3 gives 53.333, so the third time is
// 106.667 cut to 106. A duration of 0.05 over 10 gives 0.8 ticks, which is below one tick and
// collapses to a single sub-frame.
TEST_F(SubframeTest, SubframeTimesFollowTheStep) {
    struct Case {
        float duration;
        int subdivisions;
        std::vector<TimeValue> times;
    };
    const Case cases[] = {
        {1.0f, 3, {0, 53, 106}},                                   // step 53.333, truncated each time
        {1.5f, 10, {0, 24, 48, 72, 96, 120, 144, 168, 192, 216}},  // step 24
        {0.05f, 10, {0}},                                          // under one tick: one sub-frame
        {0.0f, 10, {0}},
        {1.0f, 0, {0}},  // a loaded count below one
        {1.0f, -5, {0}},
    };
    for (const Case& c : cases) {
        camera->ClearQueries();
        progress.clear();
        filter.settings.duration = c.duration;
        filter.settings.subdivisions = c.subdivisions;
        ASSERT_EQ(Run(Frame(16, 16, 0, nullptr), 0), 1);
        EXPECT_EQ(DrawTimes(), c.times) << "duration " << c.duration << ", " << c.subdivisions << " sub-frames";
        ASSERT_EQ(progress.size(), c.times.size());
        // The total reported is the number of sub-frames really drawn, not the setting: the 0.05
        // case asks for 10 but reports (0, 1).
        for (size_t i = 0; i < progress.size(); ++i)
            EXPECT_EQ(progress[i], std::make_pair(static_cast<int>(i), static_cast<int>(c.times.size())));
    }
}

// One sub-frame has weight 1, so going through the sums must give the same 16-bit values as
// drawing straight into the frame. Blur, a turning camera and a non-black fill make the compared
// picture a demanding one.
TEST_F(SubframeTest, SingleSubframeGivesTheFrameBackExactly) {
    filter.settings.blurOn = 1;
    filter.settings.count = 20000;
    TurnCamera();
    studio::MemoryBitmap* once = Frame(48, 32, 300, nullptr);
    // With the stage's sub-frames switched off the same call draws directly, which gives the
    // reference picture.
    filter.settings.subframeOn = 0;
    ASSERT_EQ(Run(once, 800), 1);
    filter.settings.subframeOn = 1;
    filter.settings.duration = 0.0f;
    studio::MemoryBitmap* staged = Frame(48, 32, 300, nullptr);
    ASSERT_EQ(Run(staged, 800), 1);
    int lit = 0;
    for (size_t i = 0; i < once->Pixels().size(); ++i) {
        const BMM_Color_64 &a = once->Pixels()[i], &b = staged->Pixels()[i];
        ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a) << "pixel " << i;
        // Counts pixels brighter than the fill, so that two frames without a star cannot pass as
        // equal.
        lit += a.r > 300;
    }
    EXPECT_GT(lit, 0);
}

// Untouched pixels go through the float sum of n weights of 1/n.
TEST_F(SubframeTest, PlainWeightsRoundTheWayFloatsDo) {
    // No stars are drawn, so the output depends on the fill and the weights alone.
    filter.settings.count = 0;
    filter.settings.duration = 1.0f;
    struct Case {
        int n;
        uint16_t in, out;
    };
    // Ten float additions of 3 × 0.1 end just under 3 and are cut to 2. The weights 1/8 and 1/16
    // are exact in binary, so 3 survives. 40000 is above the signed 16-bit range and must still
    // come back whole.
    for (Case c : {Case{10, 3, 2}, Case{8, 3, 3}, Case{16, 3, 3}, Case{2, 40000, 40000}}) {
        filter.settings.subdivisions = c.n;
        studio::MemoryBitmap* frame = Frame(20, 20, c.in, nullptr);
        ASSERT_EQ(Run(frame, 0), 1);
        for (const BMM_Color_64& p : frame->Pixels()) {
            ASSERT_EQ(p.r, c.out) << c.n << " sub-frames of " << c.in;
            ASSERT_EQ(p.a, c.out) << "alpha is averaged too";
        }
    }
}

TEST_F(SubframeTest, SumsAboveTheTopAreHeldAt65535) {
    // Find a count whose float sum of 65535 × (1/n) goes over 65535.
    int over = 0;
    // The search adds in float in a loop, as rounding builds up per addition; multiplying once by
    // n would not show the overshoot.
    for (int n = 2; n <= 50 && !over; ++n) {
        float w = 1.0f / static_cast<float>(n), sum = 0.0f;
        for (int i = 0; i < n; ++i) sum += 65535.0f * w;
        if (sum > 65535.0f) over = n;
    }
    ASSERT_NE(over, 0);
    filter.settings.count = 0;
    // 10 × 160 ticks over at most 50 sub-frames is a step of 32 ticks or more, so the count found
    // is not collapsed to one.
    filter.settings.duration = 10.0f;
    filter.settings.subdivisions = over;
    studio::MemoryBitmap* frame = Frame(4, 4, 65535, nullptr);
    ASSERT_EQ(Run(frame, 0), 1);
    // Converting a float beyond 65535 to a 16-bit integer is undefined in C++, so the sum has to
    // be limited before the cast.
    for (const BMM_Color_64& p : frame->Pixels()) EXPECT_EQ(p.g, 65535) << over << " sub-frames";
}

// ditherPercent above 100 (a stored block or --set can hold it) makes weights below zero, and a
// pixel lit in one sub-frame only can then sum below zero: that channel is written as 0, not
// truncated into a 16-bit value that wraps round to a bright one.
TEST_F(SubframeTest, SumsBelowZeroAreWrittenAsZero) {
    filter.settings.count = 20000;
    filter.settings.starSize = 1.5f;
    filter.settings.duration = 1.0f;
    filter.settings.subdivisions = 2;
    // At 400 percent the spread is 4, so a fair share of 0.5 can become anything from 0.5 × (1 −
    // 2) = −0.5 to 0.5 × (1 + 2) = 1.5.
    filter.settings.ditherPercent = 400;
    TurnCamera();
    // The run's weights: the same draws of the shared generator from the same seed.
    std::srand(2207);
    ASSERT_EQ(filter.BuildDitherTable(2), 1);
    // Two rows of 256 weights are copied out before the table is freed, because the stage run
    // below works with its own table.
    const std::vector<float> weights(filter.ditherWeights, filter.ditherWeights + 2 * 256);
    ModuleFree(filter.ditherWeights);
    filter.ditherWeights = nullptr;

    // Each sub-frame alone (80 ticks apart), then the stage over both.
    filter.settings.subframeOn = 0;
    studio::MemoryBitmap* first = Frame(64, 48, 0, nullptr);
    ASSERT_EQ(Run(first, 800), 1);
    studio::MemoryBitmap* second = Frame(64, 48, 0, nullptr);
    ASSERT_EQ(Run(second, 880), 1);
    filter.settings.subframeOn = 1;
    studio::MemoryBitmap* staged = Frame(64, 48, 0, nullptr);
    // Seeded again right before the run, since the stage must draw the same random sequence that
    // produced the copied weights.
    std::srand(2207);
    ASSERT_EQ(Run(staged, 800), 1);

    int belowZero = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            // The weights repeat in a 16 × 16 tile. Pixel (17, 2) uses column 2 × 16 + 1 = 33, so
            // its second sub-frame weight is at 256 + 33 = 289.
            const int j = (y % 16) * 16 + x % 16;
            const BMM_Color_64 &a = first->At(x, y), &b = second->At(x, y), &got = staged->At(x, y);
            const uint16_t BMM_Color_64::*channels[] = {&BMM_Color_64::r, &BMM_Color_64::g, &BMM_Color_64::b};
            for (auto channel : channels) {
                float sum = 0.0f;
                sum += static_cast<float>(a.*channel) * weights[j];
                sum += static_cast<float>(b.*channel) * weights[256 + j];
                const uint16_t want = sum >= 65535.0f ? 65535 : sum > 0.0f ? static_cast<uint16_t>(sum) : 0;
                // Sums between −1 and 0 would be cut to 0 even without the limit, so they prove
                // nothing and are not counted.
                belowZero += sum <= -1.0f;
                ASSERT_EQ(got.*channel, want) << "pixel " << x << ", " << y << ": sum " << sum;
            }
        }
    }
    EXPECT_GT(belowZero, 20) << "too few sums below zero to show anything";
}

// Each row but the last may stray from its fair share, which is what remains divided by the rows
// left, by up to half the dither spread. At 50 percent and 10 rows the first weight lies in 0.1 ×
// 0.75 to 0.1 × 1.25. The column must still total one, or pixels would change brightness in a 16 ×
// 16 pattern.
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
                if (i < c.n - 1) {
                    double fair = remaining / (c.n - i);
                    EXPECT_GE(w, fair * (1 - d / 2) - 1e-6) << "column " << j << " row " << i;
                    EXPECT_LE(w, fair * (1 + d / 2) + 1e-6) << "column " << j << " row " << i;
                    // The next row's fair share depends on what this one took, so the bounds
                    // follow the actual weights and not a fixed 1/n.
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
        // The table is module memory and BuildDitherTable is called again for the next case, so it
        // is released here.
        ModuleFree(filter.ditherWeights);
        filter.ditherWeights = nullptr;
    }
}

// A zero duration leaves one sub-frame, whose weight must be exactly 1 whatever the dither
// setting, and no table may remain afterwards.
TEST_F(SubframeTest, DitheredSingleSubframeEqualsThePlainOne) {
    filter.settings.count = 0;
    filter.settings.duration = 0.0f;
    filter.settings.ditherPercent = 80;
    studio::MemoryBitmap* frame = Frame(20, 20, 1234, nullptr);
    ASSERT_EQ(Run(frame, 0), 1);
    for (const BMM_Color_64& p : frame->Pixels()) ASSERT_EQ(p.b, 1234);
    EXPECT_EQ(filter.ditherWeights, nullptr);
}

// With hostRender at 0 the window hears nothing, yet all four sub-frames are drawn.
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
        // The report for index 2 comes before that sub-frame is drawn, so two are already summed
        // when the lookup of "Cam" fails.
        if (i == 2) camera->SetName("Gone");
    });
    studio::MemoryBitmap* frame = Frame(16, 16, 0x2222, nullptr);
    EXPECT_EQ(Run(frame, 0), 0);
    // The global target must point at the caller's frame again after a failure, as the fixture and
    // later passes rely on it.
    EXPECT_EQ(targetBitmap, frame);
    EXPECT_EQ(studio::LiveBitmapCount(), liveBitmaps + 1) << "only the frame is alive";
    EXPECT_EQ(ModuleAllocationCounts().live, 0);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].text, "Camera not found");
    for (const BMM_Color_64& p : frame->Pixels()) ASSERT_EQ(p.r, 0x2222);
}

TEST_F(SubframeTest, MissingScratchBitmapOrBufferFailsQuietly) {
    filter.settings.subdivisions = 4;
    filter.settings.duration = 1.0f;
    // A nonzero dither is needed for the fourth allocation, the dither table, to take place.
    filter.settings.ditherPercent = 50;
    // Allocations: row buffer, sums, received weights, dither table.
    for (int failing = 0; failing <= 4; ++failing) {
        // Made before the failure is armed, so the bitmap creation that fails is the stage's own.
        studio::MemoryBitmap* frame = Frame(16, 16, 0x3333, nullptr);
        if (failing == 0)
            studio::FailNextBitmapCreations(1);
        else
            ModuleAllocationReset(failing);
        EXPECT_EQ(Run(frame, 0), 0) << "failing " << failing;
        ModuleAllocationReset(0);
        EXPECT_EQ(targetBitmap, frame);
        EXPECT_EQ(ModuleAllocationCounts().live, 0);
        // Frames of earlier passes stay alive in the fixture's list, so the expected count grows
        // by one per pass.
        EXPECT_EQ(studio::LiveBitmapCount(), liveBitmaps + failing + 1);
        EXPECT_TRUE(Log().empty());
        for (const BMM_Color_64& p : frame->Pixels()) ASSERT_EQ(p.r, 0x3333);
    }
}

// A stop is a success, result 1, unlike a failure. With nothing gathered there is no weight to
// scale by, so the frame must keep its pixels and not turn black.
TEST_F(SubframeTest, StopBeforeAnySubframeKeepsTheFrame) {
    stopAfterQueries = 0;
    filter.settings.subdivisions = 4;
    filter.settings.duration = 1.0f;
    studio::MemoryBitmap* frame = Frame(16, 16, 0x4444, nullptr);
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
    // Three of ten plain sub-frames sum to 20000 × 0.3 = 6000, and dividing by the 0.3 received
    // restores 20000. With dither the received weight differs between pixels of the tile, so one
    // common factor would leave a pattern.
    for (int dither : {0, 60}) {
        filter.settings.ditherPercent = dither;
        stopAfterQueries = 1 << 30;
        studio::MemoryBitmap* full = Frame(16, 16, 20000, nullptr);
        ASSERT_EQ(Run(full, 0), 1);
        // The full run used up queries as well, so the count restarts for the stop to fall after
        // three sub-frames.
        queries = 0;
        stopAfterQueries = 3;
        camera->ClearQueries();
        studio::MemoryBitmap* stopped = Frame(16, 16, 20000, nullptr);
        ASSERT_EQ(Run(stopped, 0), 1);
        EXPECT_EQ(DrawTimes().size(), 3u);
        for (size_t i = 0; i < full->Pixels().size(); ++i) {
            ASSERT_NEAR(stopped->Pixels()[i].r, full->Pixels()[i].r, 2) << "dither " << dither << " pixel " << i;
            ASSERT_NEAR(stopped->Pixels()[i].r, 20000, 2);
        }
    }
}

}  // namespace
