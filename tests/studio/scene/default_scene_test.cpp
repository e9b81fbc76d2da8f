// SPDX-License-Identifier: MIT
// The embedded default scene: a turning camera, a light and a helper, with no file needed.
#include "studio/scene/default_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

TEST(DefaultScene, ImportsWithACameraThatTurnsOverTheShot) {
    studio::SceneNode root("Scene Root");
    studio::SceneInfo info;
    std::string error;
    ASSERT_TRUE(studio::ImportDefaultScene(640.0f / 480.0f, root, error, &info)) << error;
    ASSERT_FALSE(info.cameraNames.empty());
    EXPECT_EQ(info.cameraNames.front(), studio::defaultCameraName);
    studio::SceneNode* camera = root.Find(info.cameraNames.front());
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(camera->Kind(), studio::ObjectKind::Camera);

    // The view direction (-z row) must swing between frames 0 and 10 and keep swinging to 47,
    // so that streaks and sub-frame blur show on every frame of a 0-47 render.
    const auto view = [&](int frame) {
        const Matrix3 m = camera->WorldTransform(frame * 160);
        return Point3(-m.m[2][0], -m.m[2][1], -m.m[2][2]);
    };
    const auto angle = [](Point3 a, Point3 b) {
        const double dot = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
        return std::acos(std::clamp(dot / (Length(a) * Length(b)), -1.0, 1.0));
    };
    EXPECT_GT(angle(view(0), view(10)), 0.01);
    for (int f = 0; f < 47; ++f) EXPECT_GT(angle(view(f), view(f + 1)), 1e-3) << "frame " << f;

    // A perspective camera with the frame's aspect: 40 degrees yfov at 4:3.
    EXPECT_NEAR(camera->GetCamera()->FovAt(0), 2 * std::atan(std::tan(0.6981317 / 2) * 4.0 / 3.0), 1e-6);
    EXPECT_FALSE(camera->GetCamera()->orthographic);

    ASSERT_NE(root.Find("Sun"), nullptr);
    EXPECT_EQ(root.Find("Sun")->Kind(), studio::ObjectKind::Light);
    ASSERT_NE(camera->Parent(), nullptr);
    EXPECT_EQ(camera->Parent()->NodeObject(), nullptr);  // the helper that turns
    EXPECT_TRUE(info.animated);
}

}  // namespace
