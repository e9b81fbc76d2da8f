// SPDX-License-Identifier: MIT
// Whole host render calls through the loaded module, as a host makes them.
#include <gtest/gtest.h>

#include <cstring>

#include "host/classdesc.h"
#include "host/filter.h"
#include "host/module_contract.h"
#include "platform/win32.h"
#include "studio/host/bitmap.h"
#include "studio/host/host.h"
#include "studio/render/render_window.h"

namespace {

// Renders whole frames through a filter created by the loaded library, with settings passed only
// as a raw 596-byte block. SetUp gives the host a camera node that turns over time and writes its
// name into the block. Tests edit the block, and each render loads it into the filter before
// drawing on a fresh bitmap. Results are read from lit pixels, progress calls and the host's log.
class ModuleRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        instance = LoadLibraryA(TERVANE_MODULE_PATH);
        ASSERT_NE(instance, nullptr);
        auto classDesc = reinterpret_cast<LibClassDescFunction*>(GetProcAddress(instance, LibClassDescExport));
        ASSERT_NE(classDesc, nullptr);
        filter = static_cast<ImageFilter*>(classDesc(0)->Create(0));
        ASSERT_NE(filter, nullptr);
        studio::TheHost().Reset();
        studio::SceneNode& cam = studio::TheHost().Root().AddChild("Orbit");
        cam.MakeCamera(1.0f);
        std::vector<studio::Key<studio::Quat>> keys = {{0, studio::QuatFromAxisAngle(Point3(0, 1, 0), 0.0f)},
                                                       {4800, studio::QuatFromAxisAngle(Point3(0, 1, 0), 1.0f)}};
        cam.SetRotationTrack(studio::Track<studio::Quat>(studio::Interpolation::Linear, keys));
        ASSERT_EQ(filter->SettingsSize(), 596u);
        ASSERT_EQ(filter->SaveSettings(block), 1);
        // Offset 4 is the camera name, which must match the node added above or Render answers 0.
        std::strcpy(reinterpret_cast<char*>(block + 4), "Orbit");
    }
    void TearDown() override {
        // The filter goes first, because its destructor is code inside the library that the next
        // line releases.
        delete filter;
        FreeLibrary(instance);
    }

    // Renders one frame of 96 × 64 at tick t; answers the number of lit pixels.
    int RenderFrame(TimeValue t, int fields, int lineParity[2]) {
        // Loading on every call is what makes earlier edits to the block take effect.
        EXPECT_EQ(filter->LoadSettings(block), 1);
        studio::BitmapPtr frame(studio::NewBitmap(96, 64));
        auto* map = studio::MemoryBitmap::From(frame.get());
        RenderInfo info;
        info.fieldRendering = fields;
        info.renderTime0 = t;
        // The second time matters when fields are on: the other set of rows is then drawn 80 ticks
        // later.
        info.renderTime1 = t + 80;
        map->AttachRenderInfo(info);
        filter->SetSource(frame.get());
        EXPECT_EQ(filter->Render(window.Handle()), 1);
        int lit = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 96; ++x)
                if (map->At(x, y).r) {
                    ++lit;
                    // The counts are added to what the caller passes in, so the array must start
                    // at zero.
                    ++lineParity[y % 2];
                }
        return lit;
    }

    // This writes four bytes with no range check, so the offset may be at most 592.
    void Set(int offset, int32_t value) { std::memcpy(block + offset, &value, 4); }

    HINSTANCE instance = nullptr;
    ImageFilter* filter = nullptr;
    unsigned char block[596];
    studio::RenderWindow window;
};

TEST_F(ModuleRenderTest, FramesFieldsAndSubframesDrawStars) {
    int parity[2] = {0, 0};
    EXPECT_GT(RenderFrame(800, 0, parity), 50) << "a frame";
    int fieldParity[2] = {0, 0};
    EXPECT_GT(RenderFrame(800, 1, fieldParity), 50) << "two fields";
    // Lit pixels on both even and odd lines show that neither field was left out.
    EXPECT_GT(fieldParity[0], 0);
    EXPECT_GT(fieldParity[1], 0);

    int progress = 0;
    // The callback holds a reference to a local of this test, so the window must not report
    // progress after the body returns.
    window.OnProgress([&](int, int) { ++progress; });
    Set(580, 1);  // subframeOn
    Set(588, 6);  // subdivisions
    int subParity[2] = {0, 0};
    EXPECT_GT(RenderFrame(800, 0, subParity), 50) << "sub-frames";
    // Progress is reported once for each sub-frame, here 6 as set at offset 588.
    EXPECT_EQ(progress, 6);
    EXPECT_TRUE(studio::TheHost().LogEntries().empty());
}

TEST_F(ModuleRenderTest, ReportsReachTheHostsLog) {
    std::strcpy(reinterpret_cast<char*>(block + 4), "Elsewhere");
    EXPECT_EQ(filter->LoadSettings(block), 1);
    studio::BitmapPtr frame(studio::NewBitmap(8, 8));
    // Without render info, Render would stop earlier with a different message and never look for
    // the camera.
    studio::MemoryBitmap::From(frame.get())->AttachRenderInfo(RenderInfo{});
    filter->SetSource(frame.get());
    EXPECT_EQ(filter->Render(window.Handle()), 0);
    // The entry appears in the host object that the test itself reads, so the library and the test
    // program must share one host.
    ASSERT_EQ(studio::TheHost().LogEntries().size(), 1u);
    EXPECT_EQ(studio::TheHost().LogEntries()[0].title, "Lumenfall Error");
    EXPECT_EQ(studio::TheHost().LogEntries()[0].text, "Camera not found");
}

}  // namespace
