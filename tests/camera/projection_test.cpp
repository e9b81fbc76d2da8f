// SPDX-License-Identifier: MIT
// Where each star lands on the target, and which stars are not drawn.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "camera_fixture.h"
#include "studio/host/quat.h"

namespace camera_test {
namespace {

// Checks the star projection: the position each direction gets on the target and its class, which
// is OnScreen, OffScreen or Behind. Most tests set a target, hand over a list of directions and
// compare the projected stars index by index, either with positions worked out by hand or with a
// second calculation written here. The hand-made cases sit on the limits of depth, frame and
// number range. The last test runs generated skies through ProjectOne and demands the same bits.
// Target and stars must both be set before Project is called, since it reads them from the
// fixture.
constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// One star and its expected result. For a Behind star x and y are ignored, which is why those rows
// simply carry zeros.
struct Case {
    const char* what;
    Point3 direction;
    int16_t visibility;
    float x;  // expected when not Behind; NaN expects NaN
    float y;
};

// x and y as the case expects them: exact, or Untouched for a Behind star.
void ExpectLanding(const Case& c, const ProjectedStar& got) {
    EXPECT_EQ(got.visibility, c.visibility) << c.what;
    // A Behind star must leave the output position as it was before the call, so the expected
    // value becomes the fixture's filler instead of the case's own numbers.
    const float x = c.visibility == Behind ? Untouched : c.x;
    const float y = c.visibility == Behind ? Untouched : c.y;
    // NaN compares unequal to itself, so an expected NaN has to be tested with isnan.
    if (std::isnan(x))
        EXPECT_TRUE(std::isnan(got.x)) << c.what << ": x " << got.x;
    else
        EXPECT_EQ(got.x, x) << c.what;
    if (std::isnan(y))
        EXPECT_TRUE(std::isnan(got.y)) << c.what << ": y " << got.y;
    else
        EXPECT_EQ(got.y, y) << c.what;
}

class ProjectionTest : public CameraTest {
protected:
    // Star i of the output must belong to case i, so the projection may not drop or reorder stars,
    // even those it does not draw. Callers set the target first.
    void Check(const CameraView& view, const std::vector<Case>& cases) {
        std::vector<Point3> directions;
        for (const Case& c : cases) directions.push_back(c.direction);
        SetStars(directions);
        const std::vector<ProjectedStar> got = Project(view);
        for (size_t i = 0; i < cases.size(); ++i) ExpectLanding(cases[i], got[i]);
    }
};

// With a 256 x 128 target and a 90 degree lens, sx = 128 + P.x / 8 and sy = 64 - P.y / 8 for
// P.z = -1024, with every step exact in double.
TEST_F(ProjectionTest, EdgesOfTheFrameAndTheNearLimit) {
    UseTarget(256, 128);
    // The largest float below 1024 is 1024 - 2^-14, and dividing by 8 gives the 2^-17 used below.
    // In the same way the one below 512 is 512 - 2^-15 and gives 2^-18. Both results lie halfway
    // between two floats and round up to the frame's edge.
    const float below1024 = std::nextafter(1024.0f, 0.0f);
    const float below512 = std::nextafter(512.0f, 0.0f);
    // Depth is -P.z and must be greater than 100, so exactly 100 is Behind. Columns and rows are
    // cut towards zero: -0.5 becomes pixel 0 and is on screen, while -1 is not. The right and
    // lower edges are exclusive, so sx = 256 is already outside a target 256 wide.
    Check(AheadView(RightAngle), {
                                     {"straight ahead", {0, 0, -1000}, OnScreen, 128, 64},
                                     {"straight ahead, long", {0, 0, -1e30f}, OnScreen, 128, 64},
                                     {"depth exactly 100", {0, 0, -100}, Behind, 0, 0},
                                     {"depth 100.001", {0, 0, -100.001f}, OnScreen, 128, 64},
                                     {"shorter than 100 anywhere", {60, 60, -60}, Behind, 0, 0},
                                     {"behind the camera", {0, 0, 1000}, Behind, 0, 0},
                                     {"zero direction", {0, 0, 0}, Behind, 0, 0},
                                     {"45 degrees right: sx = W", {1024, 0, -1024}, OffScreen, 256, 64},
                                     {"sx = W - 0.01", {1023.92f, 0, -1024}, OnScreen, 128 + 1023.92f / 8, 64},
                                     {"sx = -0.5", {-1028, 0, -1024}, OnScreen, -0.5f, 64},
                                     {"sx = -1", {-1032, 0, -1024}, OffScreen, -1, 64},
                                     {"sy = H", {0, -512, -1024}, OffScreen, 128, 128},
                                     {"sy = H - 0.01", {0, -511.92f, -1024}, OnScreen, 128, 64 + 511.92f / 8},
                                     {"sy = -0.5", {0, 516, -1024}, OnScreen, 128, -0.5f},
                                     {"sy = -1", {0, 520, -1024}, OffScreen, 128, -1},
                                     {"corner pixel (0, 0)", {-1020, 508, -1024}, OnScreen, 0.5f, 0.5f},
                                     {"last pixel (W-1, H-1)", {1020, -508, -1024}, OnScreen, 255.5f, 127.5f},
                                     // sx = 256 - 2^-17 rounds to 256.0f when stored, yet its column is 255.
                                     {"column from the unrounded sx", {below1024, 0, -1024}, OnScreen, 256, 64},
                                     // sy = 128 - 2^-18 rounds to 128.0f, and the row comes from the stored value.
                                     {"row from the stored sy", {0, -below512, -1024}, OffScreen, 128, 128},
                                 });
}

TEST_F(ProjectionTest, RowsScaleWithThePixelAspect) {
    struct AspectCase {
        float aspect;
        float y;  // of a star with P.y / |P.z| = 0.25
    };
    // The row is 64 - 0.25 * 128 * aspect, which gives 32, 0 and 48. The column ignores the aspect
    // and stays at 128 + 32 / 8 = 132. At aspect 2 the star lands on row 0, which is still on
    // screen.
    for (const AspectCase& a : {AspectCase{1.0f, 32.0f}, AspectCase{2.0f, 0.0f}, AspectCase{0.5f, 48.0f}}) {
        UseTarget(256, 128, a.aspect);
        SCOPED_TRACE("aspect " + std::to_string(a.aspect));
        Check(AheadView(RightAngle), {{"up a quarter", {32, 256, -1024}, OnScreen, 132, a.y}});
    }
}

TEST_F(ProjectionTest, DirectionsThatAreNotNumbersAreBehind) {
    UseTarget(256, 128);
    // An infinite z of the right sign would pass the depth limit, so finiteness needs a check of
    // its own. The ordinary star at the end shows that the bad ones before it do not disturb their
    // neighbours.
    Check(AheadView(RightAngle), {
                                     {"NaN x", {NaN, 0, -1000}, Behind, 0, 0},
                                     {"NaN y", {0, NaN, -1000}, Behind, 0, 0},
                                     {"NaN z", {0, 0, NaN}, Behind, 0, 0},
                                     {"infinite x", {Inf, 0, -1000}, Behind, 0, 0},
                                     {"infinite y", {0, -Inf, -1000}, Behind, 0, 0},
                                     {"infinite depth", {0, 0, -Inf}, Behind, 0, 0},
                                     {"still projected after them", {0, 0, -1000}, OnScreen, 128, 64},
                                 });
}

TEST_F(ProjectionTest, PositionsBeyondAnyPixelAreOffScreenAndStoredAsComputed) {
    UseTarget(256, 128);
    // These positions do not fit the integer types a pixel index might use. With x = -2^35 the
    // column is 128 - 2^32, whose low 32 bits are 128, so a wrapped conversion would put the star
    // in mid-frame. The column near 1.28e19 is beyond 64 bits as well. The rows past float reach
    // about 3.8e38, above the largest float of about 3.4e38.
    Check(AheadView(RightAngle),
          {
              {"column 2^31 + 128", {17179869184.0f, 0, -1024}, OffScreen, 2147483776.0f, 64},
              {"column -2^32 + 128", {-34359738368.0f, 0, -1024}, OffScreen, float(128.0 - 4294967296.0), 64},
              {"row 2^31 + 64", {0, -17179869184.0f, -1024}, OffScreen, 128, 2147483712.0f},
              {"column 1.28e19", {1e20f, 0, -1000}, OffScreen, float(128.0 - (1e20f / -1000.0) * 128.0), 64},
              // Finite in double, beyond float: stored as the infinity it rounds to.
              {"column past float", {3e38f, 0, -101}, OffScreen, Inf, 64},
              {"row past float", {0, 3e38f, -101}, OffScreen, 128, -Inf},
          });

    // A view that overflows the product itself: P is infinite or NaN for finite stars.
    CameraView wild = AheadView(RightAngle);
    // P.x sums d.x * m[0][0] and d.y * m[1][0], so 1e10 and -1e10 give infinity minus infinity,
    // which is NaN. The directions themselves are finite and their depth is 1000, so these stars
    // are OffScreen and not Behind.
    wild.inverse.m[0][0] = 1e30f;
    wild.inverse.m[1][0] = 1e30f;
    wild.inverse.m[1][1] = 1e30f;
    Check(wild, {
                    {"P.x infinite", {1e10f, 0, -1000}, OffScreen, Inf, 64},
                    {"P.x NaN", {1e10f, -1e10f, -1000}, OffScreen, NaN, Inf},
                    {"P.y infinite", {0, -1e10f, -1000}, OffScreen, -Inf, Inf},
                    {"unaffected", {0, 0, -1000}, OnScreen, 128, 64},
                });
}

TEST_F(ProjectionTest, ATargetWithoutStorageHasNoPixelToLandOn) {
    const std::vector<Case> cases = {
        {"straight ahead", {0, 0, -1000}, OffScreen, 0, 0},
        {"aside", {300, -200, -1000}, OffScreen, 0, 0},
        {"behind", {0, 0, 1000}, Behind, 0, 0},
    };
    // A bitmap without storage and no bitmap at all must act alike, as a target of size 0 by 0.
    // Centre and half width are then 0, so each star in front lands at (0, 0), and no column is
    // below a width of 0. The depth limit still decides what is Behind. The owner stays alive
    // until targetBitmap has been set to null.
    studio::BitmapPtr storageless(studio::NewStoragelessBitmap());
    targetBitmap = storageless.get();
    Check(AheadView(RightAngle), cases);
    targetBitmap = nullptr;
    Check(AheadView(RightAngle), cases);
}

TEST_F(ProjectionTest, NoStarsWritesNothing) {
    UseTarget(256, 128);
    SetStars({});
    EXPECT_TRUE(Project(AheadView(RightAngle)).empty());
}

// The formula checked against geometry worked out here: a camera turned by a known yaw
// (about world y) and pitch (about its own x), stars placed by their tangents along the
// camera's right and up axes.
TEST_F(ProjectionTest, StarsAtKnownAnglesLandWhereTheLensPutsThem) {
    constexpr int W = 400;
    constexpr int H = 224;
    struct Turn {
        double yaw;
        double pitch;
    };
    const Turn turns[] = {{0.0, 0.0}, {0.7, 0.3}, {-2.5, -0.9}, {3.0, 1.2}};
    const float fovs[] = {1.1f, 0.3f, 2.0f};
    // Every combination of two aspects, three lenses and four turns gets a scene of its own.
    for (float aspect : {1.0f, 1.25f}) {
        for (float fov : fovs) {
            for (const Turn& turn : turns) {
                // Without the reset, nodes and target from the previous combination would stay in
                // the host. It has to come before UseTarget and the new nodes, which set up this
                // pass.
                studio::TheHost().Reset();
                UseTarget(W, H, aspect);
                // Yaw sits on the parent and pitch on the child, so the pitch turns about the
                // camera's own x axis and the yaw then turns the result about world y. This also
                // makes the view depend on the parent's transform.
                studio::SceneNode& yawNode = Root().AddChild("Yaw");
                yawNode.SetRotation(studio::QuatFromAxisAngle(Point3(0, 1, 0), float(turn.yaw)));
                studio::SceneNode& camera = yawNode.AddChild("Cam");
                camera.SetRotation(studio::QuatFromAxisAngle(Point3(1, 0, 0), float(turn.pitch)));
                camera.MakeCamera(fov);

                const double cy = std::cos(turn.yaw), sy = std::sin(turn.yaw);
                const double cp = std::cos(turn.pitch), sp = std::sin(turn.pitch);
                // World axes of the turned camera, worked out without the host's matrices. With no
                // turn they are (0, 0, -1), (1, 0, 0) and (0, 1, 0).
                const double forward[3] = {-cp * sy, sp, -cp * cy};
                const double right[3] = {cy, 0.0, -sy};
                const double up[3] = {sp * sy, cp, sp * cy};
                // The lens angle spans the full width, so half of it gives the tangent at the left
                // and right edges.
                const double halfWidth = std::tan(fov / 2.0);
                // Tangents of the star along right and up; the last two rows sit on the
                // frame's edges: the horizontal half-angle, then the vertical one.
                const double verticalEdge = halfWidth * H / W / aspect;
                struct Star {
                    double a;
                    double b;
                };
                const std::vector<Star> placed = {{0, 0},
                                                  {halfWidth, 0},
                                                  {-halfWidth, 0},
                                                  {0, verticalEdge},
                                                  {0, -verticalEdge},
                                                  {0.5 * halfWidth, 0.3 * verticalEdge},
                                                  {-0.8 * halfWidth, -0.6 * verticalEdge},
                                                  {halfWidth, verticalEdge}};
                std::vector<Point3> directions;
                for (const Star& s : placed) {
                    double d[3];
                    for (int k = 0; k < 3; ++k) d[k] = forward[k] + s.a * right[k] + s.b * up[k];
                    // Each direction is scaled to length 1000. Even the corner star of the widest
                    // lens, fov 2.0 at aspect 1, keeps a depth of about 489, well past the limit
                    // of 100.
                    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                    directions.emplace_back(float(1000 * d[0] / length), float(1000 * d[1] / length),
                                            float(1000 * d[2] / length));
                }
                // One more star, straight behind the camera. It has no entry in placed and is
                // checked through got.back() after the loop.
                directions.emplace_back(float(-1000 * forward[0]), float(-1000 * forward[1]),
                                        float(-1000 * forward[2]));
                SetStars(directions);

                CameraView view{};
                filter.EvaluateCameraView(&camera, 0, view);
                const std::vector<ProjectedStar> got = Project(view);
                const std::string where = "yaw " + std::to_string(turn.yaw) + " pitch " + std::to_string(turn.pitch) +
                                          " fov " + std::to_string(fov) + " aspect " + std::to_string(aspect);
                for (size_t i = 0; i < placed.size(); ++i) {
                    // The tangent is scaled so that halfWidth reaches the frame's edge. The star
                    // at 0.5 and 0.3 of the edges lands at x = 200 + 100 = 300 and y = 112 - 33.6
                    // = 78.4, whatever the lens, turn or aspect.
                    const double x = W / 2.0 + placed[i].a * (W / 2.0) / halfWidth;
                    const double y = H / 2.0 - placed[i].b * aspect * (W / 2.0) / halfWidth;
                    // Float directions and matrices: positions agree to a few 1e-5 px; the
                    // edges themselves may round either way, so only the inside is classified.
                    ASSERT_NE(got[i].visibility, Behind) << where << " star " << i;
                    EXPECT_NEAR(got[i].x, x, 2e-3) << where << " star " << i;
                    EXPECT_NEAR(got[i].y, y, 2e-3) << where << " star " << i;
                    // Only the centre star and the two placed at fractions of the edges pass this
                    // test; the other five lie on an edge or corner.
                    if (x > 0.01 && x < W - 0.01 && y > 0.01 && y < H - 0.01) {
                        EXPECT_EQ(got[i].visibility, OnScreen) << where << " star " << i;
                    }
                }
                EXPECT_EQ(got.back().visibility, Behind) << where;
            }
        }
    }
}

TEST_F(ProjectionTest, GeneratedStarsAreProjectedUpToAbout84DegreesOffAxis) {
    UseTarget(256, 128);
    struct Angle {
        double degrees;
        int16_t visibility;
    };
    // The depth is 1000 * cos(angle): about 101.1 at 84.2 degrees and 99.3 at 84.3, on either side
    // of the limit of 100. The lens sees 45 degrees to each side, so the stars at 84 and 84.2
    // degrees are OffScreen.
    const Angle angles[] = {{0.0, OnScreen}, {84.0, OffScreen}, {84.2, OffScreen},
                            {84.3, Behind},  {90.0, Behind},    {120.0, Behind}};
    std::vector<Point3> directions;
    for (const Angle& a : angles) {
        const double r = a.degrees * M_PI / 180.0;
        directions.emplace_back(float(1000 * std::sin(r)), 0.0f, float(-1000 * std::cos(r)));
    }
    SetStars(directions);
    const std::vector<ProjectedStar> got = Project(AheadView(RightAngle));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].visibility, angles[i].visibility) << angles[i].degrees;
}

}  // namespace
}  // namespace camera_test

namespace camera_test {
namespace {

// The projection as the per-star rule reads, one star at a time through the host's
// product: what the block-wise projection must give bit for bit.
ProjectedStar ProjectOne(const Point3& d, const CameraView& view, int width, int height, float aspect,
                         ProjectedStar keep) {
    // The position passed in as keep is returned for a Behind star, standing for output the
    // projection leaves alone.
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z)) return {keep.x, keep.y, Behind};
    const Point3 p = d * view.inverse;
    // Written as a negated comparison so that a NaN depth also counts as Behind.
    if (!(p.z < -100.0f)) return {keep.x, keep.y, Behind};
    // This is the cotangent of half the lens angle, 1 for a 90 degree lens. The tangent is taken
    // in double and then rounded to float; rounding at another point could change the last bits of
    // each position.
    const float t = static_cast<float>(std::tan((static_cast<double>(3.14159274f) - view.fov) * 0.5));
    // p.z is negative in front of the camera and vs is negative too, so a star above the axis gets
    // a smaller row.
    const float hw = float(width) * 0.5f, vs = -(aspect * hw), cx = float(width) * 0.5f, cy = float(height) * 0.5f;
    // The column is tested on this double, but the row on sy after rounding to float. The two
    // differ at the frame's edge: a column just under 256 stays inside although it is stored as
    // 256.
    const double sx = cx - ((static_cast<double>(p.x) / p.z) * hw) * t;
    const float sy = static_cast<float>(cy - ((static_cast<double>(p.y) / p.z) * vs) * t);
    // The pixel stays a double and is never converted to an integer, so huge values cannot
    // overflow. NaN fails the comparisons below and ends up OffScreen.
    const double ix = std::trunc(sx), iy = std::trunc(double(sy));
    const bool inside = ix >= 0 && ix < width && iy >= 0 && iy < height;
    return {static_cast<float>(sx), sy, int16_t(inside ? OnScreen : OffScreen)};
}

// Comparing bits instead of floats tells 0 from -0 and lets a NaN equal a NaN with the same bits.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

TEST_F(ProjectionTest, EveryStarLandsBitForBitWhereTheHostsProductPutsIt) {
    // A random sky (some directions short, some not numbers), turned cameras, frames of
    // several shapes; counts that leave a partial last block.
    uint32_t seed = 99;
    // Gives values from -1 up to just below 1 out of 16 bits of the state. The seed is fixed and
    // unsigned arithmetic wraps, so a failure can be repeated.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return float((seed >> 8) & 0xFFFF) / 32768.0f - 1.0f;
    };
    struct Frame {
        int width, height;
        float aspect;
    };
    const Frame frames[] = {{1920, 1080, 1.0f}, {37, 5, 1.25f}, {1, 1, 0.8f}};
    for (int count : {4001, 16, 1}) {
        std::vector<Point3> directions;
        for (int i = 0; i < count; ++i) {
            Point3 d(next() * 1000.0f, next() * 1000.0f, next() * 1000.0f);
            // Stars 5, 102 and so on get a NaN, and stars 7, 96 and so on shrink to coordinates of
            // at most 50. Those are shorter than 87, so no turn can bring their depth past 100.
            // The run of 16 stars still holds one of each.
            if (i % 97 == 5) d.z = NaN;
            if (i % 89 == 7) d = d * 0.05f;
            directions.push_back(d);
        }
        SetStars(directions);
        for (const Frame& f : frames) {
            UseTarget(f.width, f.height, f.aspect);
            // Turn and lens widen together: the angle goes from 0.2 to 2.3 and the fov from 0.3 to
            // 2.1.
            for (int turn = 0; turn < 4; ++turn) {
                CameraView view{studio::RotationMatrix(studio::QuatFromAxisAngle(Point3(next(), next(), next() + 0.1f),
                                                                                 0.7f * float(turn) + 0.2f)),
                                0.3f + 0.6f * float(turn)};
                const std::vector<ProjectedStar> got = Project(view);
                int onScreen = 0;
                for (int i = 0; i < count; ++i) {
                    // The 99 is only a filler, as each return of ProjectOne sets its own
                    // visibility.
                    const ProjectedStar want = ProjectOne(directions[size_t(i)], view, f.width, f.height, f.aspect,
                                                          {Untouched, Untouched, 99});
                    const ProjectedStar& g = got[size_t(i)];
                    ASSERT_EQ(g.visibility, want.visibility) << "star " << i << " of " << count;
                    ASSERT_EQ(Bits(g.x), Bits(want.x)) << "star " << i << " of " << count;
                    ASSERT_EQ(Bits(g.y), Bits(want.y)) << "star " << i << " of " << count;
                    onScreen += g.visibility == OnScreen;
                }
                // Guards against a comparison that passes with no star drawn at all. Only the
                // large sky on the large frame is held to this, since a single star or a 1 by 1
                // frame may well have none on screen.
                if (count == 4001 && f.width == 1920) {
                    EXPECT_GT(onScreen, 0) << "turn " << turn;
                }
            }
        }
    }
}

}  // namespace
}  // namespace camera_test
