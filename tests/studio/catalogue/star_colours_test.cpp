// SPDX-License-Identifier: MIT
// Colour classes: temperatures from B−V, black-body colours, the four classes laid out so the
// filter's i mod 4 colours fall on them, and the flux response of the rewritten magnitudes.
#include "studio/catalogue/star_colours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "studio/catalogue/catalogue_import.h"
#include "studio/catalogue/star_file.h"

namespace {

using studio::BlackBodyRgb;
using studio::ColourClasses;
using studio::SortIntoColourClasses;
using studio::StarEntry;
using studio::TemperatureFromColourIndex;

int Red(uint32_t c) { return static_cast<int>(c & 0xFF); }
int Green(uint32_t c) { return static_cast<int>((c >> 8) & 0xFF); }
int Blue(uint32_t c) { return static_cast<int>((c >> 16) & 0xFF); }

TEST(StarColours, TemperaturesFollowTheColourIndex) {
    // The Sun (B−V 0.65, 5772 K), Vega (0.00, about 9600 K), Arcturus (1.23, about 4290 K):
    // the relation is a fit, good to a few per cent over main-sequence and giant stars.
    struct Case {
        double bv, kelvin, tolerance;
    };
    const Case cases[] = {{0.65, 5772, 0.02}, {0.00, 9600, 0.07}, {1.23, 4290, 0.03}};
    for (const Case& c : cases)
        EXPECT_NEAR(TemperatureFromColourIndex(c.bv), c.kelvin, c.kelvin * c.tolerance) << "B-V " << c.bv;
    // Bluer is hotter, all the way, and the ends of the fitted range hold beyond it.
    for (double bv = -0.4; bv < 2.0; bv += 0.05)
        EXPECT_GT(TemperatureFromColourIndex(bv), TemperatureFromColourIndex(bv + 0.05)) << bv;
    EXPECT_EQ(TemperatureFromColourIndex(-1.0), TemperatureFromColourIndex(-0.4));
    EXPECT_EQ(TemperatureFromColourIndex(5.5), TemperatureFromColourIndex(2.0));
}

TEST(StarColours, BlackBodiesRunFromRedThroughWhiteToBlue) {
    // Near D65's temperature the colour is almost white; cool bodies are full red with less
    // green and still less blue, hot ones full blue with less green and still less red.
    uint32_t white = studio::ToSettingsColour(BlackBodyRgb(6504));
    EXPECT_GE(std::min({Red(white), Green(white), Blue(white)}), 240) << std::hex << white;
    for (double kelvin : {2000.0, 3000.0, 4000.0, 5000.0}) {
        uint32_t c = studio::ToSettingsColour(BlackBodyRgb(kelvin));
        EXPECT_EQ(Red(c), 255) << kelvin;
        EXPECT_GT(Green(c), Blue(c)) << kelvin;
    }
    for (double kelvin : {8000.0, 10000.0, 20000.0, 40000.0}) {
        uint32_t c = studio::ToSettingsColour(BlackBodyRgb(kelvin));
        EXPECT_EQ(Blue(c), 255) << kelvin;
        EXPECT_GT(Green(c), Red(c)) << kelvin;
    }
    // Hotter bodies are bluer: the blue share grows and the red one shrinks.
    for (double kelvin = 2000; kelvin < 30000; kelvin *= 1.25) {
        studio::LinearRgb a = BlackBodyRgb(kelvin), b = BlackBodyRgb(kelvin * 1.25);
        EXPECT_LT(a.b / (a.r + a.g + a.b), b.b / (b.r + b.g + b.b)) << kelvin;
    }
}

TEST(StarColours, SettingsColourHoldsRedInTheLowByte) {
    // Linear 0.2 is 0.4845 on the sRGB curve, 124 of 255.
    EXPECT_EQ(studio::ToSettingsColour({1.0, 0.0, 0.2}), 0x007C00FFu);
    EXPECT_EQ(studio::ToSettingsColour({0.0, 0.2, 1.0}), 0x00FF7C00u);
}

std::vector<StarEntry> Stars(size_t n) {
    std::vector<StarEntry> stars(n);
    for (size_t i = 0; i < n; ++i) stars[i].magnitude = static_cast<float>(i);  // the catalogue's order, as a tag
    return stars;
}

// Every star keeps its place in one class, class c lies at indices ≡ c (mod 4), the classes
// run from blue to red without overlap, and each keeps its stars in the catalogue's order.
void ExpectLaidOut(const std::vector<float>& bv, const ColourClasses& result, const std::string& what) {
    const size_t n = bv.size();
    ASSERT_EQ(result.stars.size(), n) << what;
    std::vector<int> seen(n, 0);
    std::array<std::vector<size_t>, 4> members;
    for (size_t i = 0; i < n; ++i) {
        size_t original = static_cast<size_t>(result.stars[i].magnitude);
        ASSERT_LT(original, n) << what;
        ++seen[original];
        members[i % 4].push_back(original);
    }
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int k) { return k == 1; })) << what << ": a star lost";
    float fill = 0;  // the median of the known values, where unknown ones rank
    std::vector<float> known;
    for (float v : bv)
        if (!std::isnan(v)) known.push_back(v);
    if (!known.empty()) {
        std::sort(known.begin(), known.end());
        fill = known[known.size() / 2];
    }
    auto key = [&](size_t i) { return std::isnan(bv[i]) ? fill : bv[i]; };
    for (size_t c = 0; c < 4; ++c) {
        EXPECT_EQ(result.classes[c].stars, static_cast<int64_t>(members[c].size())) << what;
        EXPECT_TRUE(std::is_sorted(members[c].begin(), members[c].end())) << what << ", class " << c;
        if (c == 0 || members[c].empty() || members[c - 1].empty()) continue;
        float previousReddest = -1e9f, bluest = 1e9f;
        for (size_t i : members[c - 1]) previousReddest = std::max(previousReddest, key(i));
        for (size_t i : members[c]) bluest = std::min(bluest, key(i));
        EXPECT_LE(previousReddest, bluest) << what << ", classes " << c - 1 << " and " << c;
    }
}

TEST(ColourClasses, EveryCountFillsTheFourColoursInTurn) {
    for (size_t n = 1; n <= 13; ++n) {
        std::vector<float> bv(n);
        // Colours in an order unrelated to the catalogue's, with repeats.
        for (size_t i = 0; i < n; ++i) bv[i] = static_cast<float>((i * 7) % 5) * 0.3f - 0.2f;
        ExpectLaidOut(bv, SortIntoColourClasses(Stars(n), bv), "n " + std::to_string(n));
    }
}

TEST(ColourClasses, MediansGiveTheClassColours) {
    // Sixteen stars, four of each colour group: the classes are exactly the groups.
    const float groups[4] = {-0.2f, 0.3f, 0.9f, 1.6f};
    std::vector<float> bv;
    for (int i = 0; i < 16; ++i) bv.push_back(groups[(i * 3) % 4] + 0.01f * static_cast<float>(i % 3));
    ColourClasses result = SortIntoColourClasses(Stars(16), bv);
    ExpectLaidOut(bv, result, "groups");
    for (size_t c = 0; c < 4; ++c) {
        const studio::ColourClass& k = result.classes[c];
        EXPECT_GE(k.lowest, groups[c]);
        EXPECT_LE(k.highest, groups[c] + 0.021f);
        EXPECT_GE(k.median, k.lowest);
        EXPECT_LE(k.median, k.highest);
        EXPECT_DOUBLE_EQ(k.kelvin, TemperatureFromColourIndex(k.median));
        EXPECT_EQ(k.colour, studio::ToSettingsColour(BlackBodyRgb(k.kelvin)));
    }
    EXPECT_GT(Blue(result.classes[0].colour), Red(result.classes[0].colour));
    EXPECT_GT(Red(result.classes[3].colour), Blue(result.classes[3].colour));
}

TEST(ColourClasses, StarsWithoutColourRankAtTheMedian) {
    const float none = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> bv = {1.8f, none, -0.3f, 0.4f, none, 1.2f, 0.0f, none};
    ColourClasses result = SortIntoColourClasses(Stars(bv.size()), bv);
    ExpectLaidOut(bv, result, "unknown colours");
    int64_t withColour = 0;
    for (const studio::ColourClass& k : result.classes) withColour += k.withColour;
    EXPECT_EQ(withColour, 5);
    // The bluest and the reddest class hold only stars with a colour.
    EXPECT_EQ(result.classes[0].withColour, result.classes[0].stars);
    EXPECT_EQ(result.classes[3].withColour, result.classes[3].stars);
}

// The rewritten magnitudes give levels in proportion to flux^G on both of the filter's scales,
// up to the level's rounding, with the full level at and above the chosen magnitude.
TEST(FluxResponse, LevelsFollowFluxToThePowerG) {
    struct Scale {
        const char* name;
        studio::FilterScale scale;
    };
    const Scale scales[] = {
        {"logarithmic", {true, 0, 255}},
        {"linear 0..255", {false, 0, 255}},
        {"linear 20..200", {false, 20, 200}},
    };
    for (const Scale& s : scales) {
        auto level = [&](float m) {
            return s.scale.logarithmic ? studio::LogarithmicLevel(m)
                                       : studio::LinearLevel(m, s.scale.dimmest, s.scale.brightest);
        };
        const int top = s.scale.logarithmic ? 255 : s.scale.brightest - s.scale.dimmest;
        const int bottom = s.scale.logarithmic ? 0 : s.scale.dimmest;
        for (double g : {0.4, 0.5, 0.8, 1.0}) {
            for (double full : {0.0, 2.0}) {
                for (float m = -1.5f; m <= 9.0f; m += 0.5f) {
                    double share = std::min(1.0, std::pow(10.0, -0.4 * g * (m - full)));
                    int got = level(studio::FluxResponseMagnitude(m, g, full, s.scale)) - bottom;
                    EXPECT_NEAR(got, top * share, 0.5 + 1e-6)
                        << s.name << ", G " << g << ", full at " << full << ", magnitude " << m;
                }
            }
        }
    }
    // The ratio that makes a constellation read: magnitude 1 against magnitude 6 at G 0.8.
    studio::FilterScale log{true, 0, 255};
    int one = studio::LogarithmicLevel(studio::FluxResponseMagnitude(1, 0.8, 0, log));
    int six = studio::LogarithmicLevel(studio::FluxResponseMagnitude(6, 0.8, 0, log));
    EXPECT_EQ(one, 122);  // 255 × 10^(−0.32), rounded
    EXPECT_EQ(six, 3);    // 255 × 10^(−1.92)
}

TEST(ProperMotion, SiriusMovesAsItsMotionSays) {
    studio::CataloguePosition sirius;
    sirius.rightAscensionHours = 101.28715533 / 15;
    sirius.declinationDegrees = -16.71611586;
    sirius.hasProperMotion = true;
    sirius.pmRaMasPerYear = -546.01;  // times cos δ
    sirius.pmDecMasPerYear = -1223.07;
    sirius.epochYears = 2000.0;
    for (double year : {1900.0, 2000.0, 2100.0}) {
        studio::CataloguePosition p = studio::AtEpoch(sirius, year);
        double t = year - 2000.0;
        double cosDec = std::cos(sirius.declinationDegrees * M_PI / 180);
        // To first order, over centuries good to well under an arcsecond.
        double dDec = (p.declinationDegrees - sirius.declinationDegrees) * 3600.0;
        double dRa = (p.rightAscensionHours - sirius.rightAscensionHours) * 15.0 * 3600.0 * cosDec;
        EXPECT_NEAR(dDec, -1.22307 * t, 0.02) << year;
        EXPECT_NEAR(dRa, -0.54601 * t, 0.02) << year;
        EXPECT_EQ(p.epochYears, year);
    }
    studio::CataloguePosition still = sirius;
    still.hasProperMotion = false;
    EXPECT_EQ(studio::AtEpoch(still, 2500).declinationDegrees, sirius.declinationDegrees);
    // Across the pole and across 0h the position stays in range.
    studio::CataloguePosition polar = sirius;
    polar.rightAscensionHours = 23.9999;
    polar.declinationDegrees = 89.9999;
    polar.pmRaMasPerYear = 5000;
    polar.pmDecMasPerYear = 5000;
    studio::CataloguePosition moved = studio::AtEpoch(polar, 2100);
    EXPECT_LE(moved.declinationDegrees, 90.0);
    EXPECT_GE(moved.rightAscensionHours, 0.0);
    EXPECT_LT(moved.rightAscensionHours, 24.0);
}

TEST(GaiaPhotometry, TheSunsColoursComeBack) {
    // The Sun in Gaia's bands: BP−RP 0.82; in Johnson's B−V 0.65, and G − V about −0.13.
    std::optional<float> bv = studio::GaiaColourIndex(0.82f);
    ASSERT_TRUE(bv);
    EXPECT_NEAR(*bv, 0.65, 0.03);
    EXPECT_NEAR(studio::GaiaVMagnitude(10.0f, 0.82f) - 10.0f, 0.14, 0.02);
    EXPECT_FALSE(studio::GaiaColourIndex(std::nullopt));
    EXPECT_EQ(studio::GaiaVMagnitude(10.0f, std::nullopt), 10.0f);
    // Redder in Gaia's bands is redder in Johnson's, never the other way; the bluest colours
    // all come out at the relations' blue end.
    EXPECT_EQ(*studio::GaiaColourIndex(-0.5f), *studio::GaiaColourIndex(0.0f));
    for (float c = -0.5f; c < 4.0f; c += 0.1f)
        EXPECT_LE(*studio::GaiaColourIndex(c), *studio::GaiaColourIndex(c + 0.1f)) << c;
}

}  // namespace
