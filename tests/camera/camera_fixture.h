// SPDX-License-Identifier: MIT
// Shared set-up of the camera tests: a fresh studio host and scene, a filter whose stars
// the test places, and a target bitmap.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "camera/camera_view.h"
#include "catalogue/star_record.h"
#include "plugin/module_memory.h"
#include "plugin/stars_filter.h"
#include "studio/host/bitmap.h"
#include "studio/host/host.h"

namespace camera_test {

// 90 degrees in single precision: T comes out exactly 1, so a star at 45 degrees lands
// exactly on the frame's edge.
inline constexpr float RightAngle = 1.57079637f;
// What a Behind entry must keep: the projection never writes it.
inline constexpr float Untouched = 12345.5f;

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        studio::TheHost().Reset();
        targetBitmap = nullptr;
    }
    void TearDown() override {
        targetBitmap = nullptr;
        studio::TheHost().Reset();
    }

    studio::SceneNode& Root() { return studio::TheHost().Root(); }

    // The filter's stars become these directions; the filter frees them.
    void SetStars(const std::vector<Point3>& directions) {
        filter.FreeStarBuffers();
        filter.starCount = static_cast<int32_t>(directions.size());
        filter.stars = static_cast<StarRecord*>(ModuleAllocateArray(directions.size() + 1, sizeof(StarRecord)));
        ASSERT_NE(filter.stars, nullptr);
        for (size_t i = 0; i < directions.size(); ++i) {
            filter.stars[i].x = directions[i].x;
            filter.stars[i].y = directions[i].y;
            filter.stars[i].z = directions[i].z;
        }
    }

    // A target of width x height with the given pixel aspect, as Render would set it.
    void UseTarget(int width, int height, float aspect = 1.0f) {
        target.reset(studio::NewBitmap(width, height, aspect));
        ASSERT_NE(target, nullptr);
        targetBitmap = target.get();
        filter.aspect = aspect;
    }

    // Projects every star through view into a fresh array prefilled with Untouched.
    std::vector<ProjectedStar> Project(const CameraView& view) {
        std::vector<ProjectedStar> out(static_cast<size_t>(filter.starCount) + 1,
                                       ProjectedStar{Untouched, Untouched, 99});
        filter.ProjectStars(view, out.data());
        EXPECT_EQ(out.back().visibility, 99) << "wrote past starCount";
        out.pop_back();
        return out;
    }

    StarsFilter filter;
    studio::BitmapPtr target;
};

// A view straight down -z with the given field of view.
inline CameraView AheadView(float fov) { return CameraView{Matrix3(), fov}; }

}  // namespace camera_test
