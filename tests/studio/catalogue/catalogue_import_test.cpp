// SPDX-License-Identifier: MIT
// Catalogue import: the world frame of the directions, both line formats, the magnitude
// limit, bad lines reported by number, and the program's import and show end to end.
//
// Sections:
//   Helpers       directions, positions, options
//   The frame     where the axes point
//   Both formats  every format's fixture lines, the magnitude limit, bad lines
//   The program   import, show, colour classes, epochs, the shipped skies
#include "studio/catalogue/catalogue_import.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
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

#include "studio/catalogue/star_file.h"
#include "studio/image/image_io.h"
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

// ---------------------------------------------------------------------------------------
// Helpers

struct Vec {
    // Doubles, so that the reference positions are not themselves rounded to float before they are
    // compared.
    double x, y, z;
};

// The equatorial unit vector times 1000, from the catalogue's textbook definition:
// x toward 0h on the equator, e toward 6h on the equator, n toward the north pole.
Vec Equatorial(double hours, double degrees, UpAxis up) {
    // A full circle is 24 hours, so 6h becomes a quarter turn. Declination is in ordinary degrees.
    double a = hours / 24.0 * 2.0 * std::numbers::pi, d = degrees / 180.0 * std::numbers::pi;
    double x = std::cos(d) * std::cos(a), e = std::cos(d) * std::sin(a), n = std::sin(d);
    // With y up, north goes to +y and the 6h direction to −z, which keeps the axes right-handed. A
    // star at 6h on the equator is (0, 0, −1000) with y up and (0, 1000, 0) with z up.
    return up == UpAxis::Y ? Vec{1000 * x, 1000 * n, -1000 * e} : Vec{1000 * x, 1000 * e, 1000 * n};
}

// Takes right ascension in hours. Catalogues that give it in degrees have it divided by 15 in the
// fixtures below.
CataloguePosition Position(double hours, double degrees, float magnitude) {
    CataloguePosition pos;
    pos.rightAscensionHours = hours;
    pos.declinationDegrees = degrees;
    pos.magnitude = magnitude;
    return pos;
}

// Without a limit stars of every magnitude are kept, as nullopt is different from a limit of 0.
ImportOptions Options(CatalogueFormat format, UpAxis up = UpAxis::Y, std::optional<float> limit = std::nullopt) {
    ImportOptions options;
    options.format = format;
    options.up = up;
    options.maxMagnitude = limit;
    return options;
}

// 6h 45m 9s becomes 6 + 0.75 + 0.0025 = 6.7525 hours.
double Hours(int h, int m, double s) { return h + m / 60.0 + s / 3600.0; }
// The sign is a separate argument and covers the whole sum, so −16° 42′ 58″ is −16.7161 and not
// −16 plus the minutes. It also lets a declination between 0 and −1 degree be written.
double Degrees(int sign, int d, int m, double s) { return sign * (d + m / 60.0 + s / 3600.0); }

// Each axis is compared alone, so a swapped or mirrored axis shows up as such in the failure, and
// the label tells which star it was.
void ExpectNear(const StarEntry& s, const Vec& v, double tolerance, const std::string& what) {
    EXPECT_NEAR(s.x, v.x, tolerance) << what;
    EXPECT_NEAR(s.y, v.y, tolerance) << what;
    EXPECT_NEAR(s.z, v.z, tolerance) << what;
}

// Sirius, α 6h 45m 9s, δ −16° 42′ 58″.
const double SiriusRa = Hours(6, 45, 9), SiriusDec = Degrees(-1, 16, 42, 58);

// ---------------------------------------------------------------------------------------
// The frame

struct FrameCase {
    double hours, degrees;
    // The expected vector for each choice of up axis, written out by hand and not computed with
    // Equatorial.
    Vec upY, upZ;
};

TEST(CatalogueFrame, PoleAndZeroHoursPointWhereTheAxisSays) {
    const double h = 1000 * std::numbers::sqrt2 / 2;
    // The poles are given at 3h and 9h because right ascension must make no difference there. The
    // 45 degree cases mix two axes, so that a wrong sign on one of them cannot hide behind a zero.
    const FrameCase cases[] = {
        {0, 0, {1000, 0, 0}, {1000, 0, 0}},    {6, 0, {0, 0, -1000}, {0, 1000, 0}},
        {12, 0, {-1000, 0, 0}, {-1000, 0, 0}}, {18, 0, {0, 0, 1000}, {0, -1000, 0}},
        {3, 90, {0, 1000, 0}, {0, 0, 1000}},   {9, -90, {0, -1000, 0}, {0, 0, -1000}},
        {0, 45, {h, h, 0}, {h, 0, h}},         {6, -45, {0, -h, -h}, {0, h, -h}},
    };
    for (const FrameCase& c : cases) {
        CataloguePosition pos = Position(c.hours, c.degrees, 1.5f);
        std::string what = std::to_string(c.hours) + "h " + std::to_string(c.degrees) + "°";
        ExpectNear(ToStarEntry(pos, UpAxis::Y), c.upY, 0.001, what + " --up y");
        ExpectNear(ToStarEntry(pos, UpAxis::Z), c.upZ, 0.001, what + " --up z");
    }
}

TEST(CatalogueFrame, SiriusLiesWhereItsCoordinatesPut) {
    CataloguePosition pos = Position(SiriusRa, SiriusDec, -1.46f);
    StarEntry y = ToStarEntry(pos, UpAxis::Y);
    ExpectNear(y, Equatorial(SiriusRa, SiriusDec, UpAxis::Y), 0.001, "--up y");
    // A literal vector as a second opinion: Equatorial and the import could share a mistake, and
    // these numbers would show it. They are rounded to a tenth, hence the wider tolerance.
    ExpectNear(y, {-187.5, -287.6, -939.2}, 0.5, "--up y, the published rounding");
    ExpectNear(ToStarEntry(pos, UpAxis::Z), Equatorial(SiriusRa, SiriusDec, UpAxis::Z), 0.001, "--up z");
    // Directions lie on a sphere of radius 1000. The cast comes before the multiplication so the
    // squares are taken in double.
    EXPECT_NEAR(std::sqrt(double(y.x) * y.x + double(y.y) * y.y + double(y.z) * y.z), 1000.0, 0.001);
    EXPECT_EQ(y.magnitude, -1.46f);
    // A plain conversion leaves the brightness byte at zero, and the file tests below look for the
    // same zero in the written bytes.
    EXPECT_EQ(y.brightness, 0);
}

// ---------------------------------------------------------------------------------------
// Both formats

struct FixtureStar {
    double hours, degrees;
    float magnitude;
    // Left empty, the import is expected to give NaN for this star, not 0, which would be a valid
    // colour.
    std::optional<float> colour = std::nullopt;  // B−V
};

struct FormatCase {
    // Also the value given to --format on the command line, so it has to match the program's
    // spelling, hyphens included.
    const char* name;
    CatalogueFormat format;
    std::string text;
    // Only the lines that should be accepted, in the order the import must return them.
    std::vector<FixtureStar> stars;      // in file order
    // Comment lines and blank lines count towards the numbers, as they would in an editor.
    std::vector<int64_t> badLines;       // 1-based
    double tolerance;                    // of the written coordinates' rounding, in units of 1000
    // Runs parallel to badLines: entry k must appear in the reason given for the k-th bad line.
    std::vector<std::string> badFields;  // for each bad line, the field its reason names
};

// A '|'-separated record from its fields, each padded to its width as the catalogue's
// byte-by-byte description gives them (numbers right-aligned, flags left).
std::string BarRecord(const std::vector<std::pair<int, std::string>>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += '|';
        const auto& [width, text] = fields[i];
        // Padding goes on the left, so "4.20" in a field of 7 gets three spaces. The maximum with
        // 0 keeps a text longer than its field from turning into a huge size_t; such a text is
        // written whole and shifts what follows.
        line += std::string(static_cast<size_t>(std::max(0, width - static_cast<int>(text.size()))), ' ') + text;
    }
    return line;
}

// hip_main.dat up to its V-I field, 264 bytes: H, HIP, Proxy, RAhms, DEdms, Vmag, VarFlag,
// r_Vmag, RAdeg, DEdeg, AstroRef, Plx, pmRA, pmDE, five errors, ten correlations, F1, F2,
// HIP, BTmag, e_BTmag, VTmag, e_VTmag, m_BTmag, B-V, e_B-V, r_B-V, V-I.
std::string HipMainLine(const char* hip, const char* raHms, const char* deDms, const char* vmag, const char* raDeg,
                        const char* deDeg, const char* pmRa, const char* pmDe, const char* bv) {
    std::vector<std::pair<int, std::string>> f = {
        {1, "H"},    {12, hip},   {1, " "},    {11, raHms}, {11, deDms}, {5, vmag}, {1, " "},
        {1, "H"},    {12, raDeg}, {12, deDeg}, {1, " "},    {7, "4.20"}, {8, pmRa}, {8, pmDe},
        {6, "0.55"}, {6, "0.42"}, {6, "0.77"}, {6, "0.61"}, {6, "0.38"},
    };
    // The ten correlation fields hold the same filler, there only to put the later columns at
    // their right places.
    for (int i = 0; i < 10; ++i) f.push_back({5, "0.01"});
    // The identifier comes a second time before the photometry, so the same argument fills both
    // fields.
    f.insert(f.end(), {{3, "0"},
                       {5, "1.20"},
                       {6, hip},
                       {6, "0.400"},
                       {5, "0.003"},
                       {6, "0.300"},
                       {5, "0.002"},
                       {1, " "},
                       {6, bv},
                       {5, "0.003"},
                       {1, "G"},
                       {4, "0.20"}});
    return BarRecord(f);
}

// catalog.dat, 206 bytes: TYC, pflag, mRAdeg, mDEdeg, pmRA, pmDE, four errors, two mean
// epochs, Num, four goodness values, BTmag, e_BTmag, VTmag, e_VTmag, prox, TYC, HIP+CCDM,
// RAdeg, DEdeg, two epochs − 1990, two errors, posflg, corr.
std::string Tycho2Line(const char* tyc, const char* pflag, const char* mRa, const char* mDe, const char* pmRa,
                       const char* pmDe, const char* bt, const char* vt, const char* ra, const char* de) {
    // Fields without an argument hold constant filler. Two positions are passed: the mean one, mRa
    // and mDe, and the observed one, ra and de, which the import falls back on when the mean is
    // blank.
    return BarRecord(
        {{12, tyc},  {1, pflag}, {12, mRa},      {12, mDe},      {7, pmRa},    {7, pmDe},  {3, "12"},  {3, "11"},
         {4, "1.3"}, {4, "1.2"}, {7, "1990.23"}, {7, "1990.71"}, {2, "14"},    {3, "0.9"}, {3, "1.1"}, {3, "0.8"},
         {3, "1.0"}, {6, bt},    {5, "0.014"},   {6, vt},        {5, "0.009"}, {3, "999"}, {1, "T"},   {9, "  27989  "},
         {12, ra},   {12, de},   {4, "1.62"},    {4, "1.55"},    {5, "5.1"},   {5, "4.8"}, {1, " "},   {4, "-0.1"}});
}

// V from Gaia's G and BP−RP by the DR2 relation G − V = −0.01760 − 0.006860 c − 0.1732 c².
float GaiaV(float g, float c) { return static_cast<float>(g - (-0.01760 - 0.006860 * c - 0.1732 * c * c)); }

// B−V whose G − V by the same table's B−V relation, −0.02907 − 0.02385 b − 0.2297 b² −
// 0.001768 b³, is the one of BP−RP c: found by a fine scan from the relation's turning point
// (−0.05) to its red end (2.4), the ends standing for colours beyond them.
float GaiaBv(float c) {
    // The G − V that the BP−RP relation gives. The scan then looks for the B−V that gives the same
    // G − V.
    double target = -0.01760 - 0.006860 * c - 0.1732 * double(c) * c;
    double best = -0.05;
    // The relation falls from −0.05 on, so the last value still at or above the target is the
    // answer. For c = −0.10 the target is −0.0186, above the relation's −0.0285 at the start, so
    // the result stays at −0.05. A target below the whole range ends near 2.4.
    for (double b = -0.05; b <= 2.4; b += 1e-5)
        if (-0.02907 - 0.02385 * b - 0.2297 * b * b - 0.001768 * b * b * b >= target) best = b;
    // The step of 1e-5 bounds the error of the scan, and the comparison in FormatTest allows ten
    // times that.
    return static_cast<float>(best);
}

// Lines as each catalogue writes them: Sirius, Rigel and Betelgeuse (and one more), between
// comments and a blank line, with bad lines of different kinds.
std::vector<FormatCase> FormatCases() {
    char sirius[128];
    // Declination comes first in this format and right ascension second. Four decimals give
    // −16.7161 and 6.7525, and that rounding is why the case has the widest tolerance.
    std::snprintf(sirius, sizeof sirius, "%8.4f %7.4f -1.46 \"  9Alp CMa\" 2491  48915 151881", SiriusDec, SiriusRa);
    // The first literal is wrapped in std::string so that + joins strings. The numbers at the
    // right are the ones badLines refers to: a line added or removed here moves them.
    std::string bsc = std::string("# Bright stars, a few of them\n") +                // 1
                      "\n" +                                                          // 2
                      "#    Dec      RA   Mag         Name  BSN     HD    SAO\n" +    // 3
                      sirius + "\n" +                                                 // 4
                      " -8.2017  5.2423  0.12 \" 19Bet Ori\" 1713  34085 131907\n" +  // 5
                      "  7.4069  5.9x95  0.50 \" 58Alp Ori\" 2061  39801 113271\n" +  // 6: RA not a number
                      "  7.4069  5.9195  0.50\r\n" +                                  // 7: CRLF, the magnitude last
                      " 95.0000  1.0000  2.00\n" +                                    // 8: past the pole
                      " 12.0000  3.0000\n";                                           // 9: no magnitude
    // Columns are fixed and may touch, as in "-000546.0-001223.1", so splitting at spaces would
    // not read them. Seconds of exactly 60.00 roll over, 0h 32m 60s being 0h 33m 0s, while 60.01
    // is refused.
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
        "003260.01 +625554.4 +000004.0-000002.100000.8 04.1700.13B1 0\n" +  // 12: past 60 seconds
        "051432.27 -081205.9 +000001.9-000000.600004.2 00.18-0.x3B8 0\n";   // 13: B-V not a number
    // The good records cover LF and CRLF endings and a blank B-V, which is no error. The last
    // record swaps its leading H for a T and leaves its other arguments blank, so the catalogue
    // field is what must be named.
    std::string hipMain =
        std::string(HipMainLine("32349", "06 45 09.25", "-16 42 47.3", "-1.44", "101.28854105", "-16.71314306",
                                "-546.01", "-1223.08", "-0.009")) +
        "\n" +  // 1: Sirius
        HipMainLine("24436", "05 14 32.27", "-08 12 05.9", " 0.18", "78.63446353", "-08.20163919", "1.87", "-0.56",
                    "-0.031") +
        "\r\n" +  // 2: Rigel, CRLF
        "\n" +    // 3
        HipMainLine("27989", "05 55 10.29", "+07 24 25.3", " 0.45", "88.79287161", "+07.40703634", "27.33", "10.86",
                    "") +
        "\n" +  // 4: Betelgeuse without its B-V
        HipMainLine("27989", "05 55 10.29", "+07 24 25.3", " 0.4x", "88.79287161", "+07.40703634", "27.33", "10.86",
                    "1.500") +
        "\n" +  // 5: Vmag
        HipMainLine("27989", "05 55 10.29", "+07 24 25.3", " 0.45", "", "+07.40703634", "27.33", "10.86", "1.500") +
        "\n" +  // 6: no RAdeg
        HipMainLine("27989", "05 55 10.29", "+07 24 25.3", " 0.45", "88.79287161", "+07.40703634", "27.33", "10.86",
                    "1.5O0") +
        "\n" +                                                                    // 7: B-V with a letter O
        "T" + HipMainLine("1", "", "", "", "", "", "", "", "").substr(1) + "\n";  // 8: not a Hipparcos record
    // The last record is cut at 170 of its 206 bytes. RAdeg ends at byte 164 and DEdeg fills 166
    // to 177, so the cut falls inside DEdeg. As its mean position is blank too, the reason must
    // name DEdeg.
    std::string tycho2 =
        Tycho2Line("0129 01873 1", " ", "088.79293899", "+07.40706400", "   27.3", "   10.9", " 2.573", " 0.852",
                   "088.79287990", "+07.40703050") +
        "\n" +  // 1: Betelgeuse
        Tycho2Line("5331 01752 1", "P", "078.63446701", "-08.20163834", "    1.9", "   -0.6", " 0.130", " 0.156",
                   "078.63446201", "-08.20163811") +
        "\r\n" +  // 2: Rigel, the photocentre of two entries
        Tycho2Line("0713 00045 1", " ", "045.12345678", "+12.00000000", "   -3.1", "    5.5", "      ", "11.420",
                   "045.12345001", "+11.99999912") +
        "\n" +  // 3: no BT: VT stands for V, no colour
        Tycho2Line("5949 02777 1", "X", "            ", "            ", "       ", "       ", " 9.875", "      ",
                   "101.28715533", "-16.71611586") +
        "\n" +  // 4: no mean position: the observed one
        "\n" +  // 5
        Tycho2Line("0129 01873 1", " ", "088.79293899", "+07.40706400", "   27.3", "   1O.9", " 2.573", " 0.852",
                   "088.79287990", "+07.40703050") +
        "\n" +  // 6: pmDE with a letter O
        Tycho2Line("0129 01873 1", "Q", "088.79293899", "+07.40706400", "   27.3", "   10.9", " 2.573", " 0.852",
                   "088.79287990", "+07.40703050") +
        "\n" +  // 7: an unknown flag
        Tycho2Line("0129 01873 1", " ", "088.79293899", "+07.40706400", "   27.3", "   10.9", "      ", "      ",
                   "088.79287990", "+07.40703050") +
        "\n" +  // 8: no magnitude
        Tycho2Line("5949 02777 1", "X", "", "", "", "", " 9.875", "", "101.28715533", "").substr(0, 170) + "\n";  // 9
    std::string gaia =
        std::string("# from the archive, a few columns\n") +                                          // 1
        "solution_id,designation,ra,dec,pmra,pmdec,phot_g_mean_mag,bp_rp\n" +                         // 2
        "1636148068921376768,\"Gaia DR3 3017364132641910144\",83.0016,-5.391,1.2,-0.4,5.12,0.82\n" +  // 3
        "1636148068921376768,\"Gaia DR3 66798999012, \"\"Alcyone\"\"\",56.871152,24.105136,19.34,"
        "-43.67,2.73,-0.10\r\n" +                                    // 4
        "1636148068921376768,Gaia DR3 6345,10.5,-89.5,,,13.25,\n" +  // 5
        "1636148068921376768,Gaia DR3 1,10.5,-80.5,,,,0.9\n" +       // 6: no G
        "1636148068921376768,Gaia DR3 2,10.5,-80.5,,,12.0\n" +       // 7: short
        "1636148068921376768,Gaia DR3 3,10.5,-90.5,,,12.0,0.9\n" +   // 8: past the pole
        "1636148068921376768,Gaia DR3 4,10.5,-80.5,,,12.0,0.9x\n";   // 9
    // Right ascensions in degrees are divided by 15 to give hours. For Tycho-2, V is VT − 0.090
    // (BT − VT) and B−V is 0.850 (BT − VT): Betelgeuse's 2.573 and 0.852 differ by 1.721, giving V
    // 0.697 and B−V 1.463. With only one of BT and VT, that one stands for V and there is no
    // colour.
    return {
        {"bsc",
         CatalogueFormat::Bsc,
         bsc,
         {{SiriusRa, SiriusDec, -1.46f}, {5.2423, -8.2017, 0.12f}, {5.9195, 7.4069, 0.50f}},
         {6, 8, 9},
         // four decimals of a degree or an hour: at most 0.00005 h = 0.0131 units of 1000
         0.02,
         {"right ascension", "declination", "magnitude"}},
        {"hipparcos-text",
         CatalogueFormat::HipparcosText,
         hip,
         {{SiriusRa, SiriusDec, -1.44f, 0.01f},
          {Hours(5, 14, 32.27), Degrees(-1, 8, 12, 5.9), 0.18f, -0.03f},
          {Hours(5, 55, 10.31), Degrees(1, 7, 24, 25.4), 0.45f, 1.50f},
          {Hours(0, 33, 0), Degrees(1, 62, 55, 54.4), 4.17f, 0.13f}},
         {6, 9, 10, 12, 13},
         0.001,
         {"magnitude", "right ascension", "the magnitude ends", "right ascension", "B-V"}},
        {"hip-main",
         CatalogueFormat::HipMain,
         hipMain,
         {{101.28854105 / 15, -16.71314306, -1.44f, -0.009f},
          {78.63446353 / 15, -8.20163919, 0.18f, -0.031f},
          {88.79287161 / 15, 7.40703634, 0.45f, std::nullopt}},
         {5, 6, 7, 8},
         0.001,
         {"Vmag", "RAdeg", "B-V", "Catalog"}},
        {"tycho2",
         CatalogueFormat::Tycho2,
         tycho2,
         {{88.79293899 / 15, 7.40706400, 0.852f - 0.090f * (2.573f - 0.852f), 0.850f * (2.573f - 0.852f)},
          {78.63446701 / 15, -8.20163834, 0.156f - 0.090f * (0.130f - 0.156f), 0.850f * (0.130f - 0.156f)},
          {45.12345678 / 15, 12.00000000, 11.420f, std::nullopt},
          {101.28715533 / 15, -16.71611586, 9.875f, std::nullopt}},
         {6, 7, 8, 9},
         0.001,
         {"pmDE", "pflag", "BTmag and VTmag", "DEdeg"}},
        {"gaia-csv",
         CatalogueFormat::GaiaCsv,
         gaia,
         {{83.0016 / 15, -5.391, GaiaV(5.12f, 0.82f), GaiaBv(0.82f)},
          {56.871152 / 15, 24.105136, GaiaV(2.73f, -0.10f), GaiaBv(-0.10f)},
          {10.5 / 15, -89.5, 13.25f, std::nullopt}},
         {6, 7, 8, 9},
         0.001,
         {"phot_g_mean_mag", "cells", "dec", "bp_rp"}},
    };
}

// GoogleTest finds this by its name and argument types and prints the format's name in messages
// instead of the bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

// Imports the format's text once for each up axis and holds the result against the fixture: stars
// in file order first, then the bad lines with their numbers and reasons.
TEST_P(FormatTest, StarsConvertAndBadLinesAreCountedByNumber) {
    const FormatCase& c = GetParam();
    for (UpAxis up : {UpAxis::Y, UpAxis::Z}) {
        std::istringstream in(c.text);
        ImportResult r = ImportCatalogue(in, Options(c.format, up));
        // Fatal, because the loop below indexes both lists with the same i.
        ASSERT_EQ(r.stars.size(), c.stars.size());
        EXPECT_EQ(r.starLines, static_cast<int64_t>(c.stars.size()));
        for (size_t i = 0; i < c.stars.size(); ++i) {
            const FixtureStar& f = c.stars[i];
            ExpectNear(r.stars[i], Equatorial(f.hours, f.degrees, up), c.tolerance, "star " + std::to_string(i));
            EXPECT_FLOAT_EQ(r.stars[i].magnitude, f.magnitude) << "star " << i;
            EXPECT_EQ(r.stars[i].brightness, 0);
            // One entry per star even when the format has no colour at all, as with bsc, so the
            // two lists can be indexed together.
            ASSERT_EQ(r.colourIndex.size(), r.stars.size());
            if (f.colour)
                EXPECT_NEAR(r.colourIndex[i], *f.colour, 1e-4) << "star " << i;  // the scan's step
            else
                EXPECT_TRUE(std::isnan(r.colourIndex[i])) << "star " << i << " has B-V " << r.colourIndex[i];
        }
        EXPECT_EQ(r.badLines, static_cast<int64_t>(c.badLines.size()));
        std::vector<int64_t> numbers;
        // firstBad is capped, but no fixture has more than five bad lines, so the numbers gathered
        // here are the complete list.
        for (size_t k = 0; k < r.firstBad.size(); ++k) {
            const studio::BadLine& b = r.firstBad[k];
            numbers.push_back(b.number);
            // Checked before badFields is indexed, in case the import refuses more lines than
            // expected.
            ASSERT_LT(k, c.badFields.size());
            // Only the field's name has to occur in the reason, so its wording can change without
            // touching the fixtures.
            EXPECT_NE(b.reason.find(c.badFields[k]), std::string::npos)
                << "line " << b.number << " should name " << c.badFields[k] << ": " << b.reason;
        }
        EXPECT_EQ(numbers, c.badLines);
    }
}

TEST_P(FormatTest, MaxMagnitudeLeavesOutTheDimmer) {
    const FormatCase& c = GetParam();
    // The limit itself is kept.
    for (float limit : {-5.0f, c.stars[0].magnitude, 0.2f, 0.5f, 30.0f}) {
        std::istringstream in(c.text);
        ImportResult r = ImportCatalogue(in, Options(c.format, UpAxis::Y, limit));
        std::vector<float> expected;
        for (const FixtureStar& f : c.stars)
            if (f.magnitude <= limit) expected.push_back(f.magnitude);
        std::vector<float> kept;
        for (const StarEntry& s : r.stars) kept.push_back(s.magnitude);
        ASSERT_EQ(kept.size(), expected.size()) << "limit " << limit;
        for (size_t i = 0; i < kept.size(); ++i) EXPECT_FLOAT_EQ(kept[i], expected[i]) << "limit " << limit;
        // Only stars that were read and then dropped count as dimmer. Bad lines are not part of
        // this number.
        EXPECT_EQ(r.dimmerLeftOut, static_cast<int64_t>(c.stars.size() - expected.size())) << "limit " << limit;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest, ::testing::ValuesIn(FormatCases()), [](const auto& info) {
    std::string name = info.param.name;
    // GoogleTest allows only letters, digits and underscores in a test's name, so hip-main becomes
    // hip_main here.
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

TEST(CatalogueImport, OnlyTheFirstFewBadLinesAreKeptButAllAreCounted) {
    std::string text;
    // No line starts with a number, so each one is refused, and nine is more than the import keeps
    // reasons for.
    for (int i = 0; i < 9; ++i) text += "not a star\n";
    std::istringstream in(text);
    ImportResult r = ImportCatalogue(in, Options(CatalogueFormat::Bsc));
    EXPECT_EQ(r.badLines, 9);
    ASSERT_EQ(r.firstBad.size(), studio::MaxReportedBadLines);
    // The kept ones must be the earliest, numbered 1 upwards, not the last ones seen.
    for (size_t i = 0; i < r.firstBad.size(); ++i) EXPECT_EQ(r.firstBad[i].number, static_cast<int64_t>(i) + 1);
    EXPECT_TRUE(r.stars.empty());
}

// ---------------------------------------------------------------------------------------
// The program

using tervane_test::ProgramRun;

// Runs the built program in a directory of its own for each test and looks at its exit code, its
// output and the files it leaves.
class ImportProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_.emplace("import");
        dir = scratch_->Path().string();
    }
    void TearDown() override { scratch_.reset(); }

    // The program runs inside the scratch directory, so file names in args can be plain, and
    // messages that repeat them can be compared as written.
    ProgramRun Run(const std::string& args) { return tervane_test::RunProgramIn(dir, TERVANE_PROGRAM, args); }
    std::string Read(const std::string& path) {
        // Binary mode, as the star file is counted and compared byte by byte.
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before a program is started to read it.
    void Write(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }
    bool Exists(const std::string& name) { return std::filesystem::exists(dir + "/" + name); }

    // Optional so that the directory is made in SetUp and let go in TearDown, and not tied to the
    // fixture's own construction.
    std::optional<tervane_test::ScratchDir> scratch_;
    std::string dir;
};

TEST_F(ImportProgramTest, BadLinesAreReportedWithTheirNumbersAndTheRestWritten) {
    // The rounds share one directory, and each import writes over the out.stb of the round before.
    // The size check at the end therefore also shows that no longer old content remains.
    for (const FormatCase& c : FormatCases()) {
        Write("in.txt", c.text);
        ProgramRun run = Run(std::string("catalogue import --format ") + c.name + " in.txt out.stb");
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
        for (int64_t n : c.badLines)
            EXPECT_NE(run.err.find("in.txt:" + std::to_string(n) + ": "), std::string::npos)
                << c.name << ", line " << n << ":\n"
                << run.err;
        // The line break straight after "stars" matters: with up to five bad lines the summary
        // must not add the note about the first five.
        std::string bad = "in.txt: " + std::to_string(c.badLines.size()) + " lines not read as stars\n";
        EXPECT_NE(run.err.find(bad), std::string::npos) << run.err;
        std::string written = "out.stb: " + std::to_string(c.stars.size()) + " stars from in.txt";
        EXPECT_NE(run.out.find(written), std::string::npos) << run.out;
        // Four bytes of count, then 17 for each star: four floats and the brightness byte. Three
        // stars make 55 bytes.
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
    // These are counted in the summary only, so their numbers must not turn up anywhere in the
    // messages.
    for (int n = 7; n <= 9; ++n) EXPECT_EQ(run.err.find("in.txt:" + std::to_string(n) + ": "), std::string::npos);
    EXPECT_NE(run.err.find("8 lines not read as stars (the first 5 above)"), std::string::npos) << run.err;
}

TEST_F(ImportProgramTest, AnOutputWithoutStarsIsRefused) {
    struct Case {
        const char* what;
        std::string text;
        const char* extra;
    };
    // Different ways to end with no star: nothing to read, nothing readable, and stars of 4.00 and
    // 5.00 that are read well but lie beyond the limit of 3.5.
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
        // No case writes the file, so one found here comes from the case just run.
        EXPECT_FALSE(Exists("out.stb")) << c.what;
    }
}

TEST_F(ImportProgramTest, BadOptionsAndMissingInputWriteNothing) {
    // A valid star, so that a refusal can only come from the options or the missing input file.
    Write("in.txt", "  0.0000  0.0000  1.00\n");
    // In turn: an unknown format, an unknown axis, a limit that is not a number, no format at all,
    // and an input that does not exist.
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
    // Entry 1 is hipparcos-text, the format the command below names. If the order in FormatCases
    // changes, this index has to follow.
    const FormatCase c = FormatCases()[1];
    Write("in.txt", c.text);
    for (const char* up : {"y", "z"}) {
        UpAxis axis = up[0] == 'y' ? UpAxis::Y : UpAxis::Z;
        ProgramRun made = Run(std::string("catalogue import --format hipparcos-text --up ") + up + " in.txt sky.stb");
        ASSERT_EQ(made.exitCode, 0) << made.err;

        std::string bytes = Read(dir + "/sky.stb");
        ASSERT_EQ(bytes.size(), 4u + 17u * c.stars.size());
        int32_t count;
        // Copied out because the string's bytes need not be aligned for an int32_t.
        std::memcpy(&count, bytes.data(), 4);
        EXPECT_EQ(count, static_cast<int32_t>(c.stars.size()));
        std::vector<StarEntry> stars;
        int64_t read = 0;
        ASSERT_EQ(studio::ReadStarFile(dir + "/sky.stb", stars, read), studio::StarFileStatus::Ok);
        for (size_t i = 0; i < c.stars.size(); ++i) {
            // Star i starts at 4 + 17 * i and its brightness is the last byte, 16 further on: for
            // star 1 that is byte 37.
            EXPECT_EQ(bytes[4 + 17 * i + 16], '\0') << "brightness byte of star " << i;
            const FixtureStar& f = c.stars[i];
            ExpectNear(stars[i], Equatorial(f.hours, f.degrees, axis), c.tolerance, "star " + std::to_string(i));
            // Compared exactly, since the magnitude goes through the file as a float without being
            // turned into text.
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
            // Lines that do not start with an index and four numbers, such as the count, are
            // passed over. The index check protects the lookups below.
            if (!(fields >> index >> x >> y >> z >> magnitude) || index >= stars.size()) continue;
            // show prints four decimals of the coordinates and five of the magnitude
            EXPECT_NEAR(x, stars[index].x, 0.00005 + 1e-4) << line;
            EXPECT_NEAR(y, stars[index].y, 0.00005 + 1e-4) << line;
            EXPECT_NEAR(z, stars[index].z, 0.00005 + 1e-4) << line;
            EXPECT_NEAR(magnitude, c.stars[index].magnitude, 0.000005 + 1e-6) << line;
            ++rows;
        }
        // Without this the loop could skip every line and still pass.
        EXPECT_EQ(rows, c.stars.size()) << shown.out;
    }
}

}  // namespace

namespace {

using tervane_test::ProgramRun;

// Four stars of the hipparcos-text fixture, one to each class: Rigel (B−V −0.03), Sirius
// (0.01), the 4.17 star (0.13), Betelgeuse (1.50).
const char* FourStars =
    "064509.00 -164258.0 -000546.0-001223.100379.2 -1.4400.01A0 1            , alp CMa, Sirius\n"
    "051432.27 -081205.9 +000001.9-000000.600004.2 00.18-0.03B8 0 0.05   2.07, bet Ori, Rigel\n"
    "055510.31 +072425.4 +000027.3+000010.900007.6 00.4501.50M2 0            , alp Ori, Betelgeuse\n"
    "003260.00 +625554.4 +000004.0-000002.100000.8 04.1700.13B1 0\n";

// The same kind of scratch-directory runner as ImportProgramTest, with a way to read single values
// back out of a settings block through the program itself.
class ColourProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_.emplace("colours");
        dir = scratch_->Path().string();
    }
    void TearDown() override { scratch_.reset(); }
    ProgramRun Run(const std::string& args) { return tervane_test::RunProgramIn(dir, TERVANE_PROGRAM, args); }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }
    bool Exists(const std::string& name) { return std::filesystem::exists(dir + "/" + name); }
    // `settings show`'s value of one field.
    std::string Field(const std::string& block, const std::string& name) {
        // Goes through `settings show` and does not parse the block here, so the tests do not
        // depend on the block's layout.
        ProgramRun shown = Run("settings show " + block);
        EXPECT_EQ(shown.exitCode, 0) << shown.err;
        std::string key = name + " = ";
        // The line break in front makes sure a whole field name is matched, not the end of a
        // longer one. A field that is not found gives an empty string.
        size_t at = shown.out.find("\n" + key);
        if (at == std::string::npos) return "";
        at += 1 + key.size();
        // The value runs to the end of its line, quotes included for strings. If no line break
        // follows, substr stops at the end of the output.
        return shown.out.substr(at, shown.out.find('\n', at) - at);
    }

    std::optional<tervane_test::ScratchDir> scratch_;
    std::string dir;
};

// std::stoul takes the text with or without 0x and throws on an empty string, so a field missing
// from the block ends the test here.
uint32_t Hex(const std::string& text) { return static_cast<uint32_t>(std::stoul(text, nullptr, 16)); }

TEST_F(ColourProgramTest, ClassesGoToTheirColoursAndTheBlockKeepsTheRest) {
    Write("in.txt", FourStars);
    // Values that the import has no reason to touch. starSize is set to 2.5 because the default is
    // 1.5, so a block built from the defaults would be noticed.
    ASSERT_EQ(Run("settings new base.tvs --set starSize=2.5 --set cameraName=Cam --set logScale=1").exitCode, 0);
    ProgramRun run =
        Run("catalogue import --format hipparcos-text in.txt sky.stb --colours quartiles --settings base.tvs "
            "--settings-out sky.tvs");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Star i of the file is of class i mod 4, bluest first.
    std::vector<StarEntry> stars;
    int64_t count = 0;
    ASSERT_EQ(studio::ReadStarFile(dir + "/sky.stb", stars, count), studio::StarFileStatus::Ok);
    std::vector<float> magnitudes;
    for (const StarEntry& s : stars) magnitudes.push_back(s.magnitude);
    // The input order is Sirius, Rigel, Betelgeuse, the 4.17 star. Sorted by B−V it becomes −0.03,
    // 0.01, 0.13, 1.50, and the magnitudes show that the stars moved with their colours.
    EXPECT_EQ(magnitudes, (std::vector<float>{0.18f, -1.44f, 4.17f, 0.45f}));
    // The block is the base with the four colours that the import printed.
    EXPECT_EQ(Field("sky.tvs", "starSize"), "2.5");
    EXPECT_EQ(Field("sky.tvs", "cameraName"), "\"Cam\"");
    EXPECT_EQ(Field("sky.tvs", "logScale"), "1");
    for (int c = 0; c < 4; ++c) {
        // The value read from the block is searched for in the import's output, so what was
        // printed and what was written have to agree. With four stars each class holds exactly
        // one.
        std::string value = Field("sky.tvs", "colours[" + std::to_string(c) + "]");
        EXPECT_NE(run.out.find("colours[" + std::to_string(c) + "]: 1 stars"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(value + " (red"), std::string::npos) << "colours[" << c << "] = " << value << "\n"
                                                                    << run.out;
    }
    // Red is in the lowest byte and blue in bits 16 to 23, so the first class must have more blue
    // than red and the last more red than blue.
    uint32_t blue = Hex(Field("sky.tvs", "colours[0]")), red = Hex(Field("sky.tvs", "colours[3]"));
    EXPECT_GT((blue >> 16) & 0xFF, blue & 0xFF) << std::hex << blue;
    EXPECT_GT(red & 0xFF, (red >> 16) & 0xFF) << std::hex << red;
    // Without --settings the base is the filter's defaults.
    ASSERT_EQ(
        Run("catalogue import --format hipparcos-text in.txt sky2.stb --colours quartiles --settings-out sky2.tvs")
            .exitCode,
        0);
    EXPECT_EQ(Field("sky2.tvs", "starSize"), "1.5");
    // The colours come from the stars and not from the base block, so both runs must give the same
    // one.
    EXPECT_EQ(Field("sky2.tvs", "colours[3]"), Field("sky.tvs", "colours[3]"));
}

TEST_F(ColourProgramTest, WhatCannotBeDoneIsRefusedAndNothingWritten) {
    // hipparcos-text lines that end after the magnitude: no B−V at all.
    std::string noColour;
    // Both lines are good stars that only lack the colour column, so the refusal has to be about
    // colour and not about bad lines.
    for (const char* line : {"064509.00 -164258.0 -000546.0-001223.100379.2 -1.44\n",
                             "051432.27 -081205.9 +000001.9-000000.600004.2 00.18\n"})
        noColour += line;
    Write("no-colour.txt", noColour);
    Write("bsc.txt", "  0.0000  0.0000  1.00\n");
    Write("in.txt", FourStars);
    Write("short.tvs", "not a block");
    struct Case {
        const char* args;
        const char* says;
    };
    // Each run has one thing wrong with it, and the message must name it: the colourless input,
    // the format, the missing or unknown option, the unreadable block or the value out of range.
    const Case cases[] = {
        {"--format hipparcos-text no-colour.txt out.stb --colours quartiles --settings-out out.tvs",
         "none of the 2 stars of no-colour.txt has a colour index"},
        {"--format bsc bsc.txt out.stb --colours quartiles --settings-out out.tvs", "bsc format has no colour index"},
        {"--format hipparcos-text in.txt out.stb --settings-out out.tvs", "--colours"},
        {"--format hipparcos-text in.txt out.stb --colours quartiles --settings short.tvs --settings-out out.tvs",
         "short.tvs"},
        {"--format hipparcos-text in.txt out.stb --colours rainbow", "rainbow"},
        {"--format hipparcos-text in.txt out.stb --brightness flux --response 0", "--response 0"},
        {"--format hipparcos-text in.txt out.stb --brightness flux --full-level 99", "--full-level 99"},
        {"--format hipparcos-text in.txt out.stb --epoch 1e9", "--epoch"},
    };
    for (const Case& c : cases) {
        ProgramRun run = Run(std::string("catalogue import ") + c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args << "\n" << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args << "\n" << run.err;
        // Both outputs are checked, since a star file written before the colours or the block
        // failed would leave half a result.
        EXPECT_FALSE(Exists("out.stb")) << c.args;
        EXPECT_FALSE(Exists("out.tvs")) << c.args;
    }
}

TEST_F(ColourProgramTest, EpochCarriesStarsAlongTheirProperMotion) {
    Write("in.txt", FourStars);
    // The same stars without --epoch serve as the starting positions.
    ASSERT_EQ(Run("catalogue import --format hipparcos-text in.txt now.stb").exitCode, 0);
    ProgramRun run = Run("catalogue import --format hipparcos-text in.txt later.stb --epoch 2100");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("4 moved to 2100 by their proper motion"), std::string::npos) << run.out;
    std::vector<StarEntry> now, later;
    int64_t count = 0;
    ASSERT_EQ(studio::ReadStarFile(dir + "/now.stb", now, count), studio::StarFileStatus::Ok);
    ASSERT_EQ(studio::ReadStarFile(dir + "/later.stb", later, count), studio::StarFileStatus::Ok);
    // Sirius moves 1.339″ a year: in a century 133.9″, 0.649 units of the 1000-unit sphere;
    // Rigel's 2.0 mas a year stays under the floats' rounding.
    auto distance = [](const StarEntry& a, const StarEntry& b) {
        // The differences are taken in double, as the movements looked for are small beside
        // coordinates of up to 1000.
        return std::hypot(double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z);
    };
    // Without --colours the file keeps the input's order, so 0 is Sirius and 1 is Rigel. There are
    // 206264.8 arc seconds in a radian, which turns 133.9 into 0.649 on a sphere of 1000.
    EXPECT_NEAR(distance(now[0], later[0]), 1000 * 133.9 / 206264.8, 0.005);
    EXPECT_LT(distance(now[1], later[1]), 0.002);
}

// The generator that makes Tycho-2-sized inputs for measuring the import writes records the
// import reads whole: every one a star, none refused.
TEST_F(ColourProgramTest, GeneratedTycho2RecordsAllImport) {
    const std::string generator = std::string(TERVANE_SOURCE_DIR) + "/tests/studio/catalogue/make_tycho2.py";
    // The quotes round the path keep it one argument if the source directory has a space in its
    // name.
    ProgramRun made = tervane_test::RunProgramIn(dir, "python3", "'" + generator + "' 3000 catalog.dat");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(std::filesystem::file_size(dir + "/catalog.dat"), 3000u * 208u);  // 206 bytes and CR LF
    ProgramRun run = Run("catalogue import --format tycho2 catalog.dat sky.stb --colours quartiles --epoch 2020");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Refused lines are reported on the error stream, so an empty one means that none was.
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("sky.stb: 3000 stars from catalog.dat"), std::string::npos) << run.out;
    // About 1 in 100 has no proper motion and 1 in 50 no colour.
    size_t moved = run.out.find(" moved to 2020"), coloured = run.out.find(" of 3000 stars have B-V");
    ASSERT_NE(moved, std::string::npos) << run.out;
    ASSERT_NE(coloured, std::string::npos) << run.out;
    // The number stands right before " moved to", so the search goes back to the space in front of
    // it, and std::stoi stops at the first character that is no digit.
    int movedCount = std::stoi(run.out.substr(run.out.rfind(' ', moved - 1) + 1));
    // Here the number opens its line, so the search goes back to the line break instead.
    int colouredCount = std::stoi(run.out.substr(run.out.rfind('\n', coloured) + 1));
    // About 2970 should move and about 2940 have a colour. The lower bounds leave room for chance,
    // and staying below 3000 shows that records with blank fields were among those read.
    EXPECT_GT(movedCount, 2900);
    EXPECT_LT(movedCount, 3000);
    EXPECT_GT(colouredCount, 2880);
    EXPECT_LT(colouredCount, 3000);
}

// The shipped skies as the build made them from the star list, looked at through the Orion
// example with the shipped block: Betelgeuse orange, Rigel blue-white.
class ShippedSkyTest : public ColourProgramTest {
protected:
    void SetUp() override {
        ColourProgramTest::SetUp();
        // The build puts the skies in a directory beside the program, so they are looked for there
        // and not in the scratch directory.
        stars = (std::filesystem::path(TERVANE_PROGRAM).parent_path() / "stars").string();
        // Skipping in SetUp keeps the test's body from running, so a build without the star list
        // is not reported as a failure.
        if (!std::filesystem::exists(stars + "/earth.tvs")) GTEST_SKIP() << "the build made no real sky (kstars-data)";
    }
    std::string stars;
};

TEST_F(ShippedSkyTest, BothSkiesAreWholeAndSortedIntoColourClasses) {
    struct Sky {
        const char* name;
        // Bounds on the star count, not an exact number, so that a slightly different star list
        // still passes.
        int64_t least, most;
    };
    for (const Sky& sky : {Sky{"earth", 8000, 10000}, Sky{"deep", 120000, 130000}}) {
        std::vector<StarEntry> read;
        int64_t count = 0;
        std::string file = stars + "/" + sky.name + ".stb";
        ASSERT_EQ(studio::ReadStarFile(file, read, count), studio::StarFileStatus::Ok) << file;
        EXPECT_GE(count, sky.least) << file;
        EXPECT_LE(count, sky.most) << file;
        std::string block = stars + "/" + sky.name + ".tvs";
        // The block names its sky by bare file name with no directory, so the pair can be moved
        // together. `settings show` prints strings in quotes.
        EXPECT_EQ(Field(block, "fileName"), "\"" + std::string(sky.name) + ".stb\"");
        EXPECT_EQ(Field(block, "useFile"), "1");
        // The classes run from blue-white to orange.
        uint32_t first = Hex(Field(block, "colours[0]")), last = Hex(Field(block, "colours[3]"));
        EXPECT_GT((first >> 16) & 0xFF, first & 0xFF) << block;
        EXPECT_GT(last & 0xFF, (last >> 16) & 0xFF) << block;
        ProgramRun settings = Run("settings show " + block);
        EXPECT_EQ(settings.err, "") << block;  // inside the setup dialog's ranges
    }
}

// Where a star lands in a 1920 × 1080 frame of data/orion.gltf: the camera's rotation and its
// horizontal field of view (from yfov and the file's aspect ratio, which the program keeps).
std::pair<double, double> OrionPixel(double hours, double degrees) {
    // The length of 1000 does not matter here, since both pixel coordinates are ratios of the
    // rotated components.
    Vec d = Equatorial(hours, degrees, UpAxis::Y);
    const double q[4] = {-0.010457, -0.052333, -0.000548, 0.998575};  // x, y, z, w
    // The inverse rotation takes the world into the camera's frame.
    const double u[3] = {-q[0], -q[1], -q[2]}, w = q[3], v[3] = {d.x, d.y, d.z};
    const double dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2], uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
    const double cross[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    double c[3];
    // Rotation by a quaternion (u, w) without a matrix: 2 (u·v) u + (w² − u·u) v + 2 w (u × v).
    for (int i = 0; i < 3; ++i) c[i] = 2 * dot * u[i] + (w * w - uu) * v[i] + 2 * w * cross[i];
    // Tangents scale with the picture's sides, not the angles, so the aspect ratio multiplies the
    // tangent of half the vertical angle. With 0.698132, or 40 degrees, that tangent grows from
    // 0.364 to 0.485.
    const double hfov = 2 * std::atan(std::tan(0.698132 / 2) * 1.333333);
    // The distance to the image plane in pixels: half the width of 1920 over 0.485 is about 1978.
    const double f = 960 / std::tan(hfov / 2);
    // The camera looks along −z, so −c[2] is the depth, and this holds only for directions in
    // front of it. Rows count downwards while the camera's y points up, hence the minus for the
    // second coordinate.
    return {960 + f * c[0] / -c[2], 540 - f * c[1] / -c[2]};
}

TEST_F(ShippedSkyTest, BetelgeuseIsRedderThanBlueAndRigelBluerThanRed) {
    // The size must stay 1920x1080, as OrionPixel has the centre (960, 540) and the half width
    // built in.
    ProgramRun run = Run("render --scene " + std::string(TERVANE_SOURCE_DIR) + "/data/orion.gltf --settings " + stars +
                         "/earth.tvs --set useFile=1 --size 1920x1080 --quiet --out orion.png");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    studio::Image image;
    std::string error;
    ASSERT_TRUE(studio::ReadPng(dir + "/orion.png", image, error)) << error;
    struct Star {
        const char* name;
        double hours, degrees;
        bool redder;
    };
    const Star cases[] = {{"Betelgeuse", Hours(5, 55, 10.31), Degrees(1, 7, 24, 25.4), true},
                          {"Rigel", Hours(5, 14, 32.27), Degrees(-1, 8, 12, 5.9), false}};
    for (const Star& s : cases) {
        auto [px, py] = OrionPixel(s.hours, s.degrees);
        // The star's light over a window of 9 × 9 pixels round where it should be; no other
        // bright star lies that close to either.
        int64_t red = 0, blue = 0;
        // Four pixels to each side of the computed place allow for the star's own spread and for
        // small differences in projection.
        for (int y = static_cast<int>(py) - 4; y <= static_cast<int>(py) + 4; ++y)
            for (int x = static_cast<int>(px) - 4; x <= static_cast<int>(px) + 4; ++x) {
                red += image.At(x, y).r;
                blue += image.At(x, y).b;
            }
        // Checked before the ratio, as a dark window would leave nothing to compare. The sum must
        // pass 4 × 65280 = 261120 over the 81 pixels.
        EXPECT_GT(red + blue, 4 * 0xFF00) << s.name << " at (" << px << ", " << py << ") is not lit";
        if (s.redder)
            EXPECT_GT(red, blue * 5 / 4) << s.name << " at (" << px << ", " << py << ")";
        else
            EXPECT_GT(blue, red * 5 / 4) << s.name << " at (" << px << ", " << py << ")";
    }
}

}  // namespace
