// SPDX-License-Identifier: MIT
// What the program says as a careful user meets it: every warning and error of the settings,
// catalogue, render and setup commands, with its exit code, on small files made here. The
// cases run in order in one folder, so a later case may read what an earlier one wrote.
#include <ImfHeader.h>
#include <ImfRgbaFile.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "run_program.h"

namespace {

// A scene of one perspective camera node; perspective is the camera's glTF object body.
std::string CameraScene(const std::string& nodeName, const std::string& perspective) {
    return R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}],
  "nodes": [{"name": ")" +
           nodeName + R"(", "camera": 0}],
  "cameras": [{"type": "perspective", "perspective": {)" +
           perspective + "}}]}";
}

struct Case {
    std::string args;
    int exitCode;
    std::vector<std::string> err;  // each must be in standard error
    std::vector<std::string> out;  // each must be in standard output
    std::string once = {};         // must be in standard error exactly once
    std::string absent = {};       // a file that must not exist afterwards
};

class MessagesTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // setup's checks come before it looks for a display; without one nothing can open.
        unsetenv("DISPLAY");
        const std::string yfov = R"("yfov": 0.7, "znear": 0.1)";
        Write("cam.gltf", CameraScene("Camera", yfov));
        Write("wide.gltf", CameraScene("Wide", yfov + R"(, "aspectRatio": 1.7778)"));
        Write("thin.gltf", CameraScene("Thin", yfov + R"(, "aspectRatio": 0.0001)"));
        Write("long.gltf", CameraScene(std::string(300, 'L'), yfov));
        Write("hostile.gltf", CameraScene(R"(\u001b]0;owned\u0007\u001b[2J)", yfov));
        Write("nocam.gltf", R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}], "nodes": [{"name": "n"}]})");
        Write("badutf.gltf", "{\"asset\": \xe1\x1b[2J\x07}");
        Write("bad.stb", std::string("\x01\x00\x00\x00\x00", 5));
        Write("bad.cat", "\x1b[2J 12 3\n");
        std::filesystem::create_directory(dir + "/maps");
        // Two values outside what the host's 16-bit frames hold.
        std::vector<Imf::Rgba> pixels{Imf::Rgba(60000.0f, -5.0f, 0.5f, 1.0f), Imf::Rgba(0.0f, 0.0f, 0.0f, 1.0f)};
        Imf::RgbaOutputFile file((dir + "/hot.exr").c_str(), 2, 1, Imf::WRITE_RGBA);
        file.setFrameBuffer(pixels.data(), 1, 2);
        file.writePixels(1);
    }
};

TEST_F(MessagesTest, EachMessageSaysWhatAndWhereWithItsExitCode) {
    ASSERT_EQ(Run("settings new esc.tvs").exitCode, 0);
    std::string block = Read(dir + "/esc.tvs");
    block.replace(4, 5, "\x1b[2J\0", 5);
    Write("esc.tvs", block);
    ASSERT_EQ(Run("render --set count=100 --out full.png").exitCode, 0);
    Write("cut.png", Read(dir + "/full.png").substr(0, 200));

    const Case cases[] = {
        // Decimal numbers: a leading zero is a digit; 0x only for colours.
        {"settings new d.tvs --set seed=012345 --set count=08 --set subdivisions=010", 0, {}, {}},
        {"settings show d.tvs", 0, {}, {"seed = 12345\n", "count = 8\n", "subdivisions = 10\n"}},
        {"settings new x.tvs --set seed=0x10",
         2,
         {"--set seed: '0x10' is not a decimal 32-bit integer"},
         {},
         {},
         "x.tvs"},
        {"settings new c.tvs --set 'colours[0]=0x000000FF' --set 'colours[1]=255'", 0, {}, {}},
        {"settings show c.tvs", 0, {}, {"colours[0] = 0x000000FF\n", "colours[1] = 0x000000FF\n"}},
        {"catalogue make --seed 1 --count 010 ten.stb", 0, {}, {}},
        {"catalogue show ten.stb", 0, {}, {"count: 10\n"}},
        // Values the setup dialog never stores: written, with a warning naming field, value and range.
        {"settings new w.tvs --set useFile=2 --set ditherPercent=150 --set duration=-1 --set 'colours[2]=0x01000000'",
         0,
         {"tervane settings new: warning: useFile = 2 lies outside the setup dialog's range, 0 to 1\n",
          "warning: ditherPercent = 150 lies outside the setup dialog's range, 0 to 100\n",
          "warning: duration = -1 lies outside the setup dialog's range, 0 to 10\n",
          "warning: colours[2] = 0x01000000 lies outside the setup dialog's range, 0x00000000 to 0x00FFFFFF\n"},
         {}},
        {"settings show w.tvs", 0, {"tervane settings show: warning: useFile = 2 lies outside"}, {"useFile = 2\n"}},
        {"render --settings w.tvs --set subdivisions=1000 --no-output",
         0,
         {"tervane render: warning: useFile = 2 lies outside",
          "tervane render: warning: subdivisions = 1000 lies outside the setup dialog's range, 2 to 50\n"},
         {}},
        // What `show` would refuse is not written.
        {"settings new v.tvs --set version=199",
         2,
         {"--set version=199: a block is read only with version 200"},
         {},
         {},
         "v.tvs"},
        {"settings new f.tvs --set starSize=1e-50",
         2,
         {"--set starSize: 1e-50 is too close to 0 for a 32-bit float"},
         {},
         {},
         "f.tvs"},
        {"settings new f.tvs --set starSize=1e39",
         2,
         {"--set starSize: 1e39 is larger than a 32-bit float holds"},
         {},
         {},
         "f.tvs"},
        {"settings new f.tvs --set starSize=1e-40", 2, {"--set starSize: 1e-40 is too close to 0"}, {}, {}, "f.tvs"},
        // The largest float, as `show` prints it, is taken back.
        {"settings new m.tvs --set starSize=3.4028235e+38",
         0,
         {"warning: starSize = 3.4028235e+38 lies outside the setup dialog's range, 0.001 to 3"},
         {}},
        // The module's text as it is, the host's detail on the next line, a repeat counted.
        {"render --scene cam.gltf --camera Nope --frames 0-3 --no-output",
         1,
         {"Lumenfall Error: Camera not found\ntervane render: the camera asked for is \"Nope\"; the scene's "
          "cameras: \"Camera\"\n",
          "tervane render: \"Lumenfall Error: Camera not found\" came again for 3 more frames (4 in all)\n"},
         {},
         "Camera not found"},
        {"render --scene cam.gltf --set useFile=1 --set fileName=nope.stb --map-path maps --no-output",
         1,
         {"Lumenfall Error: Can't locate star database file\ntervane render: the star database file \"nope.stb\" is "
          "in none of: the current folder, \"maps/\""},
         {}},
        {"render --scene cam.gltf --set useFile=1 --set fileName=bad.stb --no-output",
         1,
         {"Lumenfall Error: Error in star database file\ntervane render: \"bad.stb\": 5 bytes with a count of 1; a "
          "star database file is 4 + 17 x count bytes"},
         {}},
        // Misleading texts put right.
        {"render --frames 2147483646 --no-output",
         2,
         {"frame 2147483646 at 160 ticks a frame lies outside the 32-bit"},
         {}},
        {"render --scene long.gltf --no-output",
         2,
         {"the scene's first camera, \"" + std::string(160, 'L') + "... (140 more bytes)\", has a name of 300 bytes"},
         {}},
        // A library's reason, with the file's name.
        {"render --plate cut.png --no-output", 2, {"tervane render: cut.png: the file ends before its image does"}, {}},
        // Outputs keep what was asked for or say they cannot.
        {"render --depth 8 --out x.exr", 2, {"--depth 8: OpenEXR frames are half (16) or float (32)"}, {}, {}, "x.exr"},
        {"render --depth 32 --out x.png", 2, {"--depth 32: PNG frames are 8 or 16 bits a channel"}, {}, {}, "x.png"},
        {"render --channels rgbx --out x.png", 2, {"--channels rgbx: expected rgb or rgba"}, {}, {}, "x.png"},
        {"render --plate-alpha linear --out x.png",
         2,
         {"--plate-alpha linear: expected straight, premultiplied or straight-srgb"},
         {},
         {},
         "x.png"},
        {"render --plate hot.exr --out hot.png",
         0,
         {"tervane render: warning: hot.exr: 2 channel values lie outside 0 to 1.00390625, the range of the host's "
          "16-bit frames, and were clipped (lowest -5, highest 60000)"},
         {}},
        // Cameras whose aspect ratio is not the frame's: which field of view is kept.
        {"render --scene wide.gltf --no-output",
         0,
         {"warning: camera \"Wide\": its aspectRatio 1.778 differs from the frame's 1.333 by 33 %; the horizontal "
          "field of view, 65.96 degrees, is kept, so the vertical one is 51.91 degrees, not the file's yfov of 40.11"},
         {}},
        {"render --scene thin.gltf --no-output", 0, {"camera \"Thin\": its aspectRatio 0.0001 differs"}, {}},
        {"render --scene cam.gltf --no-output", 0, {"looking through camera \"Camera\"\n"}, {}},
        // Texts from files reach the terminal escaped.
        {"render --scene hostile.gltf --no-output", 0, {"looking through camera \"\\x1b]0;owned\\x07\\x1b[2J\""}, {}},
        {"render --scene badutf.gltf --no-output", 2, {"badutf.gltf: "}, {}},
        {"catalogue import --format bsc bad.cat out.stb", 2, {"bad.cat:1: ", "\\x1b[2J"}, {}, {}, "out.stb"},
        {"settings show esc.tvs", 0, {}, {"cameraName = \"\\x1b[2J\"\n"}},
        // The frame rate is checked in one place for render and setup alike, at its two ends.
        {"render --fps 0.0001 --no-output",
         2,
         {"tervane render: --fps 0.0001: expected a frame rate from 1/60 to 4800 frames a second"},
         {}},
        {"setup --settings s.tvs --fps 4801",
         2,
         {"tervane setup: --fps 4801: expected a frame rate from 1/60 to 4800 frames a second"},
         {},
         {},
         "s.tvs"},
        {"setup --settings s.tvs --fps 4800 --frames 0-5 --scene nocam.gltf",
         2,
         {"nocam.gltf: the scene has no camera"},
         {},
         {},
         "s.tvs"},
        // The dry run of the ticks checks --size as the render does, though it draws on one pixel.
        {"render --camera-ticks --size 0x5", 2, {"tervane render: --size 0x5: expected WxH, each side 1 to 16384"}, {}},
        // setup checks before it opens.
        {"setup --settings nodir/s.tvs", 2, {"tervane setup: nodir/s.tvs: the folder nodir does not exist"}, {}},
        {"setup --settings s.tvs --scene nocam.gltf", 2, {"nocam.gltf: the scene has no camera"}, {}, {}, "s.tvs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ProgramRun run = Run(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        for (const std::string& text : c.err) EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
        for (const std::string& text : c.out) EXPECT_NE(run.out.find(text), std::string::npos) << run.out;
        if (!c.once.empty()) {
            const size_t at = run.err.find(c.once);
            EXPECT_NE(at, std::string::npos) << run.err;
            EXPECT_EQ(run.err.find(c.once, at + 1), run.err.find(c.once + "\" came again")) << run.err;
        }
        if (!c.absent.empty()) {
            EXPECT_FALSE(Exists(c.absent));
        }
        // Nothing reaches the terminal that it could take as a command.
        for (const std::string* text : {&run.out, &run.err})
            for (unsigned char ch : *text) ASSERT_TRUE(ch == '\n' || (ch >= 0x20 && ch != 0x7F)) << int(ch);
    }
}

TEST_F(MessagesTest, RenderedFramesKeepThePixelAspectAskedFor) {
    const ProgramRun run = Run("render --scene cam.gltf --pixel-aspect 2 --set count=100 --out pa.exr");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Imf::RgbaInputFile((dir + "/pa.exr").c_str()).header().pixelAspectRatio(), 2.0f);
}

}  // namespace
