// SPDX-License-Identifier: MIT
// The module fixture with what the white-box tests of the frame pipeline add: filled frames
// they own, the host's log, and the counts of allocations and live bitmaps at the start.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "platform/loader.h"
#include "plugin/module.h"
#include "plugin/module_memory.h"
#include "plugin/stars_filter.h"
#include "studio/host/bitmap.h"
#include "studio/host/host.h"
#include "tests/support/module_fixture.h"

class RenderFixture : public tervane_test::ModuleFixture {
protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        if (HasFatalFailure()) return;
        filter.settings.count = 2000;
        ModuleAllocationReset(0);
        liveBitmaps = studio::LiveBitmapCount();
    }

    // A frame of the given size filled with one value in every channel, with render info.
    studio::MemoryBitmap* Frame(int w, int h, uint16_t fill, const RenderInfo* info) {
        studio::MemoryBitmap* map = studio::NewBitmap(w, h);
        frames.emplace_back(map);
        for (BMM_Color_64& p : map->Pixels()) p = {fill, fill, fill, fill};
        if (info) map->AttachRenderInfo(*info);
        return map;
    }

    const std::vector<studio::LogEntry>& Log() { return studio::TheHost().LogEntries(); }

    std::vector<studio::BitmapPtr> frames;
    int liveBitmaps = 0;
};
