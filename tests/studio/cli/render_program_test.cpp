// SPDX-License-Identifier: MIT
// tervane render end to end: a scene written by the test, stars where the camera puts them.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <vector>

#include "run_program.h"
#include "studio/image/image.h"
#include "studio/image/image_io.h"

namespace {

// Checks the render command from outside: SetUp writes a glTF scene and a one-star database into a
// scratch folder, the program runs there, and the exit code, the messages and the files left
// behind are compared with values worked out by hand. OrbitScene builds the scene text and embeds
// its animation keys through Base64, so no binary file has to be shipped beside it. Images come
// back through Load, and LitCentroid turns one into a position in pixels. Exit code 1 stands for
// errors reported by the module, 2 for input refused by the program, and 130 for an interrupt.
std::string Base64(const std::vector<float>& values) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes(values.size() * 4, '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to an unsigned byte matters: a negative char would be sign-extended and
        // overwrite the other bits of the group.
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 2]);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        // Missing bytes of the last group become '='. The scene's 40 bytes are 13 full groups and
        // one byte more, so the text is 56 characters long and ends in "==".
        out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

// A camera under a scaled, moved rig; it turns left by `yaw` over the first second.
// Its vertical fov gives a horizontal one of 90 degrees at 4:3.
std::string OrbitScene(float yaw, const char* cameraType = "perspective") {
    // Two key times (0 s and 1 s) and then two quaternions in x, y, z, w order: no turn, and a
    // turn by yaw about +Y. That is 8 + 32 = 40 bytes, the lengths and offsets written out in the
    // buffer and its views below, so a change here has to be made there too.
    std::vector<float> data = {0.0f, 1.0f, 0, 0, 0, 1, 0, std::sin(yaw / 2), 0, std::cos(yaw / 2)};
    // Compared as a std::string, because == on two char pointers would compare addresses. With
    // yfov 1.2870022, tan(yfov / 2) is 0.75, and 0.75 * 4/3 = 1 is the tangent of 45 degrees.
    std::string camera = std::string(cameraType) == "perspective"
                             ? R"("perspective": {"yfov": 1.2870022, "znear": 0.1})"
                             : R"("orthographic": {"xmag": 1, "ymag": 1, "znear": 0.1, "zfar": 100})";
    // The animation turns node 1, the camera, while the translation and scale sit on its parent,
    // so the view has to be composed through the hierarchy.
    return std::string(R"({
  "asset": {"version": "2.0"},
  "extensionsUsed": ["KHR_lights_punctual"],
  "extensionsRequired": ["KHR_lights_punctual"],
  "extensions": {"KHR_lights_punctual": {"lights": [{"type": "point", "intensity": 10}]}},
  "scene": 0,
  "scenes": [{"nodes": [0, 2]}],
  "nodes": [
    {"name": "Rig", "translation": [5, 2, -3], "scale": [2, 2, 2], "children": [1]},
    {"name": "Cam", "camera": 0},
    {"name": "Lamp", "extensions": {"KHR_lights_punctual": {"light": 0}}}
  ],
  "cameras": [{"type": ")") +
           cameraType + R"(", )" + camera + R"(}],
  "buffers": [{"byteLength": 40, "uri": "data:application/octet-stream;base64,)" +
           Base64(data) + R"("}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 8}, {"buffer": 0, "byteOffset": 8, "byteLength": 32}],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0], "max": [1]},
    {"bufferView": 1, "componentType": 5126, "count": 2, "type": "VEC4"}
  ],
  "animations": [{"channels": [{"sampler": 0, "target": {"node": 1, "path": "rotation"}}],
                  "samplers": [{"input": 0, "output": 1, "interpolation": "LINEAR"}]}]
})";
}

// A position in pixels, and the total light it was taken from. A weight of 0 means a black image,
// and then x and y stay 0 and say nothing.
struct Centroid {
    double x = 0, y = 0, weight = 0;
};

// Averages pixel centres weighted by the red channel, which gives a position finer than one pixel.
// The half matters: a star spread evenly over columns 319 and 320 comes out at 320.0, the middle
// of a frame 640 wide.
Centroid LitCentroid(const studio::Image& image) {
    Centroid c;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            double w = image.At(x, y).r;
            c.x += w * (x + 0.5);
            c.y += w * (y + 0.5);
            c.weight += w;
        }
    if (c.weight > 0) {
        c.x /= c.weight;
        c.y /= c.weight;
    }
    return c;
}

class RenderProgramTest : public ProgramTest {
protected:
    // The base class goes first, since it makes the folder that Write puts files into.
    void SetUp() override {
        ProgramTest::SetUp();
        // That is 40.5 degrees, which leaves the star inside the frame at the end of the turn.
        yaw = 0.9f * static_cast<float>(M_PI) / 4;  // 90 % of the half field of view
        Write("orbit.gltf", OrbitScene(yaw));
        Write("one.stb", OneStarFile());
    }
    // Uses EXPECT because the fatal ASSERT macros cannot return from a function that has a value
    // to give. After a failed read the test goes on with whatever the image holds.
    studio::Image Load(const std::string& name) {
        studio::Image image;
        std::string error;
        EXPECT_TRUE(studio::ReadPng(dir + "/" + name, image, error)) << error;
        return image;
    }
    ProgramRun Render(const std::string& args) { return Run("render " + args); }
    // Ends in a space so that callers can append further options directly.
    std::string OneStar() { return "--scene orbit.gltf --set useFile=1 --set fileName=one.stb --set blurOn=0 "; }
    float yaw = 0;
};

TEST_F(RenderProgramTest, StarLandsWhereTheCameraLooks) {
    struct Case {
        int frame;
        double x, y;
    };
    // Half the width, 320 pixels, matches the tangent of 45 degrees, so a turn by an angle moves
    // the star 320 * tan(angle) pixels. At 30 frames a second, frame 30 is the key at 1 s: 320 *
    // tan(40.5°) = 273.3, so x is 593.3. Frame 15 has half the angle, 20.25°, and x is 438.1.
    const Case cases[] = {
        {0, 320.0, 240.0},                               // on the view axis: the frame's centre
        {30, 320.0 + 320.0 * std::tan(yaw), 240.0},      // turned left: the star moves right
        {15, 320.0 + 320.0 * std::tan(yaw / 2), 240.0},  // half way, along the slerp
    };
    for (const Case& c : cases) {
        std::string out = "f" + std::to_string(c.frame) + ".png";
        ProgramRun run = Render(OneStar() + "--frames " + std::to_string(c.frame) + " --out " + out);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("\"Cam\""), std::string::npos) << "the chosen camera is named: " << run.err;
        studio::Image image = Load(out);
        ASSERT_EQ(image.width, 640);
        ASSERT_EQ(image.height, 480);
        Centroid lit = LitCentroid(image);
        // Without any light the centroid would be (0, 0), and the comparisons below would only
        // report a misleading distance.
        ASSERT_GT(lit.weight, 0) << "frame " << c.frame;
        // Tight enough to show that the rig's translation does not shift the star: a point 1000
        // scene units away would move by about 320 * 5 / 997 = 1.6 pixels.
        EXPECT_NEAR(lit.x, c.x, 0.35) << "frame " << c.frame;
        EXPECT_NEAR(lit.y, c.y, 0.35) << "frame " << c.frame;
    }
    // Turned by the whole half field of view, the star sits on the right edge: off the frame.
    Write("edge.gltf", OrbitScene(static_cast<float>(M_PI) / 4 + 0.01f));
    // The extra 0.01 radian puts the star at about 320 + 326.5 = 646.5, some six pixels past the
    // edge, so no part of its spot may spill into the last column.
    ProgramRun run =
        Render("--scene edge.gltf --set useFile=1 --set fileName=one.stb --set blurOn=0 --frames 30 --out edge.png");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(LitCentroid(Load("edge.png")).weight, 0);
}

TEST_F(RenderProgramTest, PlateAlphaDecidesWhereBackgroundStarsShow) {
    // The left half is opaque grey, the right half clear black. The opaque alpha is 0xFF00 and not
    // the full 0xFFFF, and it must still hide background stars completely.
    studio::Image plate(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            plate.At(x, y) = x < 32 ? studio::Rgba16{0x1000, 0x1000, 0x1000, 0xFF00} : studio::Rgba16{0, 0, 0, 0};
    std::string error;
    ASSERT_TRUE(studio::WritePng(dir + "/plate.png", plate, 16, error)) << error;
    for (int foreground : {0, 1}) {
        // So many stars are needed because each half has only 32 * 48 = 1536 pixels, and more than
        // 20 of them have to be hit.
        ProgramRun run =
            Render("--scene orbit.gltf --plate plate.png --set count=300000 --set blurOn=0 --set foreground=" +
                   std::to_string(foreground) + " --out p.png");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        studio::Image out = Load("p.png");
        ASSERT_EQ(out.width, 64) << "the plate gives the size";
        int litOpaque = 0, litClear = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const studio::Rgba16& p = out.At(x, y);
                EXPECT_EQ(p.a, plate.At(x, y).a) << "alpha is never changed";
                // Counts pixels whose red differs from the plate's own value, which is how a star
                // shows on either half.
                if (x < 32)
                    litOpaque += p.r != 0x1000;
                else
                    litClear += p.r != 0;
            }
        EXPECT_GT(litClear, 20) << "foreground " << foreground;
        if (foreground)
            EXPECT_GT(litOpaque, 20);
        else
            EXPECT_EQ(litOpaque, 0) << "stars go behind opaque pixels";
    }
}

TEST_F(RenderProgramTest, FieldsWriteBothRowSets) {
    // Frame 15 lies in the middle of the one-second turn, so the camera moves between the two
    // fields. About 0.7 degrees in half a frame shifts stars by several pixels.
    ProgramRun run =
        Render("--scene orbit.gltf --set count=60000 --set blurOn=0 --frames 15 --fields odd-first --out fields.png");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(Render("--scene orbit.gltf --set count=60000 --set blurOn=0 --frames 15 --out frame.png").exitCode, 0);
    studio::Image fields = Load("fields.png"), frame = Load("frame.png");
    // Indexed by y % 2, with rows counted from 0 at the top: [0] holds the even rows and [1] the
    // odd ones.
    int lit[2] = {0, 0}, differ[2] = {0, 0};
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            lit[y % 2] += fields.At(x, y).r != 0;
            differ[y % 2] += fields.At(x, y).r != frame.At(x, y).r;
        }
    EXPECT_GT(lit[0], 100);
    EXPECT_GT(lit[1], 100);
    // Odd rows come first, at the frame's own time; even rows half a frame later.
    EXPECT_EQ(differ[1], 0);
    // Proves that the second field is really rendered at its later time and not copied from the
    // first.
    EXPECT_GT(differ[0], 100);
}

TEST_F(RenderProgramTest, WorkersWriteTheSameFrames) {
    ASSERT_EQ(Render("--scene orbit.gltf --set count=5000 --frames 0-3 --out a_####.png --jobs 1").exitCode, 0);
    ProgramRun run = Render("--scene orbit.gltf --set count=5000 --frames 0-3 --out b_####.png --jobs 2");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (int f = 0; f < 4; ++f) {
        // Compares whole files, not just pixels, so neither the number of workers nor the output
        // name may leave a trace in a frame.
        std::string a = Read(dir + "/a_000" + std::to_string(f) + ".png");
        std::string b = Read(dir + "/b_000" + std::to_string(f) + ".png");
        // Two empty reads would compare equal and hide missing frames.
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a, b) << "frame " << f;
    }
}

TEST_F(RenderProgramTest, CompressionChangesTheFileNotThePixels) {
    const std::string scene = "--scene orbit.gltf --set count=5000 --size 320x240 ";
    for (const char* c : {"fast", "default", "small"}) {
        ProgramRun run = Render(scene + "--compression " + c + " --out " + c + ".png");
        ASSERT_EQ(run.exitCode, 0) << c << ": " << run.err;
        run = Render(scene + "--compression " + c + " --out " + c + ".exr");
        ASSERT_EQ(run.exitCode, 0) << c << ": " << run.err;
    }
    const studio::Image want = Load("default.png");
    EXPECT_EQ(Load("fast.png").pixels, want.pixels);
    EXPECT_EQ(Load("small.png").pixels, want.pixels);
    // Equal pixels alone would also pass if the option were ignored; the sizes show that it
    // reaches each writer. For EXR only the two extremes are compared.
    EXPECT_GT(Read(dir + "/fast.png").size(), Read(dir + "/default.png").size());
    EXPECT_GT(Read(dir + "/fast.exr").size(), Read(dir + "/small.exr").size());
    studio::Image a, b;
    std::string error;
    // Load reads PNG only, so the EXR files go through ReadPlate.
    ASSERT_TRUE(studio::ReadPlate(dir + "/fast.exr", a, error)) << error;
    ASSERT_TRUE(studio::ReadPlate(dir + "/small.exr", b, error)) << error;
    EXPECT_EQ(a.pixels, b.pixels);

    // Without output every frame is still rendered, and a failing one still says so.
    ProgramRun run = Render(scene + "--frames 0-2 --no-output --out n_####.png");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(Exists("n_0000.png"));
    run = Render(scene + "--camera Nobody --no-output --out n.png");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Camera not found"), std::string::npos) << run.err;
}

TEST_F(RenderProgramTest, ModuleReportsGoToStandardErrorWithExitOne) {
    Write("ortho.gltf", OrbitScene(0.1f, "orthographic"));
    struct Case {
        const char* args;
        const char* message;
    };
    // All cases share one folder and one output name, so a file left by one case would fail the
    // later ones as well.
    const Case cases[] = {
        {"--scene orbit.gltf --camera Nobody --out x.png", "Lumenfall Error: Camera not found"},
        {"--scene orbit.gltf --set useFile=1 --set fileName=absent.stb --out x.png",
         "Lumenfall Error: Can't locate star database file"},
        {"--scene ortho.gltf --out x.png", "Lumenfall Error: Not a perspective view"},
    };
    for (const Case& c : cases) {
        ProgramRun run = Render(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
        EXPECT_FALSE(Exists("x.png")) << c.args;
    }
}

TEST_F(RenderProgramTest, BadInputIsNamedWithExitTwo) {
    Write("broken.gltf", "{ not json");
    struct Case {
        const char* args;
        const char* mentions;
    };
    // The cases after the first two pass no --scene, since a render works without one; the bad
    // option is then the only thing left to complain about. A run of frames needs #### in its
    // name, or every frame would go to the same file.
    const Case cases[] = {
        {"--scene missing.gltf --out x.png", "missing.gltf"},
        {"--scene broken.gltf --out x.png", "broken.gltf"},
        {"--frames 5-2 --out x.png", "--frames"},
        {"--frames 0-3 --out x.png", "####"},
        {"--size 0x10 --out x.png", "--size"},
        {"--size 20000x10 --out x.png", "--size"},
        {"--fps 0 --out x.png", "--fps"},
        {"--fields both --out x.png", "--fields"},
        {"--set bogus=1 --out x.png", "bogus"},
        {"--settings missing.tvs --out x.png", "missing.tvs"},
        {"--plate missing.png --out x.png", "missing.png"},
        {"--out x.txt", "x.txt"},
        {"--jobs 0 --out x.png", "--jobs"},
        {"--compression best --out x.png", "--compression best"},
    };
    for (const Case& c : cases) {
        ProgramRun run = Render(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args << ": " << run.err;
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << c.args << ": " << run.err;
        EXPECT_FALSE(Exists("x.png")) << c.args;
        EXPECT_FALSE(Exists("x.txt")) << c.args;
    }
}

}  // namespace

namespace {

// Ctrl-C: the module's next abort query stops the frame, no further frame is done, exit 130.
TEST_F(RenderProgramTest, InterruptStopsAtTheNextAbortQuery) {
    // Started by hand because the test needs the process id to signal it while it is still
    // running.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child leaves through _exit, so it neither runs the test program's exit handlers nor
        // flushes its copied buffers. 99 and 98 tell a failed chdir from a failed exec.
        if (chdir(dir.c_str()) != 0) _exit(99);
        FILE* err = std::freopen((dir + "/.err").c_str(), "w", stderr);
        (void)err;
        // Sixty-one frames with 50 subdivisions each keep the program busy long enough for the
        // signal to arrive before the last one.
        execl(TERVANE_PROGRAM, "tervane", "render", "--frames", "0-60", "--out", "i_####.png", "--size", "640x480",
              "--set", "subframeOn=1", "--set", "subdivisions=50", static_cast<char*>(nullptr));
        _exit(98);
    }
    // Waits at most 600 * 50 ms = 30 s. Once the first frame is there, the signal falls in the
    // middle of the render and not in the start-up.
    for (int i = 0; i < 600 && !Exists("i_0000.png"); ++i) usleep(50000);
    ASSERT_TRUE(Exists("i_0000.png")) << Read(dir + "/.err");
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The program has to catch the signal and exit by itself; a process killed by SIGINT would
    // fail here. 130 is the usual 128 + 2.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130) << Read(dir + "/.err");
    EXPECT_FALSE(Exists("i_0060.png"));
    int written = 0;
    // A name ending in .png.tmp has the extension .tmp and is not counted.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) written += entry.path().extension() == ".png";
    EXPECT_LT(written, 61);
    EXPECT_FALSE(Exists("i_0000.png.tmp"));
}

TEST_F(RenderProgramTest, CameraTicksAreTheTimesTheModuleAsksFor) {
    struct Case {
        const char* args;
        const char* line;
    };
    // Time runs at 4800 ticks a second, so 30 frames a second give 160 ticks a frame and 24 give
    // 200. In the fields case the views are at 400 and, half a frame later, 500, each paired with
    // one 100 ticks earlier; the 400 they share is listed once.
    const Case cases[] = {
        {"--frames 30", R"({"frame": 30, "time": 4800, "ticksPerFrame": 160, "cameraTicks": [4640, 4800]})"},
        {"--frames 0", R"({"frame": 0, "time": 0, "ticksPerFrame": 160, "cameraTicks": [-160, 0]})"},
        // Sub-frames at 0, 53 and 106, each with its streak's view 160 ticks earlier.
        {"--frames 0 --set subframeOn=1 --set duration=1 --set subdivisions=3",
         R"({"frame": 0, "time": 0, "ticksPerFrame": 160, "cameraTicks": [-160, -107, -54, 0, 53, 106]})"},
        // 4800 / 29.97 = 160.16 ticks a frame, kept whole: frame 1000 is at 160000, not 160160.
        {"--frames 1000 --fps 29.97002997",
         R"({"frame": 1000, "time": 160000, "ticksPerFrame": 160, "cameraTicks": [159840, 160000]})"},
        {"--frames 2 --fps 24 --fields odd-first",
         R"({"frame": 2, "time": 400, "ticksPerFrame": 200, "cameraTicks": [300, 400, 500]})"},
    };
    for (const Case& c : cases) {
        // The plate does not exist and would end a normal render with exit code 2, so success
        // shows that this mode never opens it.
        ProgramRun run =
            Render(std::string("--scene orbit.gltf --camera-ticks --out x.png --plate absent.png ") + c.args);
        ASSERT_EQ(run.exitCode, 0) << c.args << ": " << run.err;
        EXPECT_EQ(run.out, std::string(c.line) + "\n") << c.args;
        EXPECT_FALSE(Exists("x.png")) << c.args;
    }
    ProgramRun range = Render("--scene orbit.gltf --camera-ticks --frames 4-6");
    ASSERT_EQ(range.exitCode, 0) << range.err;
    EXPECT_EQ(std::count(range.out.begin(), range.out.end(), '\n'), 3) << range.out;
    ProgramRun missing = Render("--scene orbit.gltf --camera-ticks --camera Nobody");
    EXPECT_EQ(missing.exitCode, 1);
    // On failure standard output stays empty, so whoever reads the ticks gets no partial answer.
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("Camera not found"), std::string::npos) << missing.err;
}

}  // namespace
