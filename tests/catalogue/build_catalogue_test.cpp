// SPDX-License-Identifier: MIT
// The build as a whole: which buffers it takes, and its clean-up when any one fails.
#include "catalogue_fixture.h"

namespace catalogue_test {
namespace {

using BuildCatalogueTest = CatalogueTest;

// Builds the catalogue from random and file sources, with streak blur on and off, and checks which
// buffers are taken and what happens when memory runs short. Choose turns a table entry into
// filter settings, and Expected gives the star count that must follow. One test counts the blocks
// of a good build; the other takes that count and fails each allocation in turn. Successful builds
// are freed before the next one, so live blocks can be compared with liveAtStart.
enum class Source { Random, File };

struct SourceCase {
    const char* what;
    Source source;
    int32_t blurOn;
};

const SourceCase Sources[] = {
    {"random, blur on", Source::Random, 1},  {"random, blur off", Source::Random, 0},
    {"random, blur -3", Source::Random, -3}, {"file, blur on", Source::File, 1},
    {"file, blur off", Source::File, 0},     {"file, blur 7", Source::File, 7},
};

class BuildSourceTest : public BuildCatalogueTest {
protected:
    // A file case leaves settings.count alone, so a result of 5 can only come from the file, not
    // from the 500 that an earlier random case set.
    void Choose(const SourceCase& c) {
        filter.settings.blurOn = c.blurOn;
        if (c.source == Source::File) {
            const fs::path path = scratch / "five.stb";
            WriteBytes(path, NumberedStarFile(5));
            UseFile(path.string());
        } else {
            filter.settings.useFile = 0;
            filter.settings.count = 500;
        }
    }
    int32_t Expected(const SourceCase& c) const { return c.source == Source::File ? 5 : 500; }
};

TEST_F(BuildSourceTest, PreviousViewArrayOnlyWithStreakBlur) {
    for (const SourceCase& c : Sources) {
        SCOPED_TRACE(c.what);
        Choose(c);
        ModuleAllocationReset(0);
        ASSERT_EQ(filter.BuildCatalogue(), 1);
        EXPECT_EQ(filter.starCount, Expected(c));
        EXPECT_NE(filter.stars, nullptr);
        EXPECT_NE(filter.projNow, nullptr);
        EXPECT_EQ(filter.projPrev != nullptr, c.blurOn != 0);
        // Any nonzero blurOn counts as on: -3 and 7 need the same three blocks as 1. With 0
        // projPrev stays null and two are made.
        EXPECT_EQ(ModuleAllocationCounts().made, c.blurOn != 0 ? 3 : 2);
        filter.FreeStarBuffers();
        EXPECT_EQ(ModuleAllocationCounts().live, liveAtStart);
    }
    EXPECT_TRUE(Log().empty());
}

TEST_F(BuildSourceTest, EveryFailingAllocationReportsNotEnoughMemoryAndReleasesAll) {
    // The report runs host code (an entry shown in a dialog) while memory is short: the
    // buffers already taken are given back before it, not after.
    std::vector<long> heldAtReport;
    studio::TheHost().SetLogCallback(
        [&](const studio::LogEntry&) { heldAtReport.push_back(ModuleAllocationCounts().live - liveAtStart); });
    for (const SourceCase& c : Sources) {
        SCOPED_TRACE(c.what);
        Choose(c);
        ModuleAllocationReset(0);
        ASSERT_EQ(filter.BuildCatalogue(), 1);
        const long allocations = ModuleAllocationCounts().made;
        filter.FreeStarBuffers();
        ASSERT_GE(allocations, 2);
        // Starts at 1 because 0 means that no allocation fails. The failing request is itself
        // counted in made, so a build that stops at once on failure 2 ends with made equal to 2.
        for (long failing = 1; failing <= allocations; ++failing) {
            SCOPED_TRACE("allocation " + std::to_string(failing) + " fails");
            studio::TheHost().ClearLog();
            ModuleAllocationReset(failing);
            const int descriptors = OpenDescriptors();
            EXPECT_EQ(filter.BuildCatalogue(), 0);
            EXPECT_EQ(OpenDescriptors(), descriptors) << "the file was left open";
            ExpectOneError("Not enough memory");
            EXPECT_EQ(heldAtReport, std::vector<long>{0}) << "blocks still held while reporting";
            heldAtReport.clear();
            ExpectNothingHeld();
            EXPECT_EQ(ModuleAllocationCounts().made, failing) << "went on after the failure";
        }
        studio::TheHost().ClearLog();
        heldAtReport.clear();
        // Puts the failure one past the last request, which a good build does not reach: the same
        // filter must still build after all the failed attempts.
        ModuleAllocationReset(allocations + 1);
        EXPECT_EQ(filter.BuildCatalogue(), 1);
        EXPECT_TRUE(Log().empty());
        filter.FreeStarBuffers();
    }
    studio::TheHost().SetLogCallback(nullptr);
    ModuleAllocationReset(0);
}

// A sky without stars still takes its blocks, so its second allocation can fail too.
TEST_F(BuildCatalogueTest, EmptySkyAllocationFailureIsReportedToo) {
    filter.settings.count = 0;
    ModuleAllocationReset(2);
    EXPECT_EQ(filter.BuildCatalogue(), 0);
    ExpectOneError("Not enough memory");
    ExpectNothingHeld();
    ModuleAllocationReset(0);
}

}  // namespace
}  // namespace catalogue_test
