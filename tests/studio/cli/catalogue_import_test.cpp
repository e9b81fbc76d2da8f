// Catalogue import: the world frame of the directions, both line formats, the magnitude
// limit, bad lines reported by number, and the program's import and show end to end.
#include "studio/cli/catalogue_import.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "studio/cli/star_file.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch_dir.h"

namespace {

using studio::CatalogueFormat;
using studio::CataloguePosition;
using studio::ImportCatalogue;
using studio::ImportOptions;
using studio::ImportResult;
using studio::StarEntry;
using studio::ToStarEntry;
using studio::UpAxis;

// Checks how catalogue text becomes star directions of length 1000, first through ToStarEntry,
// then through ImportCatalogue on a text stream, and last by running the program on files.
// Equatorial gives the expected vectors independently of the code under test, and FormatCases
// supplies one sample text per format together with its expected stars and bad line numbers. The
// same samples serve the library and program tests, so a changed line there shifts the
// expectations of both. The program tests work in a scratch directory and read the written star
// file back.
struct Vec {
    double x, y, z;
};

// The equatorial unit vector times 1000, from the catalogue's textbook definition:
// x toward 0h on the equator, e toward 6h on the equator, n toward the north pole.
Vec Equatorial(double hours, double degrees, UpAxis up) {
    // A full turn is 24 hours, so 6h becomes π/2, while declination is in plain degrees.
    double a = hours / 24.0 * 2.0 * std::numbers::pi, d = degrees / 180.0 * std::numbers::pi;
    double x = std::cos(d) * std::cos(a), e = std::cos(d) * std::sin(a), n = std::sin(d);
    // With Y up, north goes to y and the 6h direction to −z: 6h on the equator is (0, 0, −1000),
    // against (0, 1000, 0) with Z up. The minus makes this a rotation; without it the sky would be
    // mirrored.
    return up == UpAxis::Y ? Vec{1000 * x, 1000 * n, -1000 * e} : Vec{1000 * x, 1000 * e, 1000 * n};
}

// 6h 45m 9s gives 6 + 0.75 + 0.0025 = 6.7525 hours.
double Hours(int h, int m, double s) { return h + m / 60.0 + s / 3600.0; }
// The sign applies to the whole sum, so −16° 42′ 58″ is −16.7161 and not −16 plus the minutes.
double Degrees(int sign, int d, int m, double s) { return sign * (d + m / 60.0 + s / 3600.0); }

// The tolerance holds for each coordinate separately, in the units of the 1000-long vector.
void ExpectNear(const StarEntry& s, const Vec& v, double tolerance, const std::string& what) {
    EXPECT_NEAR(s.x, v.x, tolerance) << what;
    EXPECT_NEAR(s.y, v.y, tolerance) << what;
    EXPECT_NEAR(s.z, v.z, tolerance) << what;
}

// Sirius, α 6h 45m 9s, δ −16° 42′ 58″.
const double SiriusRa = Hours(6, 45, 9), SiriusDec = Degrees(-1, 16, 42, 58);

// --- The frame -----------------------------------------------------------------------

struct FrameCase {
    double hours, degrees;
    // Written out by hand rather than computed, so these values also guard against an error shared
    // with Equatorial.
    Vec upY, upZ;
};

TEST(CatalogueFrame, PoleAndZeroHoursPointWhereTheAxisSays) {
    // 1000 × cos 45° = 707.107, the size of both nonzero coordinates at 45 degrees of declination.
    const double h = 1000 * std::numbers::sqrt2 / 2;
    const FrameCase cases[] = {
        {0, 0, {1000, 0, 0}, {1000, 0, 0}},    {6, 0, {0, 0, -1000}, {0, 1000, 0}},
        {12, 0, {-1000, 0, 0}, {-1000, 0, 0}}, {18, 0, {0, 0, 1000}, {0, -1000, 0}},
        {3, 90, {0, 1000, 0}, {0, 0, 1000}},   {9, -90, {0, -1000, 0}, {0, 0, -1000}},
        {0, 45, {h, h, 0}, {h, 0, h}},         {6, -45, {0, -h, -h}, {0, h, -h}},
    };
    for (const FrameCase& c : cases) {
        CataloguePosition pos{c.hours, c.degrees, 1.5f};
        std::string what = std::to_string(c.hours) + "h " + std::to_string(c.degrees) + "°";
        ExpectNear(ToStarEntry(pos, UpAxis::Y), c.upY, 0.001, what + " --up y");
        ExpectNear(ToStarEntry(pos, UpAxis::Z), c.upZ, 0.001, what + " --up z");
    }
}

TEST(CatalogueFrame, SiriusLiesWhereItsCoordinatesPut) {
    CataloguePosition pos{SiriusRa, SiriusDec, -1.46f};
    StarEntry y = ToStarEntry(pos, UpAxis::Y);
    ExpectNear(y, Equatorial(SiriusRa, SiriusDec, UpAxis::Y), 0.001, "--up y");
    // These figures have one decimal, so the tolerance is much wider than for the computed vector.
    ExpectNear(y, {-187.5, -287.6, -939.2}, 0.5, "--up y, the published rounding");
    ExpectNear(ToStarEntry(pos, UpAxis::Z), Equatorial(SiriusRa, SiriusDec, UpAxis::Z), 0.001, "--up z");
    // The coordinates are floats; widening each before multiplying keeps the squares from adding
    // rounding error of their own.
    EXPECT_NEAR(std::sqrt(double(y.x) * y.x + double(y.y) * y.y + double(y.z) * y.z), 1000.0, 0.001);
    // The magnitude must pass through unchanged, so it is compared exactly, and brightness stays
    // 0.
    EXPECT_EQ(y.magnitude, -1.46f);
    EXPECT_EQ(y.brightness, 0);
}

// --- Both formats --------------------------------------------------------------------

struct FixtureStar {
    double hours, degrees;
    float magnitude;
};

// One sample text and what an import without a limit must make of it. Stars and bad lines together
// account for the lines that are neither blank nor comments, and bad line numbers count blanks and
// comments too.
struct FormatCase {
    const char* name;
    CatalogueFormat format;
    std::string text;
    std::vector<FixtureStar> stars;  // in file order
    std::vector<int64_t> badLines;   // 1-based
    double tolerance;                // of the written coordinates' rounding, in units of 1000
};

// Lines as each catalogue writes them: Sirius, Rigel and Betelgeuse (and one more), between
// comments and a blank line, with bad lines of different kinds.
std::vector<FormatCase> FormatCases() {
    char sirius[128];
    // This format puts declination first, then right ascension, giving "-16.7161" and " 6.7525" in
    // fixed widths. Printing from the constants ties the line to the expected star.
    std::snprintf(sirius, sizeof sirius, "%8.4f %7.4f -1.46 \"  9Alp CMa\" 2491  48915 151881", SiriusDec, SiriusRa);
    std::string bsc = std::string("# Bright stars, a few of them\n") +                // 1
                      "\n" +                                                          // 2
                      "#    Dec      RA   Mag         Name  BSN     HD    SAO\n" +    // 3
                      sirius + "\n" +                                                 // 4
                      " -8.2017  5.2423  0.12 \" 19Bet Ori\" 1713  34085 131907\n" +  // 5
                      "  7.4069  5.9x95  0.50 \" 58Alp Ori\" 2061  39801 113271\n" +  // 6: RA not a number
                      "  7.4069  5.9195  0.50\r\n" +                                  // 7: CRLF, the magnitude last
                      " 95.0000  1.0000  2.00\n" +                                    // 8: past the pole
                      " 12.0000  3.0000\n";                                           // 9: no magnitude
    // Right ascension is packed as hours, minutes and seconds, so 064509.00 is 6h 45m 9s, and
    // declination likewise after its sign. Neighbouring fields can touch: in "-1.4400.01A0" the
    // magnitude −1.44 is directly followed by 00.01, so splitting at spaces would not work.
    std::string hip =
        std::string("# Star catalog derived from the Hipparcos and Tycho star catalogs.\n") +                // 1
        "#  RA        DEC      pmRA     pmDEC  plx      mag  BV SpT b? dV   vper, genetive name\n" +         // 2
        "#\n" +                                                                                              // 3
        "064509.00 -164258.0 -000546.0-001223.100379.2 -1.4400.01A0 1            , alp CMa, Sirius\n" +      // 4
        "051432.27 -081205.9 +000001.9-000000.600004.2 00.18-0.03B8 0 0.05   2.07, bet Ori, Rigel\n" +       // 5
        "055510.31 +072425.4 +000027.3+000010.900007.6 0x.4501.50M2 0            , alp Ori\n" +              // 6
        "055510.31 +072425.4 +000027.3+000010.900007.6 00.4501.50M2 0            , alp Ori, Betelgeuse\n" +  // 7
        "\n" +                                                                                               // 8
        "056510.31 +072425.4 +000027.3+000010.900007.6 00.4501.50M2 0\n" +  // 9: 65 minutes
        "055510.31 +072425.4 +000027.3+000010.9\n" +                        // 10: too short
        "003260.00 +625554.4 +000004.0-000002.100000.8 04.1700.13B1 0\n" +  // 11: the next minute, as the list has it
        "003260.01 +625554.4 +000004.0-000002.100000.8 04.1700.13B1 0\n";   // 12: past 60 seconds
    // The order matters: the suite's name generator takes index 0 for bsc, and the round trip test
    // picks index 1 for the Hipparcos text. Good lines are 4, 5 and 7 in the first sample and 4,
    // 5, 7 and 11 in the second, where 60.00 seconds at 0h 32m counts as 0h 33m.
    return {
        {"bsc",
         CatalogueFormat::Bsc,
         bsc,
         {{SiriusRa, SiriusDec, -1.46f}, {5.2423, -8.2017, 0.12f}, {5.9195, 7.4069, 0.50f}},
         {6, 8, 9},
         // four decimals of a degree or an hour: at most 0.00005 h = 0.0131 units of 1000
         0.02},
        {"hipparcos-text",
         CatalogueFormat::HipparcosText,
         hip,
         {{SiriusRa, SiriusDec, -1.44f},
          {Hours(5, 14, 32.27), Degrees(-1, 8, 12, 5.9), 0.18f},
          {Hours(5, 55, 10.31), Degrees(1, 7, 24, 25.4), 0.45f},
          {Hours(0, 33, 0), Degrees(1, 62, 55, 54.4), 4.17f}},
         {6, 9, 10, 12},
         0.001},
    };
}

// GoogleTest finds this by argument-dependent lookup and prints the short name in place of the
// whole structure.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, StarsConvertAndBadLinesAreCountedByNumber) {
    const FormatCase& c = GetParam();
    for (UpAxis up : {UpAxis::Y, UpAxis::Z}) {
        std::istringstream in(c.text);
        // Without a limit each readable line becomes a star, so starLines must equal the number of
        // stars kept.
        ImportResult r = ImportCatalogue(in, {c.format, up, std::nullopt});
        ASSERT_EQ(r.stars.size(), c.stars.size());
        EXPECT_EQ(r.starLines, static_cast<int64_t>(c.stars.size()));
        for (size_t i = 0; i < c.stars.size(); ++i) {
            const FixtureStar& f = c.stars[i];
            ExpectNear(r.stars[i], Equatorial(f.hours, f.degrees, up), c.tolerance, "star " + std::to_string(i));
            // Exact comparison works because the text and the literal denote the same decimal,
            // which must round to the same float.
            EXPECT_EQ(r.stars[i].magnitude, f.magnitude) << "star " << i;
            EXPECT_EQ(r.stars[i].brightness, 0);
        }
        EXPECT_EQ(r.badLines, static_cast<int64_t>(c.badLines.size()));
        std::vector<int64_t> numbers;
        for (const studio::BadLine& b : r.firstBad) {
            numbers.push_back(b.number);
            EXPECT_FALSE(b.reason.empty()) << "line " << b.number;
        }
        // Neither sample has more than four bad lines, which fits in the list of reported ones, so
        // the full sequence can be compared here.
        EXPECT_EQ(numbers, c.badLines);
    }
}

TEST_P(FormatTest, MaxMagnitudeLeavesOutTheDimmer) {
    const FormatCase& c = GetParam();
    // The limit itself is kept.
    for (float limit : {-5.0f, c.stars[0].magnitude, 0.2f, 0.5f, 30.0f}) {
        std::istringstream in(c.text);
        ImportResult r = ImportCatalogue(in, {c.format, UpAxis::Y, limit});
        std::vector<float> expected;
        for (const FixtureStar& f : c.stars)
            if (f.magnitude <= limit) expected.push_back(f.magnitude);
        std::vector<float> kept;
        for (const StarEntry& s : r.stars) kept.push_back(s.magnitude);
        EXPECT_EQ(kept, expected) << "limit " << limit;
        // Bad lines are no part of this count: kept and left out together make up the readable
        // stars.
        EXPECT_EQ(r.dimmerLeftOut, static_cast<int64_t>(c.stars.size() - expected.size())) << "limit " << limit;
    }
}

// Test names may hold only letters, digits and underscores, so "hipparcos-text" cannot be used as
// it stands.
INSTANTIATE_TEST_SUITE_P(Formats, FormatTest, ::testing::ValuesIn(FormatCases()),
                         [](const auto& info) { return info.index == 0 ? "bsc" : "hipparcos_text"; });

// Nine bad lines exceed the reporting limit. The list must stop there and hold the earliest
// numbers, from 1 up, while the counter goes on to 9.
TEST(CatalogueImport, OnlyTheFirstFewBadLinesAreKeptButAllAreCounted) {
    std::string text;
    for (int i = 0; i < 9; ++i) text += "not a star\n";
    std::istringstream in(text);
    ImportResult r = ImportCatalogue(in, {CatalogueFormat::Bsc, UpAxis::Y, std::nullopt});
    EXPECT_EQ(r.badLines, 9);
    ASSERT_EQ(r.firstBad.size(), studio::MaxReportedBadLines);
    for (size_t i = 0; i < r.firstBad.size(); ++i) EXPECT_EQ(r.firstBad[i].number, static_cast<int64_t>(i) + 1);
    EXPECT_TRUE(r.stars.empty());
}

// --- The program ---------------------------------------------------------------------

using tervane_test::ProgramRun;

// Runs the real program with the scratch directory as its working directory, so bare file names in
// the arguments mean the same files as Write and Exists use. Read differs in that it takes a full
// path.
class ImportProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory is created per test and not with the fixture object, which is why it sits
        // in an optional.
        scratch_.emplace("import");
        dir = scratch_->Path().string();
    }
    void TearDown() override { scratch_.reset(); }

    ProgramRun Run(const std::string& args) { return tervane_test::RunProgramIn(dir, TERVANE_PROGRAM, args); }
    std::string Read(const std::string& path) {
        // Binary mode keeps the bytes and the file length as written, which the size checks depend
        // on.
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The stream is a temporary, so it is closed and flushed at the end of the statement, before
    // the program can open the file.
    void Write(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }
    bool Exists(const std::string& name) { return std::filesystem::exists(dir + "/" + name); }

    std::optional<tervane_test::ScratchDir> scratch_;
    std::string dir;
};

// Bad lines are warnings: the exit code stays 0 and the good stars are written.
TEST_F(ImportProgramTest, BadLinesAreReportedWithTheirNumbersAndTheRestWritten) {
    for (const FormatCase& c : FormatCases()) {
        Write("in.txt", c.text);
        ProgramRun run = Run(std::string("catalogue import --format ") + c.name + " in.txt out.stb");
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
        for (int64_t n : c.badLines)
            EXPECT_NE(run.err.find("in.txt:" + std::to_string(n) + ": "), std::string::npos)
                << c.name << ", line " << n << ":\n"
                << run.err;
        // The newline straight after the text shows that no remark about a shortened list follows
        // when all bad lines were printed.
        std::string bad = "in.txt: " + std::to_string(c.badLines.size()) + " lines not read as stars\n";
        EXPECT_NE(run.err.find(bad), std::string::npos) << run.err;
        std::string written = "out.stb: " + std::to_string(c.stars.size()) + " stars from in.txt";
        EXPECT_NE(run.out.find(written), std::string::npos) << run.out;
        // A star file is a 4-byte count and 17 bytes per star, so three stars make 55 bytes and
        // four make 72.
        EXPECT_EQ(Read(dir + "/out.stb").size(), 4u + 17u * c.stars.size()) << c.name;
    }
}

TEST_F(ImportProgramTest, BeyondTheFirstFiveBadLinesOnlyTheCountIsPrinted) {
    std::string text = "  0.0000  0.0000  1.00\n";
    for (int i = 0; i < 8; ++i) text += "junk\n";
    Write("in.txt", text);
    ProgramRun run = Run("catalogue import --format bsc in.txt out.stb");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (int n = 2; n <= 6; ++n) EXPECT_NE(run.err.find("in.txt:" + std::to_string(n) + ": "), std::string::npos);
    for (int n = 7; n <= 9; ++n) EXPECT_EQ(run.err.find("in.txt:" + std::to_string(n) + ": "), std::string::npos);
    EXPECT_NE(run.err.find("8 lines not read as stars (the first 5 above)"), std::string::npos) << run.err;
}

// Each case leaves zero stars by a different route. In the limit case both lines are readable, but
// 4.00 and 5.00 lie above 3.5. The output must not exist even as an empty file.
TEST_F(ImportProgramTest, AnOutputWithoutStarsIsRefused) {
    struct Case {
        const char* what;
        std::string text;
        const char* extra;
    };
    const Case cases[] = {
        {"comments only", "# nothing\n\n#\n", ""},
        {"bad lines only", "x y z\n1 2\n", ""},
        {"all dimmer than the limit", "  0.0000  0.0000  4.00\n 10.0000 12.0000  5.00\n", "--max-magnitude 3.5"},
        {"empty file", "", ""},
    };
    for (const Case& c : cases) {
        Write("in.txt", c.text);
        ProgramRun run = Run(std::string("catalogue import --format bsc in.txt out.stb ") + c.extra);
        EXPECT_EQ(run.exitCode, 2) << c.what;
        EXPECT_NE(run.err.find("no star to write"), std::string::npos) << c.what << ": " << run.err;
        EXPECT_FALSE(Exists("out.stb")) << c.what;
    }
}

TEST_F(ImportProgramTest, BadOptionsAndMissingInputWriteNothing) {
    // The input is valid, so a refusal can come only from the arguments: unknown format, unknown
    // axis, a limit that is no number, no format, or an absent input.
    Write("in.txt", "  0.0000  0.0000  1.00\n");
    const char* cases[] = {
        "catalogue import --format csv in.txt out.stb",
        "catalogue import --format bsc --up x in.txt out.stb",
        "catalogue import --format bsc --max-magnitude bright in.txt out.stb",
        "catalogue import in.txt out.stb",
        "catalogue import --format bsc absent.txt out.stb",
    };
    for (const char* args : cases) {
        ProgramRun run = Run(args);
        EXPECT_EQ(run.exitCode, 2) << args << "\n" << run.err;
        EXPECT_FALSE(Exists("out.stb")) << args;
    }
}

// The written bytes hold the directions the import computes, with a zero brightness
// byte, and `catalogue show` reads the same file back.
TEST_F(ImportProgramTest, RoundTripThroughShow) {
    const FormatCase c = FormatCases()[1];
    Write("in.txt", c.text);
    for (const char* up : {"y", "z"}) {
        UpAxis axis = up[0] == 'y' ? UpAxis::Y : UpAxis::Z;
        ProgramRun made = Run(std::string("catalogue import --format hipparcos-text --up ") + up + " in.txt sky.stb");
        ASSERT_EQ(made.exitCode, 0) << made.err;

        std::string bytes = Read(dir + "/sky.stb");
        ASSERT_EQ(bytes.size(), 4u + 17u * c.stars.size());
        int32_t count;
        // Copied out because the string's bytes have no guaranteed alignment for an int32_t.
        std::memcpy(&count, bytes.data(), 4);
        EXPECT_EQ(count, static_cast<int32_t>(c.stars.size()));
        std::vector<StarEntry> stars;
        int64_t read = 0;
        ASSERT_EQ(studio::ReadStarFile(dir + "/sky.stb", stars, read), studio::StarFileStatus::Ok);
        for (size_t i = 0; i < c.stars.size(); ++i) {
            // The four floats take 16 of a record's 17 bytes, so the brightness byte of star 0 is
            // at offset 20 and that of star 1 at 37.
            EXPECT_EQ(bytes[4 + 17 * i + 16], '\0') << "brightness byte of star " << i;
            const FixtureStar& f = c.stars[i];
            ExpectNear(stars[i], Equatorial(f.hours, f.degrees, axis), c.tolerance, "star " + std::to_string(i));
            EXPECT_EQ(stars[i].magnitude, f.magnitude);
        }

        ProgramRun shown = Run("catalogue show sky.stb");
        ASSERT_EQ(shown.exitCode, 0) << shown.err;
        EXPECT_NE(shown.out.find("count: " + std::to_string(c.stars.size()) + "\n"), std::string::npos) << shown.out;
        std::istringstream lines(shown.out);
        std::string line;
        size_t rows = 0;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            size_t index;
            double x, y, z, magnitude;
            // Table rows are recognised by an index followed by four numbers. Headings fail to
            // parse and are skipped, as is a numeric line whose first value is no valid star
            // index.
            if (!(fields >> index >> x >> y >> z >> magnitude) || index >= stars.size()) continue;
            // show prints four decimals of the coordinates and five of the magnitude
            EXPECT_NEAR(x, stars[index].x, 0.00005 + 1e-4) << line;
            EXPECT_NEAR(y, stars[index].y, 0.00005 + 1e-4) << line;
            EXPECT_NEAR(z, stars[index].z, 0.00005 + 1e-4) << line;
            EXPECT_NEAR(magnitude, c.stars[index].magnitude, 0.000005 + 1e-6) << line;
            ++rows;
        }
        // Without this count, output in which no row parsed would pass the loop unnoticed.
        EXPECT_EQ(rows, c.stars.size()) << shown.out;
    }
}

}  // namespace
