// SPDX-License-Identifier: MIT
// The star database file: the search for it, the size rule and reading its records.
#include <cmath>
#include <limits>

#include "catalogue_fixture.h"

namespace catalogue_test {
namespace {

using StarDatabaseTest = CatalogueTest;

// Writes small star files to the scratch directory and builds the catalogue from them, checking
// which file is opened, which sizes are accepted and what becomes of the records. The name is
// tried as it stands first, then appended to each map directory in turn. An opened file must hold
// exactly 4 + 17 × count bytes with a count above 0; only then are buffers taken, the records read
// and their levels worked out anew. A file that cannot be found and one that is damaged give
// different messages, and both leave nothing allocated.
constexpr const char* Missing = "Can't locate star database file";
constexpr const char* Damaged = "Error in star database file";

TEST_F(StarDatabaseTest, FileIsAcceptedOnlyWhenItsSizeMatchesTheCount) {
    const std::vector<StarRecord> one = {Star(1.0f, 2.0f, 3.0f, 4.0f)};
    const std::vector<StarRecord> three(3, Star(0.0f, 0.0f, -500.0f, 5.0f));
    struct Case {
        const char* what;
        Bytes bytes;
        int32_t stars;  // 0: rejected as damaged
    };
    Bytes threeHeaderBytes = StarFile(1, {});
    threeHeaderBytes.resize(3);
    Bytes cutRecord = StarFile(1, one);
    cutRecord.pop_back();
    // The size must match exactly: a count of 3 needs 4 + 17 × 3 = 55 bytes, and a count of 2 in
    // that file is refused because it needs 38. A count of 0 is refused even when the size fits,
    // unlike the random source, where it gives an empty sky.
    const Case cases[] = {
        {"empty file", Bytes{}, 0},
        {"three header bytes", threeHeaderBytes, 0},
        {"count 0 in 4 bytes", StarFile(0, {}), 0},
        {"count 0 with a record behind", StarFile(0, one), 0},
        {"count 1 in 21 bytes", StarFile(1, one), 1},
        {"count 1 and one extra byte", StarFile(1, one, 1), 0},
        {"count 1, record cut short", cutRecord, 0},
        {"count 3 in 55 bytes", StarFile(3, three), 3},
        {"count 2 in a 3-record file", StarFile(2, three), 0},
        // 4 + 17 × count wraps to the file's size in 32 bits.
        {"count 0x0F0F0F10 in 20 bytes", StarFile(int32_t(0x0F0F0F10u), {}, 16), 0},
        {"count 0xF0F0F0F1 in 5 bytes", StarFile(int32_t(0xF0F0F0F1u), {}, 1), 0},
        {"count -1 in 21 bytes", StarFile(-1, one), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = scratch / "sized.stb";
        WriteBytes(path, c.bytes);
        UseFile(path.string());
        studio::TheHost().ClearLog();
        ModuleAllocationReset(0);
        // Taken just before the build and compared just after it, since rejected files must be
        // closed as well as accepted ones. Listing the descriptors opens one itself, which adds
        // the same to both counts.
        const int descriptors = OpenDescriptors();
        const int built = filter.BuildCatalogue();
        EXPECT_EQ(OpenDescriptors(), descriptors) << "the file was left open";
        if (c.stars > 0) {
            ASSERT_EQ(built, 1);
            EXPECT_TRUE(Log().empty());
            EXPECT_EQ(filter.starCount, c.stars);
            EXPECT_NE(filter.stars, nullptr);
            filter.FreeStarBuffers();
        } else {
            EXPECT_EQ(built, 0);
            ExpectOneError(Damaged);
            // The header alone decides: a bad size never gets as far as allocating.
            EXPECT_EQ(ModuleAllocationCounts().made, 0);
            ExpectNothingHeld();
        }
    }
}

TEST_F(StarDatabaseTest, RecordsAreTakenAsStoredAndTheirLevelByteIgnored) {
    const std::vector<StarRecord> records = {
        Star(-1.5f, 250.25f, -999.0f, 0.0f, 0x00),
        Star(1e6f, -0.0f, 123.456f, 5.0f, 0xFF),
        Star(0.0f, 7.0f, -7.0f, 10.0f, 0xAB),
    };
    const fs::path path = scratch / "three.stb";
    WriteBytes(path, StarFile(3, records));
    UseFile(path.string());
    ASSERT_EQ(filter.BuildCatalogue(), 1);
    ASSERT_EQ(filter.starCount, 3);
    // Magnitude 5 gives (10 - 5) × 25.5 = 127.5, cut to 127. The stored level bytes 0x00, 0xFF and
    // 0xAB all differ from these results, so a byte merely copied from the file would show.
    const uint8_t levels[] = {255, 127, 0};  // default linear scale 0 to 255
    for (int i = 0; i < 3; ++i) {
        // Compares the 16 bytes before the level, not the float values, so that even the sign of
        // -0.0 has to survive. Positions are not scaled to distance 1000 as in the random sky.
        EXPECT_EQ(std::memcmp(&filter.stars[i], &records[i], offsetof(StarRecord, brightness)), 0) << "record " << i;
        EXPECT_EQ(filter.stars[i].brightness, levels[i]) << "record " << i;
    }
}

TEST_F(StarDatabaseTest, FileMagnitudesOffTheScaleGiveClampedLevels) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float magnitude;
        uint8_t linear;
        uint8_t logarithmic;
    };
    // On the linear scale -5 would give 15 × 25.5 = 382.5 and 20 would give -255, both outside a
    // byte, so they end at 255 and 0. A NaN counts as the dim end.
    const Case cases[] = {
        {-5.0f, 255, 255}, {-1e30f, 255, 255}, {-inf, 255, 255}, {20.0f, 0, 0},
        {1e30f, 0, 0},     {inf, 0, 0},        {nan, 0, 0},      {10.5f, 0, 0},
    };
    std::vector<StarRecord> records;
    // The stored level 0x77 is neither 0 nor 255, so a level that was not worked out again cannot
    // pass for a clamped one.
    for (const Case& c : cases) records.push_back(Star(0.0f, 0.0f, -1000.0f, c.magnitude, 0x77));
    const fs::path path = scratch / "wild.stb";
    WriteBytes(path, StarFile(int32_t(records.size()), records));
    UseFile(path.string());
    for (int32_t logScale : {0, 1}) {
        filter.settings.logScale = logScale;
        ASSERT_EQ(filter.BuildCatalogue(), 1);
        for (size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(filter.stars[i].brightness, logScale ? cases[i].logarithmic : cases[i].linear)
                << "magnitude " << cases[i].magnitude << " logScale " << logScale;
        filter.FreeStarBuffers();
    }
    EXPECT_TRUE(Log().empty());
}

// Makes a directory whose text, with its trailing '/', is exactly length characters.
fs::path DirectoryOfLength(const fs::path& base, size_t length) {
    // The 2 stands for the separator after base and the trailing one: with a base of 30 characters
    // and a length of 242, 210 letters are added. The length must be greater than the base's plus
    // 2, or the unsigned subtraction wraps.
    const size_t pad = length - base.string().size() - 2;
    const fs::path dir = base / std::string(pad, 'd');
    fs::create_directories(dir);
    return dir;
}

TEST_F(StarDatabaseTest, MapDirectoriesAreSearchedInOrderWithTheNameAppended) {
    const std::string name = "sky-probe.stb";  // not in the tests' current directory
    const fs::path first = scratch / "first";
    const fs::path second = scratch / "second";
    fs::create_directories(first);
    fs::create_directories(second);
    // Each file holds a different number of stars, so starCount alone tells which one was opened.
    WriteBytes(second / name, NumberedStarFile(2));
    const fs::path both = scratch / "both";
    fs::create_directories(both);
    WriteBytes(both / name, NumberedStarFile(4));

    // A join one character too long, with a file at the 255-character cut: cutting the
    // candidate would open that file.
    const fs::path tooLong = DirectoryOfLength(scratch, 255 - name.size() + 1);
    const std::string tooLongText = tooLong.string() + "/";
    // Dropping the name's last letter makes this path 243 + 12 = 255 characters, just what a cut
    // join would spell.
    WriteBytes(tooLongText + name.substr(0, name.size() - 1), NumberedStarFile(5));
    const fs::path exact = DirectoryOfLength(scratch / "x", 255 - name.size());
    WriteBytes(exact / name, NumberedStarFile(6));
    ASSERT_EQ((exact.string() + "/" + name).size(), 255u);

    // Map directories are joined to the name without adding a separator, so the cases supply it
    // themselves. Without it "second" and the name run together into one file name that does not
    // exist.
    const std::string s = "/";
    struct Case {
        const char* what;
        std::string fileName;
        std::vector<std::string> mapPaths;
        int32_t stars;  // 0: not found
    };
    const Case cases[] = {
        {"absolute name, no map directories", (second / name).string(), {}, 2},
        {"relative name, no map directories", name, {}, 0},
        {"found in the second directory", name, {first.string() + s, second.string() + s}, 2},
        {"earlier directory wins", name, {first.string() + s, both.string() + s, second.string() + s}, 4},
        {"no trailing separator misses", name, {first.string() + s, second.string()}, 0},
        {"separator already in the name", s + name, {first.string(), second.string()}, 2},
        {"join too long is skipped, never cut", name, {tooLongText}, 0},
        {"search goes on after a skipped join", name, {tooLongText, second.string() + s}, 2},
        {"join of exactly 255 characters opens", name, {exact.string() + s}, 6},
        {"a directory is not a star file", "", {second.string() + s}, 0},
        {"absent everywhere", "absent.stb", {first.string() + s, second.string() + s}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reset comes before the map paths are set and gives each case an empty log, as
        // ExpectOneError accepts exactly one entry.
        studio::TheHost().Reset();
        studio::TheHost().SetMapPaths(c.mapPaths);
        UseFile(c.fileName);
        ModuleAllocationReset(0);
        const int descriptors = OpenDescriptors();
        const int built = filter.BuildCatalogue();
        EXPECT_EQ(OpenDescriptors(), descriptors) << "a file was left open";
        if (c.stars > 0) {
            ASSERT_EQ(built, 1);
            EXPECT_TRUE(Log().empty());
            EXPECT_EQ(filter.starCount, c.stars);
            filter.FreeStarBuffers();
        } else {
            EXPECT_EQ(built, 0);
            ExpectOneError(Missing);
            EXPECT_EQ(ModuleAllocationCounts().made, 0) << "nothing is taken before the file opens";
            ExpectNothingHeld();
        }
    }
}

TEST_F(StarDatabaseTest, CurrentDirectoryComesBeforeMapDirectories) {
    const fs::path here = scratch / "here";
    const fs::path maps = scratch / "maps";
    fs::create_directories(here);
    fs::create_directories(maps);
    WriteBytes(here / "earth.stb", NumberedStarFile(3));
    WriteBytes(maps / "earth.stb", NumberedStarFile(7));
    studio::TheHost().SetMapPaths({maps.string() + "/"});
    filter.settings.useFile = 1;  // the default name, "earth.stb"

    // The current directory belongs to the whole process, so it is remembered here and put back
    // before the results are checked. Later tests, and the removal of the scratch directory, then
    // do not run from inside it.
    const fs::path previous = fs::current_path();
    fs::current_path(here);
    const int hereBuilt = filter.BuildCatalogue();
    // Copied at once, because the buffers are freed and the same filter is built again before the
    // checks.
    const int32_t hereStars = filter.starCount;
    filter.FreeStarBuffers();
    // No earth.stb lies directly in scratch, so the same name now has to be found through the map
    // directory, with 7 stars instead of 3.
    fs::current_path(scratch);
    const int mapsBuilt = filter.BuildCatalogue();
    const int32_t mapsStars = filter.starCount;
    fs::current_path(previous);

    EXPECT_EQ(hereBuilt, 1);
    EXPECT_EQ(hereStars, 3);
    EXPECT_EQ(mapsBuilt, 1);
    EXPECT_EQ(mapsStars, 7);
    EXPECT_TRUE(Log().empty());
}

TEST_F(StarDatabaseTest, UnterminatedFileNameEndsAfter255Characters) {
    const std::string base = scratch.string() + "/";
    // Fills the path to exactly 255 characters, so the file's name takes up all of the field
    // except its last byte.
    const std::string path = base + std::string(255 - base.size(), 'n');
    WriteBytes(path, NumberedStarFile(2));
    filter.settings.useFile = 1;
    std::memcpy(filter.settings.fileName, path.data(), 255);
    // Puts a letter where the terminator would be. A reader that took all 256 bytes, or ran on
    // past them, would look for a name ending in z, which does not exist, and the build would
    // fail.
    filter.settings.fileName[255] = 'z';
    ASSERT_EQ(filter.BuildCatalogue(), 1);
    EXPECT_EQ(filter.starCount, 2);
    EXPECT_EQ(filter.settings.fileName[255], 'z') << "the stored bytes are left as they are";
}

}  // namespace
}  // namespace catalogue_test
