// SPDX-License-Identifier: MIT
// The scene graph: local TRS and fixed matrices, parent composition, cameras, objects and
// the record of the times the plug-in asked for.
#include "studio/host/scene.h"

#include <gtest/gtest.h>

#include <cmath>

#include "studio/host/host.h"

namespace {

using studio::Interpolation;
using studio::ObjectKind;
using studio::Quat;
using studio::SceneNode;
using studio::Track;

// Radians held in a float, so the sine and cosine of a turn come out near 0 and 1, not exactly on
// them. That is why matrices are compared with a tolerance.
constexpr float quarterTurn = 1.57079633f;

// The components are checked one by one with EXPECT, so one failure still lets the others report.
// The default tolerance suits values of about 1 to 100; pass a wider one for longer chains.
void ExpectNear(const Point3& got, const Point3& want, float tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// NodeTransform and CameraFieldOfView narrow the interval they are given, so a test starts from
// all of time to see what the call itself took away.
Interval Whole() { return Interval(TIME_NegInfinity, TIME_PosInfinity); }

// Points are row vectors multiplied from the left: rows 0 to 2 are the images of the x, y and z
// axes and row 3 is the translation.
TEST(Scene, LocalTransformScalesThenRotatesThenTranslates) {
    SceneNode node("n");
    node.SetScale({2, 3, 4})
        .SetRotation(studio::QuatFromAxisAngle({0, 0, 1}, quarterTurn))
        .SetTranslation({10, 20, 30});
    const Matrix3 m = node.LocalTransform(0);
    // x axis: scaled by 2, turned a quarter about z onto +y.
    ExpectNear(m.GetRow(0), {0, 2, 0});
    // The y axis is scaled to (0,3,0), and the quarter turn about z takes +y to -x.
    ExpectNear(m.GetRow(1), {-3, 0, 0});
    ExpectNear(m.GetRow(2), {0, 0, 4});
    ExpectNear(m.GetRow(3), {10, 20, 30});
    // The whole path of one point: (1,1,1) scales to (2,3,4), turns to (-3,2,4) and moves to
    // (7,22,34). Another order of the three steps would land elsewhere.
    ExpectNear(Point3(1, 1, 1) * m, {10 - 3, 20 + 2, 30 + 4});
}

// The parent's parts are set as translation, rotation, scale, the reverse of the test above. The
// order of the setter calls must not matter; the node still scales first.
TEST(Scene, ChildOfRotatedScaledTranslatedParent) {
    SceneNode root("root");
    SceneNode& parent = root.AddChild("parent");
    parent.SetTranslation({10, 0, 0})
        .SetRotation(studio::QuatFromAxisAngle({0, 1, 0}, quarterTurn))
        .SetScale({2, 2, 2});
    SceneNode& child = parent.AddChild("child");
    child.SetTranslation({1, 0, 0}).SetRotation(studio::QuatFromAxisAngle({1, 0, 0}, quarterTurn));
    EXPECT_EQ(child.Parent(), &parent);

    Interval valid = Whole();
    // The interval goes in and out: the call may shrink it for each animated part in the chain but
    // has nothing to shrink here.
    const Matrix3 world = child.NodeTransform(0, valid);
    // By hand: a quarter turn about y takes +x to -z and +z to +x.
    // The child's origin: (1,0,0) -> scale (2,0,0) -> turn (0,0,-2) -> move (10,0,-2).
    ExpectNear(world.GetTrans(), {10, 0, -2});
    // The child's y axis: child turn about x takes it to +z; parent scale (0,0,2), turn (2,0,0).
    ExpectNear(world.GetRow(1), {2, 0, 0});
    // The child's z axis goes to -y under the child's own turn, then scale only: (0,-2,0).
    ExpectNear(world.GetRow(2), {0, -2, 0});
    // The child's turn about x leaves its x axis alone, so only the parent acts: scale to (2,0,0),
    // then turn to (0,0,-2).
    ExpectNear(world.GetRow(0), {0, 0, -2});
    // Composition is local * parent's world.
    const Matrix3 composed = child.LocalTransform(0) * parent.WorldTransform(0);
    // Four rows, so the translation is compared along with the axes.
    for (int r = 0; r < 4; ++r) ExpectNear(world.GetRow(r), composed.GetRow(r));
    EXPECT_EQ(valid.Start(), TIME_NegInfinity) << "a static chain leaves the interval alone";
    EXPECT_EQ(valid.End(), TIME_PosInfinity);
}

TEST(Scene, FixedMatrixFromColumnMajorIsTransposed) {
    // glTF's column-major translate(5, 6, 7) * scale(2, 1, 1).
    const float gltf[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    SceneNode root("root");
    SceneNode& parent = root.AddChild("fixed");
    // In the column-major array the translation sits in elements 12 to 14. It has to arrive in row
    // 3, where the row-vector convention keeps it.
    parent.SetLocalMatrix(studio::MatrixFromColumnMajor(gltf));
    SceneNode& child = parent.AddChild("child");
    child.SetTranslation({1, 1, 1});
    ExpectNear(parent.LocalTransform(0).GetRow(0), {2, 0, 0});
    ExpectNear(parent.LocalTransform(0).GetTrans(), {5, 6, 7});
    // The child's (1,1,1) is scaled by (2,1,1) to (2,1,1), then moved by (5,6,7).
    ExpectNear(child.WorldTransform(0).GetTrans(), {7, 7, 8});
    // Setting a TRS part afterwards drops the matrix.
    parent.SetTranslation({0, 0, 1});
    // The scale by 2 has gone with the matrix as well as the old translation: (1,1,1) is merely
    // moved by (0,0,1).
    ExpectNear(child.WorldTransform(0).GetTrans(), {1, 1, 2});
}

TEST(Scene, AnimatedParentMovesChildAndNarrowsValidity) {
    SceneNode root("root");
    SceneNode& parent = root.AddChild("parent");
    // ASSERT, because the positions expected below mean nothing if a track was refused.
    ASSERT_TRUE(
        parent.SetTranslationTrack(Track<Point3>(Interpolation::Linear, {{0, {0, 0, 0}}, {4800, {0, 0, -100}}})));
    ASSERT_TRUE(parent.SetRotationTrack(
        Track<Quat>(Interpolation::Linear, {{0, Quat{}}, {4800, studio::QuatFromAxisAngle({0, 1, 0}, quarterTurn)}})));
    SceneNode& child = parent.AddChild("child");
    child.SetTranslation({0, 0, -1});

    Interval valid = Whole();
    // Tick 2400 is half way between the keys at 0 and 4800, so both parent tracks are sampled at
    // one half.
    const Matrix3 mid = child.NodeTransform(2400, valid);
    // The child is static, yet its world matrix holds for the asked tick alone, because the
    // parent's animation narrows the interval on the way down the chain.
    EXPECT_EQ(valid.Start(), 2400);
    EXPECT_EQ(valid.End(), 2400);
    // Parent at t = 2400: turned 45 degrees about y, moved to z = -50. -z turns to (-s, 0, -s).
    const float s = std::sqrt(0.5f);
    ExpectNear(mid.GetTrans(), {-s, 0, -50 - s});
    Interval beyond = Whole();
    // Past the last key the full quarter turn holds and takes -z to -x, giving (-1,0,-100). The
    // tolerance is wider because floats near 100 are spaced more coarsely than those near 1.
    ExpectNear(child.NodeTransform(9600, beyond).GetTrans(), {-1, 0, -100}, 1e-4f);
    ExpectNear(child.NodeTransform(-9600, beyond).GetTrans(), {0, 0, -1});

    // Keys out of time order are refused, and the refusal leaves the earlier track in place: at
    // 4800 the parent is still at z = -100.
    EXPECT_FALSE(parent.SetTranslationTrack(Track<Point3>(Interpolation::Linear, {{10, {}}, {0, {}}})));
    ExpectNear(parent.WorldTransform(4800).GetTrans(), {0, 0, -100});
}

TEST(Scene, StepTranslationJumpsAtKeys) {
    SceneNode node("n");
    ASSERT_TRUE(node.SetTranslationTrack(Track<Point3>(Interpolation::Step, {{160, {1, 0, 0}}, {320, {2, 0, 0}}})));
    const struct {
        TimeValue t;
        float x;
    } cases[] = {{0, 1}, {160, 1}, {319, 1}, {320, 2}, {5000, 2}};
    // A key's value starts exactly on its own tick: 319 still gives 1 and 320 gives 2. Tick 0 lies
    // before the first key and takes that key's value.
    for (const auto& c : cases) EXPECT_FLOAT_EQ(node.WorldTransform(c.t).GetTrans().x, c.x) << "t " << c.t;
}

TEST(Scene, CameraAnswersAnimatedFieldOfView) {
    SceneNode node("Camera01");
    studio::Camera& camera = node.MakeCamera(0.5f);
    Interval valid = Whole();
    CameraState state;
    // The answer 1 means that the state was filled in, so it is asserted before the state is read.
    ASSERT_EQ(camera.CameraFieldOfView(100, valid, &state), 1);
    EXPECT_FLOAT_EQ(state.fov, 0.5f);
    EXPECT_EQ(state.isOrtho, 0);
    EXPECT_EQ(valid.End(), TIME_PosInfinity);

    ASSERT_TRUE(camera.SetFovTrack(Track<float>(Interpolation::Linear, {{0, 0.5f}, {1000, 1.5f}})));
    camera.orthographic = true;
    // The interval is still all of time here, since the constant field of view did not narrow it.
    // At a quarter of the way the value is 0.5 + 0.25 * 1.0 = 0.75.
    ASSERT_EQ(camera.CameraFieldOfView(250, valid, &state), 1);
    EXPECT_FLOAT_EQ(state.fov, 0.75f);
    EXPECT_EQ(state.isOrtho, 1);
    EXPECT_EQ(valid.Start(), 250);
    EXPECT_EQ(valid.End(), 250);
    // Without a state to fill, the camera answers 0.
    EXPECT_EQ(camera.CameraFieldOfView(250, valid, nullptr), 0);
    // Two keys on one tick are refused too, and the former track goes on answering, as the 1.5 at
    // tick 1000 shows.
    EXPECT_FALSE(camera.SetFovTrack(Track<float>(Interpolation::Linear, {{5, 1.0f}, {5, 2.0f}})));
    EXPECT_FLOAT_EQ(camera.FovAt(1000), 1.5f);
}

TEST(Scene, ObjectsCarryTheirSuperClass) {
    struct Case {
        ObjectKind kind;
        SClass_ID id;
    };
    const Case cases[] = {{ObjectKind::Camera, CAMERA_CLASS_ID},
                          {ObjectKind::Light, LIGHT_CLASS_ID},
                          {ObjectKind::Geometry, GEOMOBJECT_CLASS_ID},
                          {ObjectKind::Helper, HELPER_CLASS_ID}};
    for (const Case& c : cases) {
        SceneNode node("n");
        node.MakeObject(c.kind);
        ASSERT_NE(node.NodeObject(), nullptr);
        EXPECT_EQ(node.NodeObject()->SuperClassOf(), c.id);
        EXPECT_EQ(node.EvaluateNode(0, 1).obj, node.NodeObject());
        // GetCamera gives a camera for that kind alone and null for the other kinds.
        EXPECT_EQ(node.GetCamera() != nullptr, c.kind == ObjectKind::Camera);
    }
    SceneNode node("n");
    EXPECT_EQ(node.NodeObject(), nullptr);
    node.MakeCamera();
    // Asking for no object removes the one already there, here a camera made a line earlier.
    node.MakeObject(ObjectKind::None);
    EXPECT_EQ(node.NodeObject(), nullptr);
    EXPECT_EQ(node.EvaluateNode(0, 1).obj, nullptr);
}

TEST(Scene, ChildrenAndNamesThroughTheNodeInterface) {
    SceneNode root("root");
    root.AddChild("a").AddChild("a1");
    root.AddChild("b");
    // Seen as the interface the plug-in gets, so that the calls go through INode and not through
    // SceneNode's own methods.
    INode& node = root;
    ASSERT_EQ(node.ChildCount(), 2);
    EXPECT_STREQ(node.ChildAt(0)->NodeName(), "a");
    EXPECT_STREQ(node.ChildAt(1)->NodeName(), "b");
    EXPECT_STREQ(node.ChildAt(0)->ChildAt(0)->NodeName(), "a1");
    // An index past the last child or below zero answers null.
    EXPECT_EQ(node.ChildAt(2), nullptr);
    EXPECT_EQ(node.ChildAt(-1), nullptr);
    // Find looks below the direct children and returns the node itself, the same pointer that
    // walking down gives.
    EXPECT_EQ(root.Find("a1"), root.Child(0)->Child(0));
    EXPECT_EQ(root.Find("missing"), nullptr);
}

TEST(Scene, RecordsTheTimesAsked) {
    SceneNode root("root");
    SceneNode& node = root.AddChild("cam");
    studio::Camera& camera = node.MakeCamera();
    Interval valid = Whole();
    CameraState state;
    // The times are asked in falling order, so a list that was sorted would fail the comparison
    // below.
    node.NodeTransform(800, valid);
    node.NodeTransform(640, valid);
    node.EvaluateNode(800, 1);
    camera.CameraFieldOfView(800, valid, &state);
    camera.CameraFieldOfView(640, valid, &state);
    camera.CameraFieldOfView(-160, valid, &state);
    EXPECT_EQ(node.transformQueries, (std::vector<TimeValue>{800, 640}));
    EXPECT_EQ(node.evaluateQueries, (std::vector<TimeValue>{800}));
    EXPECT_EQ(camera.fovQueries, (std::vector<TimeValue>{800, 640, -160}));
    // The studio's own evaluation is not a query.
    node.WorldTransform(5);
    node.LocalTransform(5);
    EXPECT_EQ(node.transformQueries.size(), 2u);
    // Clearing from the root reaches the child's lists and those of the child's camera.
    root.ClearQueries();
    EXPECT_TRUE(node.transformQueries.empty());
    EXPECT_TRUE(node.evaluateQueries.empty());
    EXPECT_TRUE(camera.fovQueries.empty());
}

TEST(Scene, HostOwnsTheSceneRoot) {
    // The host is shared by the tests of this program, so it is reset before and after to keep one
    // test's scene out of another.
    studio::Host& host = studio::TheHost();
    host.Reset();
    auto scene = std::make_unique<SceneNode>("imported");
    scene->AddChild("Camera01").MakeCamera(1.0f);
    // The address is taken before the move, since the unique_ptr is null afterwards.
    SceneNode* raw = scene.get();
    host.SetRoot(std::move(scene));
    EXPECT_EQ(host.SceneRoot(), raw);
    EXPECT_EQ(host.SceneRoot()->ChildCount(), 1);
    // A null root is replaced by an empty one, so SceneRoot still has a node to return.
    host.SetRoot(nullptr);
    ASSERT_NE(host.SceneRoot(), nullptr);
    EXPECT_EQ(host.SceneRoot()->ChildCount(), 0);
    host.Reset();
}

}  // namespace
