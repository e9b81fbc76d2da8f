// SPDX-License-Identifier: MIT
// --skip-existing over folders of frames made by other inputs: every frame carries what made
// it, and a resume renders again exactly the frames whose inputs changed (or that came from
// elsewhere), says how many, and leaves the rest alone.
#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "studio/image/image_io.h"
#include "studio/render/frame_names.h"

namespace {

// Renders small folders of frames, changes one input, resumes, and compares both the program's
// summary and the bytes of the files with what should have been redone. The tie between the two
// runs is the fingerprint text stored in each frame, which FingerprintOf reads back. Plate and
// Append alter inputs in place, under unchanged names, so only a look at their content can reveal
// the change. The first test pins down what the fingerprint holds, the second how a resume acts on
// it.
class ResumeTest : public ProgramTest {
protected:
    // The fingerprint a frame file carries; empty when it carries none or cannot be read.
    std::string FingerprintOf(const std::string& name) {
        studio::Image image;
        std::string error;
        // ReadPlate is used because the frames may be PNG or EXR.
        if (!studio::ReadPlate(dir + "/" + name, image, error)) return {};
        const std::string* found = studio::FindText(image.texts, "tervane.fingerprint");
        return found ? *found : std::string();
    }
    void Append(const std::string& name, const std::string& bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary | std::ios::app) << bytes;
    }
    void Plate(const std::string& name, std::uint16_t level) {
        studio::Image plate(64, 48);
        // One even grey at half alpha; a different level is enough to make a different plate.
        for (studio::Rgba16& p : plate.pixels) p = {level, level, level, 0x8000};
        std::string error;
        ASSERT_TRUE(studio::WritePng(dir + "/" + name, plate, 16, error)) << error;
    }
};

TEST_F(ResumeTest, FramesCarryWhatMadeThem) {
    for (const char* out : {"f_####.png", "f_####.exr"}) {
        ProgramRun r = Run(std::string("render --size 64x48 --frames 3-4 --set count=200 --quiet --out ") + out);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string name = studio::ExpandFramePattern(out, 4);
        const std::string fingerprint = FingerprintOf(name);
        // rfind with position 0 tests for a prefix, so the order of these first entries is fixed
        // as well as their values.
        EXPECT_EQ(fingerprint.rfind("tervane frame 1; frame=4; plate=none; size=64x48;", 0), 0u) << fingerprint;
        for (const char* part : {"settings=crc32:", "scene=embedded", "stars=random", "module=0x", "program=tervane "})
            EXPECT_NE(fingerprint.find(part), std::string::npos) << part << " in " << fingerprint;
        EXPECT_NE(FingerprintOf(studio::ExpandFramePattern(out, 3)), fingerprint) << "the frame number is in it";

        // A frame as the plate of another: the new frame carries its own fingerprint, once.
        ProgramRun again = Run("render --size 64x48 --frames 4 --quiet --plate " + name + " --out again.png");
        ASSERT_EQ(again.exitCode, 0) << again.err;
        studio::Image image;
        std::string error;
        ASSERT_TRUE(studio::ReadPlate(dir + "/again.png", image, error)) << error;
        // Counted by hand, because a lookup by key would not show a second entry taken over from
        // the plate.
        EXPECT_EQ(std::count_if(image.texts.begin(), image.texts.end(),
                                [](const studio::ImageText& t) { return t.key == "tervane.fingerprint"; }),
                  1);
        EXPECT_NE(FingerprintOf("again.png").find("; plate=crc32:"), std::string::npos) << FingerprintOf("again.png");
    }
}

TEST_F(ResumeTest, SkipExistingRendersAgainExactlyTheFramesMadeOtherwise) {
    // Works on a copy, since one of the cases appends to the scene.
    Write("scene.gltf", Read(TERVANE_SOURCE_DIR "/data/orion.gltf"));
    ASSERT_EQ(Run("catalogue make --seed 1 --count 300 sky.stb").exitCode, 0);
    for (int f = 0; f < 4; ++f) Plate(studio::ExpandFramePattern("p_####.png", f), 0x1000);

    const std::string base = "render --size 64x48 --frames 0-3 --set count=300 --camera Orion --scene scene.gltf ";
    struct Case {
        const char* name;
        std::string first;     // options of the render that made the folder
        std::string change;    // what changes between: "seed", "plate", "scene", "stars", "foreign"
        std::string second;    // options the resume adds, after --skip-existing
        int skipped, written;  // of the resume's 4 frames
    };
    // The numbers follow from which frames an input touches: settings, scene and star database are
    // shared by all four, while a plate belongs to one frame, so changing p_0002.png redoes frame
    // 2 alone and skips 3.
    const Case cases[] = {
        {"the same command", "", "", "", 4, 0},
        {"the same command in workers", "", "", "--jobs 2", 4, 0},
        {"other settings", "", "seed", "", 0, 4},
        {"other settings, in workers", "", "seed", "--jobs 2", 0, 4},
        {"other settings, any complete frame kept", "", "seed", "=any", 4, 0},
        {"another pixel aspect", "", "", "--pixel-aspect 2", 0, 4},
        {"another depth", "", "", "--depth 8", 0, 4},
        {"one plate changed", "--plate p_####.png", "plate", "", 3, 1},
        {"the scene file changed", "", "scene", "", 0, 4},
        {"the star database changed", "--set useFile=1 --set fileName=sky.stb", "stars", "", 0, 4},
        {"frames from elsewhere", "", "foreign", "", 0, 4},
        {"frames from elsewhere, any complete frame kept", "", "foreign", "=any", 4, 0},
    };
    // Changed plates, scene and database stay changed for later cases. That does no harm, because
    // every case first renders its folder afresh from the inputs as they are then.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = std::string(" --out ") + "c/f_####.png";
        std::filesystem::remove_all(dir + "/c");
        std::filesystem::create_directories(dir + "/c");
        ProgramRun made = Run(base + c.first + out + " --quiet");
        ASSERT_EQ(made.exitCode, 0) << made.err;
        std::vector<std::string> before;
        // Whole file contents, so that a rewrite with the same pixels but another fingerprint
        // still counts as a change.
        for (int f = 0; f < 4; ++f) before.push_back(Read(dir + "/" + studio::ExpandFramePattern("c/f_####.png", f)));

        std::string second = c.second;
        if (c.change == "seed") second += " --set seed=77";
        if (c.change == "plate") Plate("p_0002.png", 0x2000);
        // A trailing newline leaves the JSON meaning the same. All four frames are still redone,
        // so it is the file's bytes that count and not the scene they describe.
        if (c.change == "scene") Append("scene.gltf", "\n");
        if (c.change == "stars") {
            ASSERT_EQ(Run("catalogue make --seed 2 --count 300 sky.stb").exitCode, 0);
        }
        // Strips the texts and writes the frames back: complete images that say nothing of their
        // origin. The kept copy is replaced too, or the =any case would see four changed files
        // where the resume touched none.
        if (c.change == "foreign")
            for (int f = 0; f < 4; ++f) {
                studio::Image image;
                std::string error;
                const std::string name = dir + "/" + studio::ExpandFramePattern("c/f_####.png", f);
                ASSERT_TRUE(studio::ReadPlate(name, image, error)) << error;
                image.texts.clear();
                ASSERT_TRUE(studio::WritePng(name, image, 16, error)) << error;
                before[size_t(f)] = Read(name);
            }
        // "=any" has to be joined to the option without a space. With the seed change, "=any --set
        // seed=77" becomes "--skip-existing=any --set seed=77".
        const std::string skip =
            second.rfind("=any", 0) == 0 ? "--skip-existing=any" + second.substr(4) : "--skip-existing " + second;
        ProgramRun resumed = Run(base + c.first + out + " " + skip);
        EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
        EXPECT_NE(resumed.err.find(fmt::format("{} written, 0 failed, {} skipped of 4 frames", c.written, c.skipped)),
                  std::string::npos)
            << resumed.err;
        const bool told = resumed.err.find(" there complete but made otherwise") != std::string::npos;
        // Checked both ways: the notice must also be absent when nothing was redone.
        EXPECT_EQ(told, c.written > 0) << resumed.err;
        if (c.written > 0) {
            EXPECT_NE(resumed.err.find(fmt::format("{} frame{} {} there complete but made otherwise", c.written,
                                                   c.written == 1 ? "" : "s", c.written == 1 ? "was" : "were")),
                      std::string::npos)
                << resumed.err;
        }
        // The summary could be wrong about the disk, so the files are compared too; skipped frames
        // must be identical byte for byte.
        int changed = 0;
        for (int f = 0; f < 4; ++f)
            changed += Read(dir + "/" + studio::ExpandFramePattern("c/f_####.png", f)) != before[size_t(f)];
        EXPECT_EQ(changed, c.written) << "files rewritten";

        // Once resumed, the same resume has nothing left to do.
        ProgramRun again = Run(base + c.first + out + " " + skip);
        EXPECT_NE(again.err.find("0 written, 0 failed, 4 skipped of 4 frames"), std::string::npos) << again.err;
    }
}

}  // namespace
