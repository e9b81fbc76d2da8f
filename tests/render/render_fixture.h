// SPDX-License-Identifier: MIT
// A filter over the studio host with a one-camera scene and a module instance whose
// string table is loaded, for white-box tests of the frame pipeline.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "platform/loader.h"
#include "plugin/module.h"
#include "plugin/module_memory.h"
#include "plugin/stars_filter.h"
#include "studio/host/bitmap.h"
#include "studio/host/host.h"
#include "tests/support/attached_module.h"

class RenderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        instance = tervane_test::AttachModule();
        ASSERT_NE(instance, nullptr);
        studio::TheHost().Reset();
        camera = &studio::TheHost().Root().AddChild("Cam");
        camera->MakeCamera(1.5707964f);
        std::strcpy(filter.settings.cameraName, "Cam");
        filter.settings.count = 2000;
        ModuleAllocationReset(0);
        liveBitmaps = studio::LiveBitmapCount();
    }
    void TearDown() override {
        tervane_test::DetachModule(instance);
        targetBitmap = nullptr;
    }

    // A frame of the given size filled with one value in every channel, with render info.
    studio::MemoryBitmap* Frame(int w, int h, uint16_t fill, const RenderInfo* info) {
        studio::MemoryBitmap* map = studio::NewBitmap(w, h);
        frames.emplace_back(map);
        for (BMM_Color_64& p : map->Pixels()) p = {fill, fill, fill, fill};
        if (info) map->AttachRenderInfo(*info);
        return map;
    }

    // Spins the camera about the vertical axis, one turn per 4800 ticks.
    void TurnCamera() {
        std::vector<studio::Key<studio::Quat>> keys;
        for (int k = 0; k <= 8; ++k)
            keys.emplace_back(k * 600, studio::QuatFromAxisAngle(Point3(0, 1, 0), static_cast<float>(k * M_PI / 4)));
        camera->SetRotationTrack(studio::Track<studio::Quat>(studio::Interpolation::Linear, keys));
    }

    const std::vector<studio::LogEntry>& Log() { return studio::TheHost().LogEntries(); }

    HINSTANCE instance = nullptr;
    studio::SceneNode* camera = nullptr;
    StarsFilter filter;
    std::vector<studio::BitmapPtr> frames;
    int liveBitmaps = 0;
};
