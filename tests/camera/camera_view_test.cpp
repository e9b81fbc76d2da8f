// SPDX-License-Identifier: MIT
// The camera's view at one time: orientation only, and the lens at that time.
#include <cmath>
#include <random>
#include <vector>

#include "camera_fixture.h"
#include "studio/host/quat.h"

namespace camera_test {
namespace {

const Point3 YAxis(0.0f, 1.0f, 0.0f);

// The 3x3 product a * b of the axis blocks.
Matrix3 Axes(const Matrix3& a, const Matrix3& b) {
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) sum += double(a.m[r][k]) * b.m[k][c];
            out.m[r][c] = float(sum);
        }
    return out;
}

class CameraViewTest : public CameraTest {
protected:
    // A camera on an arm: the parent turns, moves and scales uniformly; the camera turns
    // and moves again inside it.
    studio::SceneNode& ParentedCamera(const char* parentName, const Point3& parentMove, float parentScale,
                                      const Point3& cameraMove, float cameraScale) {
        studio::SceneNode& parent = Root().AddChild(parentName);
        parent.SetRotation(parentTurn)
            .SetTranslation(parentMove)
            .SetScale(Point3(parentScale, parentScale, parentScale));
        studio::SceneNode& camera = parent.AddChild("Cam");
        camera.SetRotation(cameraTurn)
            .SetTranslation(cameraMove)
            .SetScale(Point3(cameraScale, cameraScale, cameraScale));
        camera.MakeCamera(0.9f);
        return camera;
    }
    const studio::Quat parentTurn = studio::QuatFromAxisAngle(YAxis, 0.8f);
    const studio::Quat cameraTurn = studio::QuatFromAxisAngle(Point3(1.0f, 0.5f, -0.25f), 0.4f);
};

TEST_F(CameraViewTest, InverseUndoesTheTurnAloneForAMovedScaledParentedCamera) {
    studio::SceneNode& camera = ParentedCamera("Arm", Point3(5.0f, -3.0f, 2.0f), 2.5f, Point3(1.0f, 2.0f, 3.0f), 0.7f);
    CameraView view{};
    filter.EvaluateCameraView(&camera, 0, view);

    // The world turn is the camera's then the parent's (row vectors); an orthonormal
    // matrix is inverted by its transpose.
    const Matrix3 turn = Axes(studio::RotationMatrix(cameraTurn), studio::RotationMatrix(parentTurn));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(view.inverse.m[r][c], turn.m[c][r], 1e-6) << r << "," << c;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(view.inverse.m[3][c], 0.0f) << "translation " << c;
    EXPECT_FLOAT_EQ(view.fov, 0.9f);
}

TEST_F(CameraViewTest, MovingOrScalingTheCameraMovesNoStar) {
    std::mt19937 random(7);
    std::normal_distribution<float> gauss;
    std::vector<Point3> directions;
    for (int i = 0; i < 1000; ++i)
        directions.push_back(Normalize(Point3(gauss(random), gauss(random), gauss(random))) * 1000.0f);
    SetStars(directions);
    UseTarget(320, 196, 1.2f);

    studio::SceneNode& plain = ParentedCamera("Plain", Point3(), 1.0f, Point3(), 1.0f);
    CameraView plainView{};
    filter.EvaluateCameraView(&plain, 0, plainView);
    const std::vector<ProjectedStar> expected = Project(plainView);

    struct Case {
        Point3 parentMove;
        float parentScale;
        Point3 cameraMove;
        float cameraScale;
    };
    const Case cases[] = {
        {Point3(50.0f, -30.0f, 20.0f), 1.0f, Point3(), 1.0f},
        {Point3(), 3.0f, Point3(), 1.0f},
        {Point3(), 1.0f, Point3(-7.0f, 0.5f, 900.0f), 0.01f},
        {Point3(5.0f, -3.0f, 2.0f), 2.5f, Point3(1.0f, 2.0f, 3.0f), 0.7f},
    };
    int onScreen = 0;
    for (const ProjectedStar& p : expected) onScreen += p.visibility == OnScreen;
    ASSERT_GT(onScreen, 20) << "too few stars in view to show anything";
    int index = 0;
    for (const Case& c : cases) {
        studio::SceneNode& moved = ParentedCamera(("Moved" + std::to_string(index++)).c_str(), c.parentMove,
                                                  c.parentScale, c.cameraMove, c.cameraScale);
        CameraView view{};
        filter.EvaluateCameraView(&moved, 0, view);
        const std::vector<ProjectedStar> got = Project(view);
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].visibility, expected[i].visibility) << "case " << index << " star " << i;
            if (got[i].visibility == Behind) continue;
            // Normalising scaled axes rounds differently in the last float bit, which grows
            // with the distance from the centre: a thousandth of a pixel plus a millionth of
            // the offset, far below anything drawn.
            EXPECT_NEAR(got[i].x, expected[i].x, 1e-3 + 1e-6 * std::fabs(expected[i].x))
                << "case " << index << " star " << i;
            EXPECT_NEAR(got[i].y, expected[i].y, 1e-3 + 1e-6 * std::fabs(expected[i].y))
                << "case " << index << " star " << i;
        }
    }
}

TEST_F(CameraViewTest, EvaluatesNodeTransformAndLensAtTheGivenTime) {
    studio::SceneNode& camera = Root().AddChild("Cam");
    studio::Camera& lens = camera.MakeCamera();
    ASSERT_TRUE(lens.SetFovTrack(
        studio::Track<float>(studio::Interpolation::Linear, {{0, 0.5f, 0.0f, 0.0f}, {4800, 1.5f, 0.0f, 0.0f}})));
    // A turn about y from 0 at tick 0 to 90 degrees at tick 4800.
    ASSERT_TRUE(camera.SetRotationTrack(studio::Track<studio::Quat>(
        studio::Interpolation::Linear,
        {{0, studio::Quat(), {}, {}}, {4800, studio::QuatFromAxisAngle(YAxis, float(M_PI / 2)), {}, {}}})));
    struct Case {
        TimeValue time;
        float fov;
        double angle;
    };
    const Case cases[] = {{0, 0.5f, 0.0}, {2400, 1.0f, M_PI / 4}, {4800, 1.5f, M_PI / 2}, {-160, 0.5f, 0.0}};
    for (const Case& c : cases) {
        camera.ClearQueries();
        CameraView view{};
        filter.EvaluateCameraView(&camera, c.time, view);
        EXPECT_NEAR(view.fov, c.fov, 1e-6) << c.time;
        // The inverse of a turn by angle about y is the turn back.
        EXPECT_NEAR(view.inverse.m[0][0], std::cos(c.angle), 1e-6) << c.time;
        EXPECT_NEAR(view.inverse.m[0][2], std::sin(c.angle), 1e-6) << c.time;
        EXPECT_NEAR(view.inverse.m[2][0], -std::sin(c.angle), 1e-6) << c.time;
        EXPECT_EQ(camera.evaluateQueries, std::vector<TimeValue>{c.time});
        EXPECT_EQ(camera.transformQueries, std::vector<TimeValue>{c.time});
        EXPECT_EQ(lens.fovQueries, std::vector<TimeValue>{c.time});
    }
}

// A camera node that a host evaluates to something else: a modifier's result, or nothing.
class EvaluatesTo final : public INode {
public:
    EvaluatesTo(studio::SceneNode& node, Object* evaluated) : node_(node), evaluated_(evaluated) {}
    int ChildCount() override { return 0; }
    INode* ChildAt(int) override { return nullptr; }
    const char* NodeName() override { return node_.NodeName(); }
    Object* NodeObject() override { return node_.NodeObject(); }
    ObjectState EvaluateNode(TimeValue, int) override { return ObjectState{evaluated_}; }
    Matrix3 NodeTransform(TimeValue t, Interval& valid) override { return node_.NodeTransform(t, valid); }

private:
    studio::SceneNode& node_;
    Object* evaluated_;
};

// The lens is asked only of an evaluated object that is a camera; any other leaves the
// field of view 0 instead of calling a camera's slot on an object that has none.
TEST_F(CameraViewTest, OnlyAnEvaluatedCameraIsAskedForItsLens) {
    studio::SceneNode& camera = ParentedCamera("Arm", Point3(1, 2, 3), 2.0f, Point3(0, 0, 5), 1.0f);
    CameraView reference{};
    filter.EvaluateCameraView(&camera, 0, reference);
    ASSERT_FLOAT_EQ(reference.fov, 0.9f);

    studio::PlainObject light(LIGHT_CLASS_ID);
    for (Object* evaluated : {static_cast<Object*>(&light), static_cast<Object*>(nullptr)}) {
        EvaluatesTo node(camera, evaluated);
        CameraView view{};
        view.fov = 7.0f;
        filter.EvaluateCameraView(&node, 0, view);
        EXPECT_EQ(view.fov, 0.0f) << (evaluated ? "a light" : "nothing");
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(view.inverse.m[r][c], reference.inverse.m[r][c]) << r << c;
    }
}

}  // namespace
}  // namespace camera_test
