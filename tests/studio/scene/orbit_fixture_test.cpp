// SPDX-License-Identifier: MIT
// Blender's orbit shot: the imported ShotCam must move and zoom as Blender reports it did.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "studio/host/scene.h"
#include "studio/scene/gltf_import.h"

namespace {

using nlohmann::json;

// The fixture's folder, set at compile time. It holds both scene files and the values expected of
// them.
const std::string fixture = TERVANE_ORBIT_FIXTURE;
// The frame the fixture renders; ShotCam carries its own aspectRatio, so this must not matter.
constexpr float frameAspect = 4.0f / 3.0f;
// Ticks of frame f at 30 frames a second: f / 30 s is exactly f * 160 ticks.
TimeValue FrameTick(int frame) { return frame * 160; }

// Expects instead of asserting, since a gtest assertion returns without a value and cannot stand
// in a function that returns one. With the file missing, the message is recorded first and parse
// then throws, which ends the test.
json Expected() {
    std::ifstream in(fixture + "/expected.json");
    EXPECT_TRUE(in) << "fixture missing: " << fixture << " (set TERVANE_ORBIT_FIXTURE)";
    return json::parse(in);
}

struct Imported {
    studio::SceneNode root{"Scene Root"};
    studio::SceneInfo info;
    std::string error;
    bool ok = false;
};

// Records the outcome without checking it, so each test has to assert ok before it looks at the
// nodes.
void Import(const std::string& file, Imported& out) {
    out.ok = studio::ImportGltf(fixture + "/" + file, frameAspect, out.root, out.error, &out.info);
}

// The parameter is the scene's file name within the fixture folder.
class OrbitFile : public testing::TestWithParam<const char*> {};

TEST_P(OrbitFile, ShotCamWorldMatrixMatchesBlenderAtEveryFrame) {
    const json expected = Expected();
    Imported scene;
    Import(GetParam(), scene);
    ASSERT_TRUE(scene.ok) << scene.error;
    studio::SceneNode* cam = scene.root.Find("ShotCam");
    ASSERT_NE(cam, nullptr);
    // Checked before the loop, which would otherwise pass without comparing anything if the list
    // were empty.
    ASSERT_EQ(expected["frames"].size(), 48u);
    // float32 keys and float matrices; the fixture's own float32 check reaches 2.4e-6.
    constexpr double tolerance = 2.4e-5;
    double worst = 0.0;
    for (const json& frame : expected["frames"]) {
        const int f = frame["frame"];
        // Starts as all of time and is made anew for each frame, so an interval narrowed by the
        // previous frame cannot carry over into the check below.
        Interval valid(TIME_NegInfinity, TIME_PosInfinity);
        const Matrix3 m = cam->NodeTransform(FrameTick(f), valid);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) {
                // The expected matrix is stored by rows with the position in row 3, the same
                // layout as Matrix3, so the indices carry over unchanged.
                const double want = frame["world_matrix_rows"][r][c];
                const double error = std::fabs(double(m.m[r][c]) - want);
                worst = std::max(worst, error);
                EXPECT_LE(error, tolerance) << "frame " << f << " row " << r << " col " << c;
            }
        // Animated through its parent: the matrix holds at this tick only.
        EXPECT_EQ(valid.start, FrameTick(f));
        EXPECT_EQ(valid.end, FrameTick(f));
    }
    // Goes into the test report, so a slow loss of precision can be seen while the errors are
    // still within the tolerance.
    RecordProperty("worst_matrix_error", std::to_string(worst));
    std::printf("%s: worst ShotCam matrix error over 48 frames %.3g\n", GetParam(), worst);
}

TEST_P(OrbitFile, CamerasInWalkOrderAndObjectsByKind) {
    Imported scene;
    Import(GetParam(), scene);
    ASSERT_TRUE(scene.ok) << scene.error;  // KHR_lights_punctual is required by both files
    EXPECT_EQ(scene.info.cameraNames, (std::vector<std::string>{"ShotCam", "WideCam"}));
    // Scene roots in the scene's order; ShotCam (node 0) under its parent (node 1).
    ASSERT_EQ(scene.root.ChildCount(), 4);
    const char* roots[] = {"Turntable", "WideCam", "KeyLight", "Planet"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(scene.root.Child(i)->NodeName(), roots[i]);
    studio::SceneNode* shot = scene.root.Find("ShotCam");
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->Parent(), scene.root.Child(0));
    // Kind and the object's super class are two separate answers to what a node is, and they have
    // to agree for each of these.
    const struct {
        const char* name;
        studio::ObjectKind kind;
        SClass_ID superClass;
    } kinds[] = {{"ShotCam", studio::ObjectKind::Camera, CAMERA_CLASS_ID},
                 {"WideCam", studio::ObjectKind::Camera, CAMERA_CLASS_ID},
                 {"KeyLight", studio::ObjectKind::Light, LIGHT_CLASS_ID},
                 {"Planet", studio::ObjectKind::Geometry, GEOMOBJECT_CLASS_ID}};
    for (const auto& k : kinds) {
        studio::SceneNode* node = scene.root.Find(k.name);
        ASSERT_NE(node, nullptr) << k.name;
        EXPECT_EQ(node->Kind(), k.kind) << k.name;
        ASSERT_NE(node->NodeObject(), nullptr) << k.name;
        EXPECT_EQ(node->NodeObject()->SuperClassOf(), k.superClass) << k.name;
    }
    // The turntable is just a pivot that carries ShotCam, so no object may be attached to it.
    EXPECT_EQ(scene.root.Find("Turntable")->NodeObject(), nullptr);
    // Keys on frames 1 and 48: 1/30 s stored as float32 lands a hair after tick 160.
    EXPECT_TRUE(scene.info.animated);
    EXPECT_EQ(scene.info.keyRange.start, 160);
    // Frame 48 is 1.6 s, or 48 * 160 = 7680 ticks. Stored as a float it lies slightly above that,
    // so rounding up gives 7681 and rounding to the nearest gives 7680; both are accepted.
    EXPECT_GE(scene.info.keyRange.end, 7680);
    EXPECT_LE(scene.info.keyRange.end, 7681);
}

// Both files are held to the same matrices, so an added field of view channel must not disturb the
// camera's movement.
INSTANTIATE_TEST_SUITE_P(Orbit, OrbitFile, testing::Values("scene.glb", "scene_fovanim.glb"));

TEST(OrbitFov, AnimatedYfovGivesBlendersHfovAtEveryFrame) {
    const json expected = Expected();
    Imported scene;
    Import("scene_fovanim.glb", scene);
    ASSERT_TRUE(scene.ok) << scene.error;
    studio::Camera* camera = scene.root.Find("ShotCam")->GetCamera();
    ASSERT_NE(camera, nullptr);
    double worst = 0.0;
    for (const json& frame : expected["frames"]) {
        const int f = frame["frame"];
        Interval valid(TIME_NegInfinity, TIME_PosInfinity);
        CameraState state;
        ASSERT_EQ(camera->CameraFieldOfView(FrameTick(f), valid, &state), 1);
        // The file animates the vertical angle while the expected value is horizontal, so this
        // covers the conversion through the camera's own aspectRatio as well as the sampling.
        const double error = std::fabs(double(state.fov) - double(frame["hfov_rad"]));
        worst = std::max(worst, error);
        EXPECT_LE(error, 1e-6) << "frame " << f;
        // The interval must shrink to start at the queried tick; a wider one would let a caller
        // reuse an angle that has since changed.
        EXPECT_EQ(valid.start, FrameTick(f));
        EXPECT_EQ(state.isOrtho, 0);
    }
    RecordProperty("worst_hfov_error", std::to_string(worst));
    std::printf("scene_fovanim.glb: worst hfov error over 48 frames %.3g rad\n", worst);
}

TEST(OrbitFov, WithoutTheFovChannelHfovStaysAtFrameOne) {
    const json expected = Expected();
    Imported scene;
    Import("scene.glb", scene);
    ASSERT_TRUE(scene.ok) << scene.error;
    studio::Camera* camera = scene.root.Find("ShotCam")->GetCamera();
    // The first entry of the list serves as frame 1. The same expected.json describes the zooming
    // shot, so its later angles do not apply to this file.
    const double frame1 = expected["frames"][0]["hfov_rad"];
    // Frame 0 lies before the first key and the others run through to the last, so the angle is
    // checked both outside and inside the animated range.
    for (int f : {0, 1, 24, 48}) EXPECT_NEAR(camera->FovAt(FrameTick(f)), frame1, 1e-6) << "frame " << f;
}

}  // namespace
