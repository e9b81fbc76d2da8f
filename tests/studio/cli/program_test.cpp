// SPDX-License-Identifier: MIT
// tervane info and tervane settings, run as a user runs them.
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "run_program.h"
#include "studio/module/settings_block.h"

namespace {

using InfoTest = ProgramTest;

// Each expected line is looked for on its own, so neither their order nor extra output matters.
// The exit code is asserted first because the text of a failed run would tell nothing.
TEST_F(InfoTest, PrintsWhatTheLoadedModuleSays) {
    ProgramRun run = Run("info");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* line : {"description: Stars image filter\n", "classes: 1\n",
                             "class name: Stars with real Motion Blur\n", "category: Image Filter\n",
                             "class id: 0x083F1A8D 0x74AF6094\n", "super-class id: 0xE00\n", "version: 0x07D00500\n",
                             "filter description: Lumenfall Blur\n", "filter version: 200\n", "filter capability: 6\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << "missing: " << line << "in\n" << run.out;
}

// One name is a file that exists but holds plain text, the other is not there at all. Both must
// end with exit code 2, the module's name on standard error and nothing on standard output.
TEST_F(InfoTest, UnloadableModuleIsAClearError) {
    Write("fake.flt", "not a library");
    for (const char* module : {"fake.flt", "missing.flt"}) {
        ProgramRun run = Run(std::string("info --module ./") + module);
        EXPECT_EQ(run.exitCode, 2) << module;
        EXPECT_NE(run.err.find(module), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

using SettingsProgramTest = ProgramTest;

TEST_F(SettingsProgramTest, NewThenShowRoundTripsEveryField) {
    // Wherever DefaultsComeFromTheModule lists a default, the value set here differs from it, such
    // as 250 against 255 for brightest, so a dropped --set cannot pass unnoticed.
    ProgramRun made = Run(
        "settings new s.tvs --set cameraName='Main Cam' --set dimmest=3 --set brightest=250 --set logScale=1 "
        "--set starSize=0.75 --set blurOn=0 --set blurAmount=50 --set blurDimming=10 --set useFile=1 --set seed=99 "
        "--set count=1234 --set fileName=sky.stb --set foreground=1 --set reserved=-7 --set 'colours[0]=0x00112233' "
        "--set 'colours[1]=0x00445566' --set 'colours[2]=0x00778899' --set 'colours[3]=0x00AABBCC' --set subframeOn=1 "
        "--set duration=2.5 --set subdivisions=20 --set ditherPercent=30");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // Two 256-byte texts and 21 values of 4 bytes, the version and the four colours among them:
    // 512 + 84 = 596.
    EXPECT_EQ(std::filesystem::file_size(dir + "/s.tvs"), 596u);
    ProgramRun shown = Run("settings show s.tvs");
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    // The whole output is compared, so this also fixes the order of the fields and their format:
    // texts in quotes, colours as eight hex digits. The version comes first though no --set gave
    // it.
    const char* expected =
        "version = 200\ncameraName = \"Main Cam\"\ndimmest = 3\nbrightest = 250\nlogScale = 1\nstarSize = 0.75\n"
        "blurOn = 0\nblurAmount = 50\nblurDimming = 10\nuseFile = 1\nseed = 99\ncount = 1234\nfileName = \"sky.stb\"\n"
        "foreground = 1\nreserved = -7\ncolours[0] = 0x00112233\ncolours[1] = 0x00445566\ncolours[2] = 0x00778899\n"
        "colours[3] = 0x00AABBCC\nsubframeOn = 1\nduration = 2.5\nsubdivisions = 20\nditherPercent = 30\n";
    EXPECT_EQ(shown.out, expected);
}

TEST_F(SettingsProgramTest, DefaultsComeFromTheModule) {
    ASSERT_EQ(Run("settings new d.tvs").exitCode, 0);
    ProgramRun shown = Run("settings show d.tvs");
    // The newline that ends each pattern closes the value, so 1.5 cannot match 1.55.
    for (const char* line : {"cameraName = \"\"\n", "brightest = 255\n", "starSize = 1.5\n", "blurAmount = 75\n",
                             "seed = 12345\n", "count = 15000\n", "fileName = \"earth.stb\"\n",
                             "colours[2] = 0x00FFFFFF\n", "duration = 1.5\n", "subdivisions = 10\n"})
        EXPECT_NE(shown.out.find(line), std::string::npos) << line;
}

// Front ends build their panels from `fields --json`: it must name the fields as `show` does,
// in block order, and give the defaults that a new filter's block holds.
TEST_F(SettingsProgramTest, FieldsJsonAgreesWithShowAndTheModulesDefaults) {
    ProgramRun listed = Run("settings fields --json");
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const nlohmann::json table = nlohmann::json::parse(listed.out);
    ASSERT_EQ(Run("settings new d.tvs").exitCode, 0);
    ProgramRun shown = Run("settings show d.tvs");
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    // The lines of show and the fields of the table are walked in step, one line for each field.
    std::istringstream lines(shown.out);
    std::string line;
    size_t next = 0;
    EXPECT_EQ(table["size"], 596);
    EXPECT_EQ(table["version"], 200);
    for (const nlohmann::json& field : table["fields"]) {
        const std::string name = field["name"], type = field["type"];
        SCOPED_TRACE(name);
        ASSERT_TRUE(std::getline(lines, line)) << "show prints fewer fields";
        const size_t eq = line.find(" = ");
        ASSERT_NE(eq, std::string::npos) << line;
        EXPECT_EQ(line.substr(0, eq), name);
        // The separator is three characters long: in "seed = 12345" it starts at 4, so the value
        // starts at 7.
        const std::string value = line.substr(eq + 3);
        if (type == "text") {
            EXPECT_EQ("\"" + field["default"].get<std::string>() + "\"", value);
        } else if (type == "colour") {
            // Base 16 accepts the 0x prefix, so 0x00FFFFFF is compared as the number 16777215 that
            // the JSON holds.
            EXPECT_EQ(std::stoul(value, nullptr, 16), field["default"].get<uint32_t>());
        } else if (type == "float32") {
            // Compared without a tolerance: both texts must read back as the very same float.
            EXPECT_EQ(std::stof(value), field["default"].get<float>());
        } else {
            // Whatever is not text, colour or float32 must be int32, so a new type fails here
            // until it gets a branch of its own.
            EXPECT_EQ(type, "int32");
            EXPECT_EQ(std::stol(value), field["default"].get<int32_t>());
        }
        // next is the sum of the sizes so far, which leaves no room for padding: version at 0,
        // cameraName at 4, dimmest at 260.
        EXPECT_EQ(field["offset"], next) << "fields lie back to back";
        next += field["size"].get<size_t>();
        // Limits are optional, but a field with a minimum needs a maximum too: operator[] on a
        // const json requires the key to be there.
        if (field.contains("minimum")) {
            EXPECT_LE(field["minimum"].get<double>(), field["default"].get<double>());
            EXPECT_GE(field["maximum"].get<double>(), field["default"].get<double>());
        }
        EXPECT_NE(field["control"], "") << "every field names its control";
    }
    EXPECT_EQ(next, 596u);
    // With the getline in the loop this makes the match one to one: neither side may have a field
    // more.
    EXPECT_FALSE(std::getline(lines, line)) << "show prints a field the table lacks: " << line;
}

TEST_F(SettingsProgramTest, BadInputIsRefusedAndNothingWritten) {
    struct Case {
        const char* args;
        const char* mentions;
    };
    // Each case breaks another rule: an unknown name, a fraction for an integer, a number beyond
    // 32 bits, a word and a nan for a float, an index past 3, a negative colour, and a --set
    // without a value.
    const Case cases[] = {
        {"settings new x.tvs --set nosuch=1", "nosuch"},
        {"settings new x.tvs --set seed=12.5", "seed"},
        {"settings new x.tvs --set seed=99999999999", "seed"},
        {"settings new x.tvs --set starSize=fast", "starSize"},
        {"settings new x.tvs --set starSize=nan", "starSize"},
        {"settings new x.tvs --set 'colours[4]=0'", "colours[4]"},
        {"settings new x.tvs --set 'colours[1]=-1'", "colours[1]"},
        {"settings new x.tvs --set seed", "seed"},
    };
    for (const Case& c : cases) {
        ProgramRun run = Run(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args;
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << c.args << ": " << run.err;
        // The cases share one file name, so a file left by one of them would fail the later ones
        // as well.
        EXPECT_FALSE(Exists("x.tvs")) << c.args;
    }
    // 256 characters would fill the field and leave no room for the terminator; 255 is the longest
    // text that fits.
    std::string long256(256, 'n');
    ProgramRun tooLong = Run("settings new x.tvs --set fileName=" + long256);
    EXPECT_EQ(tooLong.exitCode, 2);
    EXPECT_FALSE(Exists("x.tvs"));
}

TEST_F(SettingsProgramTest, ShowRefusesBlocksOfAnotherSizeOrVersion) {
    ASSERT_EQ(Run("settings new good.tvs").exitCode, 0);
    std::string good = Read(dir + "/good.tvs");
    // One byte too few and, below, one too many: the size must be exactly 596.
    Write("short.tvs", good.substr(0, 595));
    Write("long.tvs", good + "x");
    std::string v201 = good;
    // The version is stored low byte first at the start of the block, so changing byte 0 turns 200
    // into 201. The size stays right, and only the version can be the reason to refuse.
    v201[0] = static_cast<char>(201);
    Write("v201.tvs", v201);
    for (const char* name : {"short.tvs", "long.tvs", "v201.tvs", "missing.tvs"}) {
        ProgramRun run = Run(std::string("settings show ") + name);
        EXPECT_EQ(run.exitCode, 2) << name;
        EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << name;
    }
}

// A stored block whose names lack terminators shows 255 characters of each.
TEST_F(SettingsProgramTest, UnterminatedTextsShowTheirFirst255Characters) {
    ASSERT_EQ(Run("settings new t.tvs").exitCode, 0);
    std::string block = Read(dir + "/t.tvs");
    // cameraName lies behind the 4-byte version. Overwriting all its 256 bytes removes the
    // terminator but keeps the block's length, so show still accepts it.
    block.replace(4, 256, std::string(256, 'c'));
    Write("t.tvs", block);
    ProgramRun run = Run("settings show t.tvs");
    ASSERT_EQ(run.exitCode, 0);
    // The quote straight after 255 letters proves that the last byte is not shown and that reading
    // does not run on into dimmest.
    EXPECT_NE(run.out.find("cameraName = \"" + std::string(255, 'c') + "\"\n"), std::string::npos);
}

}  // namespace
