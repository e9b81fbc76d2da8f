// SPDX-License-Identifier: MIT
// glTF scenes written by the test: the mapping onto the scene graph, sampling against values
// computed here, buffer URIs that stay in or leave the scene's folder, and malformed files.
//
// Sections:
//   Scenes               a scene built in the test
//   Sampling             values worked out here, against every tick
//   Mapping and buffers  nodes, buffer URIs in and out of the folder, data URIs
//   Malformed scenes     named by file and object; key times
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>

#include "studio/host/scene.h"
#include "studio/scene/gltf_import.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Key times that fall between ticks (0.1003 s is 481.44 ticks), so that the tick
// conversion cannot lean on keys sitting on whole ticks.
const std::vector<float> cubicTimes = {0.1003f, 0.35f, 0.9f};
// Per key: in-tangent, value, out-tangent (VEC3 each), per second.
const std::vector<float> cubicOut = {0,  0, 0, 1, 2, 3, 4, -2, 1, -1, 3, 0, 2, 0.5f,
                                     -1, 1, 1, 1, 0, 0, 2, -3, 1, 2,  0, 0, 0};
// Seconds, like the other key times. The second key falls at 2401.92 ticks, so tick 2401 must
// still hold the first value and tick 2402 must already show the second.
const std::vector<float> stepTimes = {0.2f, 0.5004f, 0.75f};
// One VEC3 per key, each a different unit axis, so a sampler that picks the wrong key is off by a
// whole unit instead of by a rounding error.
const std::vector<float> stepOut = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// Rotations about +Y by these angles; slerp between two of them turns at a steady rate.
const std::vector<float> turnTimes = {0.05f, 0.6123f};
// Radians. The keys are 1.3 apart, less than half a turn, so the short way round that slerp takes
// is also the plain linear path between the two angles.
const std::vector<float> turnAngles = {-0.4f, 0.9f};
// Has to equal the yfov literal of camera 0 in BaseScene, because the expected horizontal field of
// view is computed from this constant.
const float yfov = 0.6f;
// Width over height, handed to the importer. Camera 0 has no aspectRatio, so its horizontal angle
// must come out as 2 * atan(tan(0.3) * 1.5), about 0.869 rad, against the vertical 0.6.
constexpr float frameAspect = 1.5f;

// ---------------------------------------------------------------------------------------
// Scenes

struct Builder {
    // The scene without its "buffers" entry. That is added last, once bin has its final size, by
    // Write or by the test itself.
    json doc;
    // The bytes of buffer 0, which all the accessors share.
    std::vector<unsigned char> bin;

    // Appends the floats to bin and describes them with one new buffer view and one new accessor,
    // returning the accessor's index. The two arrays grow together, so accessor i always reads
    // view i; the malformed-scene edits count on that. width is the number of floats per element
    // and must divide values.size().
    int Accessor(const std::vector<float>& values, const char* type, int width) {
        const std::size_t offset = bin.size();
        bin.resize(offset + values.size() * 4);
        std::memcpy(bin.data() + offset, values.data(), values.size() * 4);
        doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", values.size() * 4}});
        // The view was pushed just above, so its index is size - 1. count is in elements, not
        // floats: the 27 floats of cubicOut at width 3 make 9, three for each of the 3 cubic keys.
        doc["accessors"].push_back({{"bufferView", doc["bufferViews"].size() - 1},
                                    {"componentType", 5126},
                                    {"count", values.size() / std::size_t(width)},
                                    {"type", type}});
        return int(doc["accessors"].size()) - 1;
    }
};

// Four root nodes, with node 0 hanging under node 1, plus one animation of three samplers. Tests
// address nodes, cameras, samplers, channels and accessors by index, so reordering anything here
// changes what their edits and expected messages refer to. The caller must still supply "buffers".
Builder BaseScene() {
    Builder b;
    b.doc = json::parse(R"({
      "asset": {"version": "2.0"},
      "extensionsUsed": ["KHR_lights_punctual"],
      "extensionsRequired": ["KHR_lights_punctual"],
      "extensions": {"KHR_lights_punctual": {"lights": [{"type": "point"}]}},
      "scene": 0,
      "scenes": [{"nodes": [1, 2, 3, 4]}],
      "nodes": [
        {"name": "Child", "camera": 0},
        {"name": "Parent", "children": [0], "translation": [5, 6, 7]},
        {"name": "Ortho", "camera": 1},
        {"name": "Lamp", "extensions": {"KHR_lights_punctual": {"light": 0}}},
        {"matrix": [0, 0, -2, 0,  0, 3, 0, 0,  1, 0, 0, 0,  10, 20, 30, 1]}
      ],
      "cameras": [
        {"type": "perspective", "perspective": {"yfov": 0.6, "znear": 0.5, "zfar": 200}},
        {"type": "orthographic", "orthographic": {"xmag": 2, "ymag": 1, "znear": 0.1, "zfar": 50}}
      ],
      "bufferViews": [], "accessors": []
    })");
    std::vector<float> rotations;
    // A turn by a about +Y is the quaternion (0, sin(a/2), 0, cos(a/2)) in glTF's x, y, z, w
    // order. For -0.4 that is roughly (0, -0.199, 0, 0.980).
    for (float a : turnAngles) rotations.insert(rotations.end(), {0.0f, std::sin(a / 2), 0.0f, std::cos(a / 2)});
    // These calls fix the accessor numbers: times and values of the cubic track are 0 and 1, of
    // the step track 2 and 3, of the turn 4 and 5. Their bytes take 12, 108, 12, 36, 8 and 32,
    // which makes a buffer of 208.
    const int ct = b.Accessor(cubicTimes, "SCALAR", 1), co = b.Accessor(cubicOut, "VEC3", 3);
    const int st = b.Accessor(stepTimes, "SCALAR", 1), so = b.Accessor(stepOut, "VEC3", 3);
    const int tt = b.Accessor(turnTimes, "SCALAR", 1), to = b.Accessor(rotations, "VEC4", 4);
    // Sampler 2 names no interpolation, which in glTF means LINEAR, and for a rotation that is
    // slerp. Channel 0 drives the translation of node 1, so its static [5, 6, 7] must not show up
    // in the sampled result.
    b.doc["animations"] = json::array({{{"samplers",
                                         {{{"input", ct}, {"output", co}, {"interpolation", "CUBICSPLINE"}},
                                          {{"input", st}, {"output", so}, {"interpolation", "STEP"}},
                                          {{"input", tt}, {"output", to}}}},
                                        {"channels",
                                         {{{"sampler", 0}, {"target", {{"node", 1}, {"path", "translation"}}}},
                                          {{"sampler", 1}, {"target", {{"node", 0}, {"path", "translation"}}}},
                                          {{"sampler", 2}, {"target", {{"node", 0}, {"path", "rotation"}}}}}}}});
    return b;
}

// A fresh folder per test, removed afterwards.
class GltfFile : public testing::Test {
protected:
    void SetUp() override {
        scratch_.emplace("gltf");
        dir_ = scratch_->Path();
        // The scene gets a subfolder of its own so that a test can put a file next to it that is
        // outside the scene's folder but still within the scratch folder.
        fs::create_directories(dir_ / "scene");
    }
    void TearDown() override { scratch_.reset(); }

    // Writes scene/scene.gltf with its buffer at scene/<binPath> (relative to scene/), the
    // URI being `uri` (binPath when empty).
    std::string Write(Builder b, const std::string& binPath = "scene.bin", std::string uri = "") {
        if (uri.empty()) uri = binPath;
        // uri goes into the file as given while binPath says where the bytes lie on disk. The two
        // can differ in spelling, as with a percent-encoded name.
        b.doc["buffers"] = json::array({{{"byteLength", b.bin.size()}, {"uri", uri}}});
        const fs::path bin = dir_ / "scene" / binPath;
        // binPath may have folders of its own, such as data/anim.bin, and opening an output stream
        // does not create them.
        fs::create_directories(bin.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before any import opens the file.
        std::ofstream(bin, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.bin.data()), std::streamsize(b.bin.size()));
        const fs::path gltf = dir_ / "scene" / "scene.gltf";
        std::ofstream(gltf) << b.doc.dump(1);
        return gltf.string();
    }

    std::optional<tervane_test::ScratchDir> scratch_;
    fs::path dir_;
};

// ---------------------------------------------------------------------------------------
// Sampling

// glTF's cubic Hermite, written out here from the glTF definition.
Point3 CubicAt(double t) {
    const std::size_t n = cubicTimes.size();
    // Reads component c of one part of a key: part 0 is the in-tangent, 1 the value, 2 the
    // out-tangent. Key 1, part 1, component 2 is index 9 + 3 + 2 = 14, which holds -1.
    const auto v = [](std::size_t key, int part, int c) {
        return double(cubicOut[key * 9 + std::size_t(part) * 3 + std::size_t(c)]);
    };
    // Outside the key range the curve holds the end values: (1, 2, 3) before the first key and
    // (-3, 1, 2) after the last. These two returns also keep the search below from running past
    // the last key.
    if (t <= cubicTimes[0]) return {float(v(0, 1, 0)), float(v(0, 1, 1)), float(v(0, 1, 2))};
    if (t >= cubicTimes[n - 1]) return {float(v(n - 1, 1, 0)), float(v(n - 1, 1, 1)), float(v(n - 1, 1, 2))};
    std::size_t k = 0;
    while (t >= cubicTimes[k + 1]) ++k;
    // td is the segment's length in seconds and s the position in it from 0 to 1. The tangents are
    // per second, so they have to be multiplied by td before they can be mixed with the values.
    const double td = double(cubicTimes[k + 1]) - cubicTimes[k], s = (t - cubicTimes[k]) / td;
    Point3 out;
    // A segment uses the out-tangent of its left key and the in-tangent of its right key. At s =
    // 0.5 the weights are 0.5, 0.125 * td, 0.5 and -0.125 * td; halfway between the first two
    // keys, where td is 0.2497, x is 0.5 + 0.125 + 1 + 0.031, about 1.656.
    for (int c = 0; c < 3; ++c)
        out[c] = float((2 * s * s * s - 3 * s * s + 1) * v(k, 1, c) + td * (s * s * s - 2 * s * s + s) * v(k, 2, c) +
                       (-2 * s * s * s + 3 * s * s) * v(k + 1, 1, c) + td * (s * s * s - s * s) * v(k + 1, 0, c));
    return out;
}

// A key's value holds until the next key is reached, and the key's own time already belongs to it.
// Starting at k = 0 gives the first value to times before the first key, and the size check holds
// the last one afterwards.
Point3 StepAt(double t) {
    std::size_t k = 0;
    while (k + 1 < stepTimes.size() && t >= stepTimes[k + 1]) ++k;
    return {stepOut[k * 3], stepOut[k * 3 + 1], stepOut[k * 3 + 2]};
}

// Interpolating the angle itself matches slerp here because both rotations share one axis. Midway,
// at 0.33115 s, the angle is -0.4 + 0.5 * 1.3 = 0.25. Outside the keys it stays at the nearer end.
double TurnAt(double t) {
    if (t <= turnTimes[0]) return turnAngles[0];
    if (t >= turnTimes[1]) return turnAngles[1];
    const double s = (t - turnTimes[0]) / (double(turnTimes[1]) - turnTimes[0]);
    return turnAngles[0] + s * (double(turnAngles[1]) - turnAngles[0]);
}

TEST_F(GltfFile, SamplesCubicStepAndSlerpAsGltfAtEveryTick) {
    studio::SceneNode root("Scene Root");
    std::string error;
    ASSERT_TRUE(studio::ImportGltf(Write(BaseScene()), frameAspect, root, error)) << error;
    studio::SceneNode* child = root.Find("Child");
    studio::SceneNode* parent = root.Find("Parent");
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(child->Parent(), parent);
    double worst = 0;
    // One second of ticks. It begins before the first key of each track and runs past the last one
    // at 0.9 s, so the held ends are compared along with the interpolated part.
    for (TimeValue tick = 0; tick <= 4800; ++tick) {
        const double t = double(tick) / TicksPerSecond;
        const Point3 cubic = CubicAt(t), step = StepAt(t);
        const double angle = TurnAt(t);
        // Parent sits directly under the root, so its world matrix shows its own animated
        // translation.
        const Matrix3 p = parent->WorldTransform(tick);
        const Matrix3 c = child->WorldTransform(tick);
        // Parent: translation only. Child: its rotation about +Y, translated by step + cubic.
        const double want[4][3] = {{std::cos(angle), 0, -std::sin(angle)},
                                   {0, 1, 0},
                                   {std::sin(angle), 0, std::cos(angle)},
                                   {double(step.x) + cubic.x, double(step.y) + cubic.y, double(step.z) + cubic.z}};
        for (int k = 0; k < 3; ++k) {
            // Measured before the assertion, so worst includes each value compared; it feeds the
            // printed figure and decides nothing.
            worst = std::max(worst, std::fabs(double(p.m[3][k]) - cubic[k]));
            ASSERT_NEAR(p.m[3][k], cubic[k], 2e-6) << "tick " << tick;
        }
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 3; ++k) ASSERT_NEAR(c.m[r][k], want[r][k], 4e-6) << "tick " << tick << " row " << r;
    }
    std::printf("worst cubic translation error over ticks 0..4800: %.3g\n", worst);
}

// ---------------------------------------------------------------------------------------
// Mapping and buffers

TEST_F(GltfFile, MapsCamerasLightsMatricesAndHierarchy) {
    studio::SceneNode root("Scene Root");
    studio::SceneInfo info;
    std::string error;
    ASSERT_TRUE(studio::ImportGltf(Write(BaseScene()), frameAspect, root, error, &info)) << error;
    // Pre-order from the roots: Parent's Child comes before Ortho although node 0 < node 2.
    EXPECT_EQ(info.cameraNames, (std::vector<std::string>{"Child", "Ortho"}));
    studio::Camera* perspective = root.Find("Child")->GetCamera();
    studio::Camera* ortho = root.Find("Ortho")->GetCamera();
    ASSERT_NE(perspective, nullptr);
    ASSERT_NE(ortho, nullptr);
    // No aspectRatio in the file: the frame's aspect decides the horizontal fov.
    EXPECT_NEAR(perspective->FovAt(0), 2 * std::atan(std::tan(yfov / 2.0) * frameAspect), 1e-7);
    EXPECT_FALSE(perspective->orthographic);
    EXPECT_FLOAT_EQ(perspective->nearClip, 0.5f);
    EXPECT_FLOAT_EQ(perspective->farClip, 200.0f);
    EXPECT_TRUE(ortho->orthographic);
    // An in and out argument that starts as all of time. This test looks at the returned state and
    // leaves the interval unchecked.
    Interval valid(TIME_NegInfinity, TIME_PosInfinity);
    CameraState state;
    ASSERT_EQ(ortho->CameraFieldOfView(0, valid, &state), 1);
    EXPECT_EQ(state.isOrtho, 1);
    EXPECT_EQ(root.Find("Lamp")->Kind(), studio::ObjectKind::Light);
    // The unnamed node 4 with a column-major matrix: the row-vector matrix is its transpose.
    studio::SceneNode* fixed = root.Find("node 4");
    ASSERT_NE(fixed, nullptr);
    // The node has no camera, light or mesh, so it must arrive as a bare transform.
    EXPECT_EQ(fixed->NodeObject(), nullptr);
    // The tick is arbitrary: no channel targets this node, so any time has to give the same
    // matrix.
    const Matrix3 m = fixed->WorldTransform(1234);
    // The file's 16 numbers taken four at a time, without the fourth of each group. The comparison
    // is exact, so the matrix must come through without rounding.
    const float want[4][3] = {{0, 0, -2}, {0, 3, 0}, {1, 0, 0}, {10, 20, 30}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(m.m[r][c], want[r][c]) << r << "," << c;
    EXPECT_FALSE(fixed->Animated());
    EXPECT_TRUE(info.animated);
    // The range spans all the tracks: its start comes from the turn's first key and its end from
    // the cubic's last. As a float, 0.9 is slightly below 0.9 and lands just under tick 4320, so
    // an end cut down to a whole tick would read 4319.
    EXPECT_EQ(info.keyRange.start, 240);  // floor(0.05 s)
    EXPECT_EQ(info.keyRange.end, 4320);   // 0.9 s
}

TEST_F(GltfFile, RefusesBufferUrisThatLeaveTheScenesFolder) {
    // A file outside the scene's folder, reachable by each URI below if it were allowed.
    Builder base = BaseScene();
    // The outside file holds exactly the bytes the scene needs, so an import that did follow one
    // of the URIs would succeed and fail the test.
    std::ofstream(dir_ / "outside.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(base.bin.data()), std::streamsize(base.bin.size()));
    // The link lies inside the scene's folder, so its path alone looks acceptable; the refusal has
    // to come from what is on disk.
    fs::create_symlink(dir_ / "outside.bin", dir_ / "scene" / "link.bin");
    // The spellings differ on purpose. In sub/../../outside.bin the first .. only cancels sub and
    // the second one leaves, and %2E%2E becomes .. once decoded. missing.bin stays in the folder
    // and shows that a plain absent file gets its own message.
    const struct {
        std::string uri;
        const char* why;
    } cases[] = {
        {"../outside.bin", "leaves the scene's folder"},
        {"sub/../../outside.bin", "leaves the scene's folder"},
        {"%2E%2E/outside.bin", "leaves the scene's folder"},
        {(dir_ / "outside.bin").string(), "is an absolute path"},
        {"file://" + (dir_ / "outside.bin").string(), "neither a data: URI nor a relative path"},
        {"link.bin", "through a symbolic link"},
        {"missing.bin", "cannot be found"},
    };
    for (const auto& c : cases) {
        Builder b = BaseScene();
        // The scene file is written by hand here because Write would also create a buffer at the
        // tested location.
        b.doc["buffers"] = json::array({{{"byteLength", b.bin.size()}, {"uri", c.uri}}});
        const fs::path gltf = dir_ / "scene" / "scene.gltf";
        std::ofstream(gltf) << b.doc.dump();
        studio::SceneNode root("Scene Root");
        std::string error;
        EXPECT_FALSE(studio::ImportGltf(gltf.string(), frameAspect, root, error)) << c.uri;
        // The message has to quote the URI as the file spells it, percent signs included, so that
        // a user can search for it.
        EXPECT_NE(error.find(gltf.string() + ": buffer 0: uri '" + c.uri + "'"), std::string::npos) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_EQ(root.ChildCount(), 0) << "a failed import must leave the root as it was";
    }
}

TEST_F(GltfFile, ReadsBuffersInSubfoldersAndDataUris) {
    studio::SceneNode root("Scene Root");
    std::string error;
    // %69 is the letter i, so the URI names data/anim.bin only after decoding.
    ASSERT_TRUE(studio::ImportGltf(Write(BaseScene(), "data/anim.bin", "data/an%69m.bin"), frameAspect, root, error))
        << error;
    // Tick 4800 is 1.0 s, past the last cubic key, so the expected x is that key's -3. Reading it
    // correctly takes the right bytes from the buffer.
    EXPECT_NEAR(root.Find("Parent")->WorldTransform(4800).m[3][0], CubicAt(1.0).x, 1e-6);

    // The same scene with its buffer inline, from memory.
    Builder b = BaseScene();
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    // Three bytes make 24 bits, written as four 6-bit digits from the highest down. With 208 bytes
    // the last group has a single byte, which yields two digits and two = signs.
    for (std::size_t i = 0; i < b.bin.size(); i += 3) {
        const std::uint32_t n = std::uint32_t(b.bin[i]) << 16 |
                                (i + 1 < b.bin.size() ? std::uint32_t(b.bin[i + 1]) << 8 : 0) |
                                (i + 2 < b.bin.size() ? b.bin[i + 2] : 0);
        base64 += digits[n >> 18 & 63];
        base64 += digits[n >> 12 & 63];
        base64 += i + 1 < b.bin.size() ? digits[n >> 6 & 63] : '=';
        base64 += i + 2 < b.bin.size() ? digits[n & 63] : '=';
    }
    b.doc["buffers"] =
        json::array({{{"byteLength", b.bin.size()}, {"uri", "data:application/octet-stream;base64," + base64}}});
    const std::string text = b.doc.dump();
    studio::SceneNode memoryRoot("Scene Root");
    // There is no folder behind a scene in memory, so its buffer has to be inline. "inline" is the
    // name that errors use in place of a path.
    ASSERT_TRUE(studio::ImportGltfMemory("inline", text.data(), text.size(), frameAspect, memoryRoot, error)) << error;
    EXPECT_NEAR(memoryRoot.Find("Parent")->WorldTransform(4800).m[3][0], CubicAt(1.0).x, 1e-6);
}

// Embedded buffers are decoded by us; whatever is wrong with one, the error names the
// buffer and quotes no more than the start of its URI, which may be megabytes long.
TEST_F(GltfFile, BrokenDataUrisAreRefusedWithAShortError) {
    // A is the digit for zero and the length is a multiple of four, so this is valid base64 for
    // 1048576 / 4 * 3 = 786432 zero bytes.
    const std::string megabyte(1 << 20, 'A');
    const std::string prefix = "data:application/octet-stream;base64,";
    // The expected numbers follow from the texts. The prefix is 37 characters, so a * after 1000
    // digits is at offset 1037. Five digits leave one over, whose 6 bits cannot fill a byte.
    // AAAAAA= has seven characters where complete padding would give eight.
    const struct {
        const char* name;
        std::string uri;
        std::size_t byteLength;
        const char* message;
    } cases[] = {
        {"bad character", prefix + megabyte.substr(0, 1000) + "*" + megabyte.substr(1), 4,
         "with a character that is not base64 at offset 1037"},
        {"not base64", "data:text/plain," + megabyte, 4, "is a data: URI that is not base64"},
        {"impossible length", prefix + "AAAAA", 3, "has a length no base64 text has"},
        {"padding in a ragged text", prefix + "AAAAAA=", 4, "has a length no base64 text has"},
        {"shorter than byteLength", prefix + "AAAA", 4, "its data: URI holds 3 bytes, byteLength says 4"},
        {"longer than byteLength", prefix + megabyte, 4, "its data: URI holds 786432 bytes, byteLength says 4"},
        {"a long file name", std::string(1 << 20, 'n') + ".bin", 4, "names a file, but this scene has no folder"},
    };
    for (const auto& c : cases) {
        Builder b = BaseScene();
        // A byteLength of 3 or 4 is far too small for the scene's views as well, so the test also
        // needs the buffer to be checked before anything that reads from it.
        b.doc["buffers"] = json::array({{{"byteLength", c.byteLength}, {"uri", c.uri}}});
        const std::string text = b.doc.dump();
        studio::SceneNode root("Scene Root");
        std::string error;
        EXPECT_FALSE(studio::ImportGltfMemory("inline", text.data(), text.size(), frameAspect, root, error)) << c.name;
        // rfind with position 0 can match only at the start, which makes this a test for the
        // prefix.
        EXPECT_EQ(error.rfind("inline: buffer 0: ", 0), 0u) << c.name << ": " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
        EXPECT_LT(error.size(), 400u) << c.name;
    }
}

// Padding is optional, and the media type is the writer's business: the animation reads the
// same from every form.
TEST_F(GltfFile, DataUrisDecodeWithAndWithoutPadding) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const Builder base = BaseScene();
    // With 208 bytes the remainder is 1. A buffer divisible by three would have no = to remove and
    // both forms would be the same text.
    ASSERT_NE(base.bin.size() % 3, 0u) << "the buffer needs padding for this test to mean anything";
    std::string padded;
    for (std::size_t i = 0; i < base.bin.size(); i += 3) {
        const std::size_t left = base.bin.size() - i;
        const std::uint32_t n = std::uint32_t(base.bin[i]) << 16 |
                                (left > 1 ? std::uint32_t(base.bin[i + 1]) << 8 : 0) | (left > 2 ? base.bin[i + 2] : 0);
        padded += digits[n >> 18 & 63];
        padded += digits[n >> 12 & 63];
        padded += left > 1 ? digits[n >> 6 & 63] : '=';
        padded += left > 2 ? digits[n & 63] : '=';
    }
    // = is not one of the digits, so the first one found marks the start of the padding. 280
    // characters become 278, and the two digits left over after the full groups still carry the
    // last byte.
    const std::string unpadded = padded.substr(0, padded.find('='));
    for (const std::string& uri : {"data:application/octet-stream;base64," + padded,
                                   "data:application/gltf-buffer;base64," + unpadded, ";base64," + unpadded}) {
        Builder b = base;
        // The third form begins with ;base64, and becomes data:;base64, here, a URI with no media
        // type at all.
        const std::string full = uri.starts_with("data:") ? uri : "data:" + uri;
        b.doc["buffers"] = json::array({{{"byteLength", b.bin.size()}, {"uri", full}}});
        const std::string text = b.doc.dump();
        studio::SceneNode root("Scene Root");
        std::string error;
        ASSERT_TRUE(studio::ImportGltfMemory("inline", text.data(), text.size(), frameAspect, root, error))
            << full.substr(0, 40) << ": " << error;
        EXPECT_NEAR(root.Find("Parent")->WorldTransform(4800).m[3][0], CubicAt(1.0).x, 1e-6) << full.substr(0, 40);
    }
}

// ---------------------------------------------------------------------------------------
// Malformed scenes

TEST_F(GltfFile, RefusesMalformedScenesNamingFileAndObject) {
    using Edit = std::function<void(Builder&)>;
    // Each edit breaks one thing in BaseScene, and the message must name it by index. For the
    // truncated accessor, 10 elements of 12 bytes need 120 where view 1 has 108. The "times not
    // increasing" case points the input at accessor 1, a VEC3, so it is the type that gets
    // refused; equal key times have a test of their own below.
    const struct {
        const char* name;
        Edit edit;
        const char* message;
    } cases[] = {
        {"unknown required extension", [](Builder& b) { b.doc["extensionsRequired"].push_back("EXT_made_up_thing"); },
         "requires the extension EXT_made_up_thing"},
        {"missing sampler", [](Builder& b) { b.doc["animations"][0]["channels"][2]["sampler"] = 5; },
         "animation 0 channel 2: sampler 5 does not exist"},
        {"truncated accessor", [](Builder& b) { b.doc["accessors"][1]["count"] = 10; },
         "animation 0 sampler 0: output accessor 1: 10 elements of 12 bytes from byte 0 do not fit in the 108 bytes "
         "of buffer view 1"},
        {"view beyond its buffer", [](Builder& b) { b.doc["bufferViews"][5]["byteLength"] = 400; },
         "animation 0 sampler 2: output accessor 5: buffer view 5 spans bytes"},
        {"output count", [](Builder& b) { b.doc["animations"][0]["samplers"][1]["output"] = 1; },
         "animation 0 sampler 1: output holds 9 values for 3 key times"},
        {"times not increasing", [](Builder& b) { b.doc["animations"][0]["samplers"][1]["input"] = 1; },
         "animation 0 sampler 1: input accessor 1: expected type SCALAR"},
        {"interpolation", [](Builder& b) { b.doc["animations"][0]["samplers"][1]["interpolation"] = "SMOOTH"; },
         "animation 0 sampler 1: interpolation 'SMOOTH' is not LINEAR, STEP or CUBICSPLINE"},
        {"child index", [](Builder& b) { b.doc["nodes"][1]["children"].push_back(9); },
         "node 1: child 9 does not exist"},
        {"two parents", [](Builder& b) { b.doc["nodes"][2]["children"] = {0}; },
         "node 0 has two parents, node 1 and node 2"},
        {"camera index", [](Builder& b) { b.doc["nodes"][2]["camera"] = 7; }, "node 2: camera 7 does not exist"},
        {"animated matrix", [](Builder& b) { b.doc["animations"][0]["channels"][0]["target"]["node"] = 4; },
         "animation 0 channel 0: node 4 has a matrix"},
        {"yfov pointer",
         [](Builder& b) {
             // The scene already has channels 0 to 2, so this one becomes channel 3. Camera 1 is
             // the orthographic one and has no yfov to animate.
             b.doc["animations"][0]["channels"].push_back(
                 {{"sampler", 1},
                  {"target",
                   {{"path", "pointer"},
                    {"extensions", {{"KHR_animation_pointer", {{"pointer", "/cameras/1/perspective/yfov"}}}}}}}});
         },
         "animation 0 channel 3: pointer /cameras/1/perspective/yfov: camera 1 is not a perspective camera"},
        {"buffer cap",
         [](Builder& b) {
             // 300 MiB declared over a file of 208 bytes: the limit has to be applied to the
             // declared length, not to what is on disk.
             b.doc["buffers"] = {{{"byteLength", 300u << 20}, {"uri", "scene.bin"}}};
         },
         "buffer 0: byteLength 314572800 is more than the 256 MiB a scene may hold"},
    };
    for (const auto& c : cases) {
        Builder b = BaseScene();
        const std::string path = Write(b);  // writes the buffer; the edit may replace buffers
        c.edit(b);
        // Write worked on a copy, so "buffers" exists here only if the edit put it there. The
        // buffer cap case keeps its own entry and the others get the normal one.
        if (!b.doc.contains("buffers"))
            b.doc["buffers"] = json::array({{{"byteLength", b.bin.size()}, {"uri", "scene.bin"}}});
        // Replaces the unedited scene that Write left at this path; the buffer file beside it
        // stays.
        std::ofstream(path) << b.doc.dump();
        studio::SceneNode root("Scene Root");
        std::string error;
        EXPECT_FALSE(studio::ImportGltf(path, frameAspect, root, error)) << c.name;
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << c.name << ": " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
        // A refused import must add nothing to the root, even when the mistake is found late, in
        // the animation.
        EXPECT_EQ(root.ChildCount(), 0) << c.name;
    }
}

TEST_F(GltfFile, NonIncreasingKeyTimesAreRefused) {
    Builder b = BaseScene();
    // Three times for the three step values, so the counts agree and the repeated 0.5 is the one
    // thing wrong. The accessor must be added before Write, which takes the buffer's length from
    // bin.
    const int t = b.Accessor({0.5f, 0.5f, 0.7f}, "SCALAR", 1);
    b.doc["animations"][0]["samplers"][1]["input"] = t;
    const std::string path = Write(b);
    studio::SceneNode root("Scene Root");
    std::string error;
    EXPECT_FALSE(studio::ImportGltf(path, frameAspect, root, error));
    EXPECT_EQ(error, path + ": animation 0 sampler 1: key times are not strictly increasing at key 1");
}

}  // namespace
