// SPDX-License-Identifier: MIT
// The projection against pixels another renderer computed for an animated camera orbit.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "camera_fixture.h"

namespace camera_test {
namespace {

using nlohmann::json;

json LoadExpected() {
    const std::string path = std::string(TERVANE_BLENDER_ORBIT_DIR) + "/expected.json";
    std::ifstream in(path);
    if (!in) {
        ADD_FAILURE() << "cannot open " << path << " (set TERVANE_BLENDER_ORBIT_DIR)";
        return json();
    }
    return json::parse(in);
}

class BlenderOrbitTest : public CameraTest {};

// Every frame: the camera node carries the frame's world matrix and hfov; the 24 directions,
// 1000 units long like generated stars, are projected into the 400 x 224 frame.
TEST_F(BlenderOrbitTest, ProjectionMatchesTheReferencePixelsOnEveryFrame) {
    const json expected = LoadExpected();
    ASSERT_TRUE(expected.is_object());
    const int w = expected.at("width").get<int>();
    const int h = expected.at("height").get<int>();
    ASSERT_EQ(w, 400);
    ASSERT_EQ(h, 224);
    UseTarget(w, h, expected.at("pixel_aspect").get<float>());

    std::vector<Point3> directions;
    for (const json& d : expected.at("directions")) {
        const json& v = d.at("gltf");
        directions.emplace_back(float(v[0].get<double>() * 1000.0), float(v[1].get<double>() * 1000.0),
                                float(v[2].get<double>() * 1000.0));
    }
    ASSERT_EQ(directions.size(), 24u);
    SetStars(directions);

    int compared = 0, behind = 0, farOut = 0, grazing = 0, frames = 0;
    double worst = 0.0;
    for (const json& frame : expected.at("frames")) {
        const int number = frame.at("frame").get<int>();
        float rows[4][3];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) rows[r][c] = frame.at("world_matrix_rows")[r][c].get<float>();
        studio::TheHost().Reset();
        studio::SceneNode& node = Root().AddChild("ShotCam");
        node.SetLocalMatrix(Matrix3(rows));
        node.MakeCamera(frame.at("hfov_rad").get<float>());

        CameraView view{};
        filter.EvaluateCameraView(&node, TicksPerSecond * number / 30, view);
        const std::vector<ProjectedStar> got = Project(view);
        ++frames;

        const json& stars = frame.at("stars");
        ASSERT_EQ(stars.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const json& s = stars[i];
            const std::string where = "frame " + std::to_string(number) + " star " + std::to_string(i);
            if (!s.at("in_front").get<bool>()) {
                EXPECT_EQ(got[i].visibility, Behind) << where;
                ++behind;
                continue;
            }
            // In front but within 100 of 1000 units of depth: the projection's near limit.
            if (s.at("depth_cos").get<double>() <= 0.1) {
                EXPECT_EQ(got[i].visibility, Behind) << where;
                ++grazing;
                continue;
            }
            const double x = s.at("x_px").get<double>();
            const double y = s.at("y_px").get<double>();
            if (!(x >= -w && x <= 2 * w && y >= -h && y <= 2 * h)) {
                // Far outside the frame, where the reference's own float maths is not exact
                // to a hundredth of a pixel; only the classification is checked.
                EXPECT_EQ(got[i].visibility, OffScreen) << where;
                ++farOut;
                continue;
            }
            // The reference agrees with the exact rule to 1.2e-4 px; float directions and
            // matrices add a few 1e-5 px. A hundredth of a pixel is the stated tolerance.
            EXPECT_NEAR(got[i].x, x, 0.01) << where;
            EXPECT_NEAR(got[i].y, y, 0.01) << where;
            worst = std::max({worst, std::fabs(got[i].x - x), std::fabs(got[i].y - y)});
            // Truncation toward zero puts everything above -1 into column or row 0. The axis
            // stars land exactly on (200, 112); no star sits within 0.01 px of an edge.
            const bool inside = x > -1 && x < w && y > -1 && y < h;
            EXPECT_EQ(got[i].visibility, inside ? OnScreen : OffScreen) << where << " at " << x << ", " << y;
            ++compared;
        }
    }
    EXPECT_EQ(frames, 48);
    EXPECT_EQ(compared, 435);
    EXPECT_EQ(behind, 399);
    EXPECT_EQ(compared + farOut + grazing, 753);
    std::printf("blender-orbit: %d compared, %d behind, %d far out, %d grazing; worst error %.3g px\n", compared,
                behind, farOut, grazing, worst);
}

}  // namespace
}  // namespace camera_test
