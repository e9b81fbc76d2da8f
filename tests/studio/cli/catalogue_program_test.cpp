// SPDX-License-Identifier: MIT
// tervane catalogue make and show, against the module's own catalogue.
#include <cstring>

#include "catalogue/star_record.h"
#include "platform/loader.h"
#include "plugin/module.h"
#include "plugin/module_memory.h"
#include "plugin/stars_filter.h"
#include "run_program.h"
#include "studio/host/host.h"
#include "tests/support/attached_module.h"

namespace {

using CatalogueProgramTest = ProgramTest;

// The file the program writes holds the module's random sky, star for star.
TEST_F(CatalogueProgramTest, MadeFileHoldsTheFiltersRandomSky) {
    ProgramRun run = Run("catalogue make --seed 4321 --count 3000 sky.stb");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string bytes = Read(dir + "/sky.stb");
    // A file is a 4-byte count and 17 bytes a star, so 3000 stars take 51004 bytes. Stopping here
    // on any other size also keeps the reads in the loop below inside the string.
    ASSERT_EQ(bytes.size(), 4u + 17u * 3000u);

    HINSTANCE instance = tervane_test::AttachModule();

    ASSERT_NE(instance, nullptr);
    studio::TheHost().Reset();
    StarsFilter filter;
    // Seed and count must match the command line above, or the two skies differ.
    filter.settings.seed = 4321;
    filter.settings.count = 3000;
    ASSERT_EQ(filter.BuildCatalogue(), 1);
    for (int i = 0; i < 3000; ++i) {
        // Star 1 starts at byte 21. Only the first 16 of the 17 bytes are compared; the last one
        // is left unchecked.
        const char* record = bytes.data() + 4 + 17 * i;
        ASSERT_EQ(std::memcmp(record, &filter.stars[i], 16), 0) << "star " << i;
    }
    // The buffers are released while the module is still attached.
    filter.FreeStarBuffers();
    tervane_test::DetachModule(instance);
}

TEST_F(CatalogueProgramTest, ShowPrintsTheWorkedExample) {
    ASSERT_EQ(Run("catalogue make --seed 12345 --count 15000 x.stb").exitCode, 0);
    ProgramRun run = Run("catalogue show x.stb --first 2");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("count: 15000"), std::string::npos);
    // Substring checks: they pin the printed digits, not their order or layout.
    EXPECT_NE(run.out.find("-910.2737"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("-216.4047"), std::string::npos);
    EXPECT_NE(run.out.find("-352.9458"), std::string::npos);
    EXPECT_NE(run.out.find("9.82417"), std::string::npos);
    EXPECT_NE(run.out.find("0.12658"), std::string::npos);
    EXPECT_NE(run.out.find("magnitudes:"), std::string::npos);
}

TEST_F(CatalogueProgramTest, DamagedFilesGetTheModulesMessage) {
    // The smallest valid file: count 1, low byte first, then 17 zero bytes.
    std::string one(21, '\0');
    one[0] = 1;
    Write("extra.stb", one + "x");
    // The size agrees with a count of 0, yet an empty catalogue is refused.
    Write("zero.stb", std::string(4, '\0'));
    // The count is 0xF0F0F0F1; times 17 it is 0x1000000001, which wraps to 1 in 32 bits and would
    // match the single byte that follows.
    Write("wrap.stb", std::string("\xF1\xF0\xF0\xF0", 4) + "y");
    for (const char* name : {"extra.stb", "zero.stb", "wrap.stb"}) {
        ProgramRun run = Run(std::string("catalogue show ") + name);
        EXPECT_EQ(run.exitCode, 2) << name;
        EXPECT_NE(run.err.find("Lumenfall Error: Error in star database file"), std::string::npos) << run.err;
    }
    // Without the extra byte the same content is accepted.
    Write("one.stb", one);
    EXPECT_EQ(Run("catalogue show one.stb").exitCode, 0);
    ProgramRun missing = Run("catalogue show none.stb");
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("Can't locate star database file"), std::string::npos);
}

}  // namespace
