// SPDX-License-Identifier: MIT
// A filter over the studio host, with the module attached (its string table loaded) and a
// scene of one camera, "Cam", with a 90-degree view unless the test asks for another, that
// the filter's settings name: the set-up of the tests that run the filter's own code.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "plugin/stars_filter.h"
#include "studio/host/host.h"
#include "tests/support/attached_module.h"

namespace tervane_test {

class ModuleFixture : public ::testing::Test {
protected:
    // `fov`: the camera's field of view in radians.
    explicit ModuleFixture(float fov = 1.5707964f) : fov_(fov) {}

    void SetUp() override {
        instance = AttachModule();
        ASSERT_NE(instance, nullptr);
        studio::TheHost().Reset();
        camera = &studio::TheHost().Root().AddChild("Cam");
        camera->MakeCamera(fov_);
        std::strcpy(filter.settings.cameraName, "Cam");
    }
    void TearDown() override {
        DetachModule(instance);
        targetBitmap = nullptr;
    }

    // Spins the camera about the vertical axis, one turn per 4800 ticks.
    void TurnCamera() {
        std::vector<studio::Key<studio::Quat>> keys;
        for (int k = 0; k <= 8; ++k)
            keys.emplace_back(k * 600, studio::QuatFromAxisAngle(Point3(0, 1, 0), static_cast<float>(k * M_PI / 4)));
        camera->SetRotationTrack(studio::Track<studio::Quat>(studio::Interpolation::Linear, keys));
    }

    HINSTANCE instance = nullptr;
    studio::SceneNode* camera = nullptr;
    StarsFilter filter;

private:
    float fov_;
};

}  // namespace tervane_test
