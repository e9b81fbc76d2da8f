// SPDX-License-Identifier: MIT
// The render slot and the frame pipeline: checks, times, passes and failures.
#include <cstring>
#include <vector>

#include "render_fixture.h"

namespace {

using FramePipelineTest = RenderFixture;

// Runs the filter's render slot on small in-memory bitmaps and checks what it refuses, what it
// copies from the render info, and at which times it asks for the camera. A test usually builds a
// frame, attaches the render info, sets it as the source and calls Render, then reads the pixels,
// the host's log or the camera's recorded queries. The fixture supplies the filter, camera and
// frames. One test skips Render and calls the star pass directly.
RenderInfo FrameAt(TimeValue t) {
    RenderInfo info;
    info.renderTime0 = t;
    info.renderTime1 = t;
    return info;
}

TEST_F(FramePipelineTest, FrameWithoutRenderInfoIsRefused) {
    Bitmap* plain = Frame(8, 8, 0, nullptr);
    Bitmap* storageless = studio::NewStoragelessBitmap();
    studio::BitmapPtr owner(storageless);
    for (Bitmap* map : {plain, storageless}) {
        // The log gathers entries over both passes, so it is emptied for the count of one to hold
        // each time.
        studio::TheHost().ClearLog();
        filter.SetSource(map);
        EXPECT_EQ(filter.Render(nullptr), 0);
        EXPECT_EQ(targetBitmap, map) << "the target is set before the check";
        ASSERT_EQ(Log().size(), 1u);
        EXPECT_EQ(Log()[0].title, "Lumenfall Error");
        EXPECT_EQ(Log()[0].text, "No rendering info");
    }
}

TEST_F(FramePipelineTest, NonPerspectiveViewIsRefused) {
    RenderInfo info = FrameAt(0);
    info.projectionKind = 1;
    studio::MemoryBitmap* map = Frame(8, 8, 7, &info);
    filter.SetSource(map);
    EXPECT_EQ(filter.Render(nullptr), 0);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].text, "Not a perspective view");
    // The fill value 7 is still there, so the refusal came before anything was drawn on this
    // pixel.
    EXPECT_EQ(map->At(3, 3).r, 7);
}

TEST_F(FramePipelineTest, RenderCopiesTheFrameParameters) {
    RenderInfo info;
    info.fieldRendering = 1;
    info.fieldOrder = 1;
    info.renderTime0 = 320;
    info.renderTime1 = 400;
    studio::MemoryBitmap* map = studio::NewBitmap(16, 9, 1.25f);
    frames.emplace_back(map);
    map->AttachRenderInfo(info);
    // Cleared first, so that the 1 found afterwards must come from this call to Render.
    hostRender = 0;
    filter.SetSource(map);
    EXPECT_EQ(filter.Render(nullptr), 1);
    EXPECT_EQ(filter.aspect, 1.25f);
    EXPECT_EQ(filter.fieldRendering, 1);
    EXPECT_EQ(filter.fieldOrder, 1);
    EXPECT_EQ(filter.time0, 320);
    EXPECT_EQ(filter.time1, 400);
    EXPECT_EQ(hostRender, 1);
    EXPECT_TRUE(Log().empty());
}

TEST_F(FramePipelineTest, CameraIsEvaluatedAtTheFramesTimes) {
    struct Case {
        int fieldRendering;
        TimeValue t0, t1;
        std::vector<TimeValue> expected;
    };
    // The first time in each list is the earlier camera position. A whole frame takes it 160 ticks
    // before its own time: 4800 gives 4640, and 0 gives -160 without clamping. With fields it lies
    // one field step back, 2 × 4800 − 4880 = 4720, followed by the two field times.
    const Case cases[] = {
        {0, 4800, 4800, {4640, 4800}},
        {0, 0, 0, {-160, 0}},
        {1, 4800, 4880, {4720, 4800, 4880}},
    };
    for (const Case& c : cases) {
        // The camera keeps adding to its query lists, so times from the previous case would
        // otherwise stay in front.
        camera->ClearQueries();
        RenderInfo info = FrameAt(c.t0);
        info.fieldRendering = c.fieldRendering;
        info.renderTime1 = c.t1;
        filter.SetSource(Frame(32, 24, 0, &info));
        ASSERT_EQ(filter.Render(nullptr), 1);
        EXPECT_EQ(camera->evaluateQueries, c.expected) << "frame at " << c.t0;
        EXPECT_EQ(camera->transformQueries, c.expected) << "frame at " << c.t0;
    }
}

// Each field's rows come from its own time: compare with whole frames at those times.
TEST_F(FramePipelineTest, FieldsDrawTheirRowsAtTheirTimes) {
    TurnCamera();
    // With blur on, the pictures would also depend on the earlier camera time. That is 4720 for
    // the first field but 4640 for the whole frame at 4800, so their rows could not be expected to
    // match.
    filter.settings.blurOn = 0;
    filter.settings.count = 20000;
    filter.settings.starSize = 2.0f;
    auto render = [&](int fieldRendering, int fieldOrder, TimeValue t0, TimeValue t1) {
        RenderInfo info = FrameAt(t0);
        info.fieldRendering = fieldRendering;
        info.fieldOrder = fieldOrder;
        info.renderTime1 = t1;
        studio::MemoryBitmap* map = Frame(64, 48, 0, &info);
        filter.SetSource(map);
        EXPECT_EQ(filter.Render(nullptr), 1);
        return map;
    };
    studio::MemoryBitmap* at4800 = render(0, 0, 4800, 4800);
    studio::MemoryBitmap* at4880 = render(0, 0, 4880, 4880);
    struct Case {
        int fieldOrder;
        int rowsOf4800;  // parity of the rows drawn for the first field
    };
    for (Case c : {Case{0, 0}, Case{1, 1}}) {
        studio::MemoryBitmap* fields = render(1, c.fieldOrder, 4800, 4880);
        int litFirst = 0, litSecond = 0;
        for (int y = 0; y < 48; ++y) {
            // With fieldOrder 0 the even rows come from tick 4800 and the odd ones from 4880; with
            // 1 it is the reverse. Row 5 is thus compared with at4880 in the first case and with
            // at4800 in the second.
            studio::MemoryBitmap* source = (y % 2 == c.rowsOf4800) ? at4800 : at4880;
            for (int x = 0; x < 64; ++x) {
                ASSERT_EQ(fields->At(x, y).r, source->At(x, y).r)
                    << "fieldOrder " << c.fieldOrder << " pixel (" << x << ", " << y << ")";
                if (fields->At(x, y).r) ++(source == at4800 ? litFirst : litSecond);
            }
        }
        // Black rows would match each other too, so both fields must have lit at least one pixel.
        EXPECT_GT(litFirst, 0);
        EXPECT_GT(litSecond, 0);
    }
}

TEST_F(FramePipelineTest, MissingCameraIsReportedAfterTheCatalogue) {
    std::strcpy(filter.settings.cameraName, "Nobody");
    studio::MemoryBitmap* map = Frame(16, 16, 0x1234, nullptr);
    RenderInfo info = FrameAt(0);
    map->AttachRenderInfo(info);
    filter.SetSource(map);
    EXPECT_EQ(filter.Render(nullptr), 0);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].text, "Camera not found");
    EXPECT_EQ(ModuleAllocationCounts().live, 0) << "the catalogue is freed";
    // The live count of zero alone would also hold if nothing had been allocated. Together the two
    // counts show that the catalogue is built before the camera lookup and released when that
    // fails.
    EXPECT_GT(ModuleAllocationCounts().made, 0) << "the catalogue was built first";
    for (const BMM_Color_64& p : map->Pixels()) ASSERT_EQ(p.r, 0x1234);
    EXPECT_EQ(filter.stars, nullptr);
}

TEST_F(FramePipelineTest, StreakStartFollowsTheBlurAmount) {
    struct Case {
        int amount;
        float start;
    };
    // The start is 1 − amount / 100, so an amount of 75 gives 0.25. At 0 the start is 1, and at
    // 100 it is 0.
    for (Case c : {Case{0, 1.0f}, Case{75, 0.25f}, Case{100, 0.0f}}) {
        filter.settings.blurAmount = c.amount;
        // RenderFrameStars is called without Render, which normally sets the target, so the test
        // sets it here. The frame needs no render info on this path.
        targetBitmap = Frame(8, 8, 0, nullptr);
        ASSERT_EQ(filter.RenderFrameStars(), 1);
        EXPECT_FLOAT_EQ(filter.streakStart, c.start) << "blurAmount " << c.amount;
    }
}

TEST_F(FramePipelineTest, ExtremeTimesStayDefined) {
    RenderInfo info = FrameAt(INT32_MIN);
    info.fieldRendering = 1;
    info.renderTime1 = INT32_MAX;
    filter.SetSource(Frame(8, 8, 0, &info));
    EXPECT_EQ(filter.Render(nullptr), 1);
    // The size is asserted before the first entry is read. The expected value is worked out in
    // unsigned arithmetic, because signed overflow is undefined: twice INT32_MIN wraps to 0, and
    // subtracting INT32_MAX leaves -2147483647.
    ASSERT_EQ(camera->evaluateQueries.size(), 3u);
    // 2 × t0 − t1 in 32-bit two's complement.
    EXPECT_EQ(camera->evaluateQueries[0],
              static_cast<TimeValue>(static_cast<uint32_t>(INT32_MIN) * 2u - static_cast<uint32_t>(INT32_MAX)));
}

}  // namespace
