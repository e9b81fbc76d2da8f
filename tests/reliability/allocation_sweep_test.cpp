// SPDX-License-Identifier: MIT
// Every allocation of a render, made to fail one at a time. The module takes its per-run
// buffers in a fixed order: for the sub-frame stage its row, sums and received buffers and
// the dither table, then for each sub-frame (or the one frame) the catalogue's stars,
// projNow and projPrev; a random sky in a sub-frame run is copied once more, after the
// first sub-frame's catalogue, to be kept for the others. A failed catalogue buffer is
// reported as error 10; a failed sub-frame buffer, or a missing scratch bitmap, fails
// silently. Either way the frame is left as handed in and nothing is kept. A failed kept
// copy is no failure at all: every sub-frame builds its sky afresh, to the same frame.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/loader.h"
#include "plugin/module.h"
#include "plugin/module_memory.h"
#include "plugin/stars_filter.h"
#include "studio/catalogue/star_file.h"
#include "studio/host/bitmap.h"
#include "studio/host/host.h"
#include "studio/render/render_window.h"
#include "tests/support/module_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

struct SweepCase {
    const char* name;
    bool starFile;
    bool streaks;
    bool subframes;
    int ditherPercent;
    int subdivisions;
    bool fields;
};

// The first three render without the sub-frame stage, the others with it.
const SweepCase Cases[] = {
    {"RandomSkyStreaks", false, true, false, 0, 1, false},
    {"RandomSkyDotsFields", false, false, false, 0, 1, true},
    {"StarFileStreaks", true, true, false, 0, 1, false},
    {"RandomSkyStreaksSubframes", false, true, true, 0, 4, false},
    {"RandomSkyStreaksDitheredSubframes", false, true, true, 60, 4, false},
    {"StarFileDotsDitheredSubframesFields", true, false, true, 100, 3, true},
    {"StarFileStreaksSubframesFields", true, true, true, 0, 5, true},
};

class AllocationSweep : public tervane_test::ModuleFixture, public ::testing::WithParamInterface<SweepCase> {
protected:
    AllocationSweep() : ModuleFixture(1.2f) {}

    void SetUp() override {
        ModuleFixture::SetUp();
        if (HasFatalFailure()) return;
        outOfMemory = LoadResString(IDS_OUT_OF_MEMORY);
        std::vector<studio::Key<studio::Quat>> keys = {{0, studio::QuatFromAxisAngle(Point3(0, 1, 0), 0.0f)},
                                                       {4800, studio::QuatFromAxisAngle(Point3(0, 1, 0), 2.0f)}};
        camera->SetRotationTrack(studio::Track<studio::Quat>(studio::Interpolation::Linear, keys));

        const SweepCase& c = GetParam();
        filter.settings.count = 3000;
        filter.settings.blurOn = c.streaks ? 1 : 0;
        filter.settings.starSize = c.streaks ? 1.5f : 0.8f;
        filter.settings.subframeOn = c.subframes ? 1 : 0;
        filter.settings.subdivisions = c.subdivisions;
        filter.settings.duration = 1.0f;
        filter.settings.ditherPercent = c.ditherPercent;
        if (c.starFile) {
            scratchDir.emplace("sweep");
            scratch = scratchDir->Path().string();
            const std::string path = scratch + "/sky.stb";
            std::string error;
            ASSERT_TRUE(studio::WriteStarFile(path, studio::RandomSky(77, 2500), error)) << error;
            ASSERT_LT(path.size(), sizeof filter.settings.fileName);
            filter.settings.useFile = 1;
            std::strcpy(filter.settings.fileName, path.c_str());
        }
        bitmapsBefore = studio::LiveBitmapCount();
    }
    void TearDown() override {
        ModuleAllocationReset(0);
        studio::TheHost().Reset();
        ModuleFixture::TearDown();
        scratchDir.reset();
    }

    // Allocations one complete render makes, from the order above.
    long ExpectedAllocations() const {
        const SweepCase& c = GetParam();
        if (!c.subframes) return CatalogueBuffers();
        return SubframeBuffers() + c.subdivisions * CatalogueBuffers() + (KeptSkyAllocation() != 0 ? 1 : 0);
    }
    long CatalogueBuffers() const { return GetParam().streaks ? 3 : 2; }
    // The number of the kept sky's copy, or 0 when the render keeps none.
    long KeptSkyAllocation() const {
        const SweepCase& c = GetParam();
        return c.subframes && !c.starFile ? SubframeBuffers() + CatalogueBuffers() + 1 : 0;
    }
    long SubframeBuffers() const {
        const SweepCase& c = GetParam();
        return c.subframes ? 5 + (c.ditherPercent != 0 ? 1 : 0) : 0;
    }

    struct Run {
        int answer = 0;
        std::vector<studio::LogEntry> log;
        std::vector<BMM_Color_64> before, after;
        ModuleAllocationStats stats;
    };

    // One render of a 40 x 30 frame filled with a pattern, allocation failAt failing.
    Run Render(long failAt, int failBitmaps = 0) {
        Run r;
        studio::TheHost().ClearLog();
        studio::TheHost().Root().ClearQueries();
        studio::BitmapPtr frame(studio::NewBitmap(40, 30));
        studio::MemoryBitmap* map = studio::MemoryBitmap::From(frame.get());
        uint16_t v = 17;
        for (BMM_Color_64& p : map->Pixels()) {
            v = static_cast<uint16_t>(v * 31 + 7);
            p = {v, static_cast<uint16_t>(v ^ 0x5555), static_cast<uint16_t>(v >> 1),
                 static_cast<uint16_t>(v & 0x8000 ? 0 : v & 0x7F00)};
        }
        r.before.assign(map->Pixels().begin(), map->Pixels().end());
        RenderInfo info;
        info.fieldRendering = GetParam().fields ? 1 : 0;
        info.renderTime0 = 800;
        info.renderTime1 = 880;
        map->AttachRenderInfo(info);
        if (failBitmaps > 0) studio::FailNextBitmapCreations(failBitmaps);
        ModuleAllocationReset(failAt);
        std::srand(3);  // the dither table draws from the C library's generator
        filter.SetSource(frame.get());
        r.answer = filter.Render(window.Handle());
        filter.SetSource(nullptr);
        r.stats = ModuleAllocationCounts();
        ModuleAllocationReset(0);
        studio::ResetBitmapHooks();
        r.log = studio::TheHost().LogEntries();
        r.after.assign(map->Pixels().begin(), map->Pixels().end());
        return r;
    }

    static bool Same(const std::vector<BMM_Color_64>& a, const std::vector<BMM_Color_64>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
    }

    studio::RenderWindow window;
    std::string outOfMemory;
    std::optional<tervane_test::ScratchDir> scratchDir;
    std::string scratch;
    int bitmapsBefore = 0;
};

TEST_P(AllocationSweep, EveryFailingAllocationEndsWithItsReportAndLeavesNothing) {
    const Run reference = Render(0);
    ASSERT_EQ(reference.answer, 1);
    ASSERT_TRUE(reference.log.empty()) << reference.log[0].text;
    ASSERT_EQ(reference.stats.made, ExpectedAllocations());
    ASSERT_EQ(reference.stats.live, 0);
    ASSERT_FALSE(Same(reference.before, reference.after)) << "the reference render drew nothing";

    for (long k = 1; k <= reference.stats.made; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(reference.stats.made));
        const Run failed = Render(k);
        if (k == KeptSkyAllocation()) {
            // Each later sub-frame builds its catalogue instead: the same buffers, one
            // allocation fewer than with the copy, and no attempt to keep it again.
            EXPECT_EQ(failed.answer, 1);
            EXPECT_TRUE(failed.log.empty()) << "a failed kept sky was reported: " << failed.log[0].text;
            EXPECT_EQ(failed.stats.made, reference.stats.made);
            EXPECT_EQ(failed.stats.live, 0) << "blocks kept";
            EXPECT_EQ(studio::LiveBitmapCount(), bitmapsBefore) << "bitmaps kept";
            EXPECT_TRUE(Same(failed.after, reference.after)) << "the frame differs from the kept sky's";
            continue;
        }
        EXPECT_EQ(failed.answer, 0);
        EXPECT_EQ(failed.stats.made, k) << "the render went on after the failure";
        EXPECT_EQ(failed.stats.live, 0) << "blocks kept";
        EXPECT_EQ(studio::LiveBitmapCount(), bitmapsBefore) << "bitmaps kept";
        EXPECT_TRUE(!filter.stars && !filter.projNow && !filter.projPrev && !filter.ditherWeights);
        EXPECT_TRUE(Same(failed.before, failed.after)) << "the frame was changed";
        if (k <= SubframeBuffers()) {
            EXPECT_TRUE(failed.log.empty()) << "a sub-frame buffer failure was reported: " << failed.log[0].text;
        } else {
            ASSERT_EQ(failed.log.size(), 1u);
            EXPECT_EQ(failed.log[0].text, outOfMemory);
        }

        // The next render, nothing failing, is the reference frame again.
        const Run next = Render(0);
        EXPECT_EQ(next.answer, 1);
        EXPECT_TRUE(next.log.empty());
        EXPECT_TRUE(Same(next.after, reference.after)) << "the render after a failure differs";
    }
}

// Only the sub-frame stage makes a bitmap of its own.
class ScratchBitmapSweep : public AllocationSweep {};

TEST_P(ScratchBitmapSweep, MissingScratchBitmapFailsSilentlyAndLeavesNothing) {
    const Run failed = Render(0, 1);
    EXPECT_EQ(failed.answer, 0);
    EXPECT_TRUE(failed.log.empty());
    EXPECT_EQ(failed.stats.made, 0);
    EXPECT_EQ(failed.stats.live, 0);
    EXPECT_EQ(studio::LiveBitmapCount(), bitmapsBefore);
    EXPECT_TRUE(Same(failed.before, failed.after));
    EXPECT_EQ(Render(0).answer, 1);
}

INSTANTIATE_TEST_SUITE_P(Renders, AllocationSweep, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<SweepCase>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Renders, ScratchBitmapSweep, ::testing::ValuesIn(Cases + 3, std::end(Cases)),
                         [](const ::testing::TestParamInfo<SweepCase>& info) { return info.param.name; });

}  // namespace
