// SPDX-License-Identifier: MIT
// tervane render given inputs that are damaged or too big: a module cut short, a module named
// by a bare name, a scene whose embedded buffers pass the scene limit, damaged plates. Each
// is bad input: exit 2, a message that names the file and what is wrong with it, and nothing
// written; a rerun with the input mended and --skip-existing then renders every frame, to
// the same bytes as a render that never met the fault.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;

const std::string fixtures = TERVANE_SOURCE_DIR "/tests/fixtures/plates/";
const std::string goodPlate = TERVANE_SOURCE_DIR "/fuzz/corpus/plate/exr-scanline-rgba-zip.exr";
const std::string frames = " --frames 0-1 --set count=2000 --out f_####.png";

std::string ModulePath() { return fs::path(TERVANE_PROGRAM).parent_path() / "Tervane.flt"; }

class InputFaultTest : public ProgramTest {
public:
    using ProgramTest::Write;

protected:
    // What a run left in the folder: frames and temporary files alike, the inputs aside.
    std::vector<std::string> Outputs() {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("f_", 0) == 0 || name.find(".tmp") != std::string::npos) found.push_back(name);
        }
        return found;
    }
};

TEST_F(InputFaultTest, DamagedInputsAreBadInputWithNothingWritten) {
    const struct {
        const char* name;
        std::function<void(InputFaultTest&)> prepare;
        std::string args;    // the faulty run, before `frames`
        std::string mended;  // the same run with the input put right
        std::vector<std::string> says;
    } cases[] = {
        {"module cut short",
         [](InputFaultTest& t) { t.Write("t.flt", Read(ModulePath()).substr(0, 5000)); },
         "--module ./t.flt",
         "--module " + ModulePath(),
         {"'./t.flt'", "cut short"}},
        {"module by a bare name the folder does not hold",
         [](InputFaultTest&) {},
         "--module libz.so.1",
         "",
         {"'libz.so.1'", "No such file"}},
        {"tiled OpenEXR whose first tile stores 1 byte",
         [](InputFaultTest&) {},
         "--plate " + fixtures + "tiled-rgba-none-first_chunk_stores_1_byte.exr",
         "--plate " + goodPlate,
         {"tiled-rgba-none-first_chunk_stores_1_byte.exr: a damaged OpenEXR file: chunk 0", "stores 1 bytes"}},
        {"ZIP OpenEXR with its data window widened to the left",
         [](InputFaultTest&) {},
         "--plate " + fixtures + "scanline-rgba-zip-data_window_min_x_lowered.exr",
         "--plate " + goodPlate,
         {"scanline-rgba-zip-data_window_min_x_lowered.exr: a damaged OpenEXR file"}},
        {"DWAB OpenEXR with its data window widened",
         [](InputFaultTest&) {},
         "--plate " + fixtures + "scanline-rgba-dwab-data_window_wider.exr",
         "--plate " + goodPlate,
         {"scanline-rgba-dwab-data_window_wider.exr: a damaged OpenEXR file", "DWA run-length part"}},
        {"ZIPS OpenEXR with a HALF channel said to be UINT",
         [](InputFaultTest&) {},
         "--plate " + fixtures + "scanline-rgba-zips-first_channel_HALF_to_UINT.exr",
         "--plate " + goodPlate,
         {"scanline-rgba-zips-first_channel_HALF_to_UINT.exr: a damaged OpenEXR file"}},
        {"PIZ OpenEXR whose first chunk stores 0 bytes",
         [](InputFaultTest&) {},
         "--plate " + fixtures + "scanline-rgba-piz-first_chunk_stores_0_bytes.exr",
         "--plate " + goodPlate,
         {"scanline-rgba-piz-first_chunk_stores_0_bytes.exr: a damaged OpenEXR file"}},
        {"PNG with a palette index past its palette",
         [](InputFaultTest&) {},
         "--plate " + fixtures + "palette_index_past_plte.png",
         "--plate " + goodPlate,
         {"palette_index_past_plte.png: pixel 1, 0 has palette index 5, the palette holds 2 colours"}},
        {"PNG with a tRNS chunk longer than its palette",
         [](InputFaultTest&) {},
         "--plate " + fixtures + "trns_longer_than_plte.png",
         "--plate " + goodPlate,
         {"trns_longer_than_plte.png: tRNS: invalid"}},
        {"PNG claiming 16384 x 16384 in 69 bytes",
         [](InputFaultTest&) {},
         "--plate " + fixtures + "claims_16384_square.png",
         "--plate " + goodPlate,
         {"claims_16384_square.png: the file ends before its image does: 16384 x 16384 pixels need",
          "more than the file's 69 bytes can hold"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : Outputs()) fs::remove(dir + "/" + name);
        c.prepare(*this);
        const ProgramRun failed = Run("render " + c.args + frames);
        EXPECT_EQ(failed.exitCode, 2) << failed.err;
        for (const std::string& text : c.says) EXPECT_NE(failed.err.find(text), std::string::npos) << failed.err;
        EXPECT_LT(failed.err.size(), 1000u) << failed.err;
        EXPECT_TRUE(Outputs().empty()) << Outputs().front();

        const ProgramRun resumed = Run("render " + c.mended + frames + " --skip-existing --quiet");
        ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
        const std::vector<std::string> written = {Read(dir + "/f_0000.png"), Read(dir + "/f_0001.png")};
        for (const std::string& name : Outputs()) fs::remove(dir + "/" + name);
        ASSERT_EQ(Run("render " + c.mended + frames + " --quiet").exitCode, 0);
        EXPECT_EQ(written[0], Read(dir + "/f_0000.png"));
        EXPECT_EQ(written[1], Read(dir + "/f_0001.png"));
        EXPECT_FALSE(written[0].empty());
    }
}

// The scene file alone is under the limit; with its buffer decoded it would be over it, and it
// is refused before the buffer is decoded. The error does not echo the URI.
TEST_F(InputFaultTest, EmbeddedBufferPastTheSceneLimitIsBadInput) {
    const std::size_t text = 160'000'000;
    {
        std::ofstream out(dir + "/big.gltf", std::ios::binary);
        out << R"({"asset": {"version": "2.0"}, "buffers": [{"byteLength": )" << text / 4 * 3
            << R"(, "uri": "data:application/octet-stream;base64,)";
        const std::string block(1 << 20, 'A');
        for (std::size_t left = text; left > 0; left -= std::min(left, block.size()))
            out.write(block.data(), std::streamsize(std::min(left, block.size())));
        out << R"("}]})";
    }
    const ProgramRun run = Run("render --scene big.gltf" + frames);
    fs::remove(dir + "/big.gltf");
    EXPECT_EQ(run.exitCode, 2) << run.err.substr(0, 2000);
    EXPECT_NE(run.err.find("big.gltf: buffer 0: its data: URI holds 120000000 bytes, which would take the scene past "
                           "the 256 MiB this host reads"),
              std::string::npos)
        << run.err.substr(0, 2000);
    EXPECT_LT(run.err.size(), 1000u);
    EXPECT_TRUE(Outputs().empty()) << Outputs().front();
}

TEST_F(InputFaultTest, BareModuleNameIsTheFileInTheFolder) {
    Write("my.flt", Read(ModulePath()));
    const ProgramRun run = Run("info --module my.flt");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("description: Stars image filter"), std::string::npos) << run.out;
}

}  // namespace
