// SPDX-License-Identifier: MIT
// The random sky: the generator, the worked example and the sky's invariants.
#include <climits>
#include <cmath>
#include <vector>

#include "catalogue_fixture.h"

namespace catalogue_test {
namespace {

// Checks the random sky from the single generator step up to whole catalogues. The generator is
// first tested alone by setting rngState; builds are then compared with worked values, with a
// slower reconstruction made from the same outputs, and with each other. SkyBytes copies the
// records out as raw bytes, so a sky can be compared after its buffers are freed; the caller must
// not ask for more stars than the build made. Every star uses five outputs in a fixed order, and
// most of the expectations rest on that.
Bytes SkyBytes(const StarsFilter& filter, int32_t stars) {
    const auto* first = reinterpret_cast<const unsigned char*>(filter.stars);
    return Bytes(first, first + size_t(stars) * sizeof(StarRecord));
}

using RandomSkyTest = CatalogueTest;

TEST_F(RandomSkyTest, GeneratorStepsFromAGivenState) {
    struct Case {
        uint32_t state;
        uint32_t nextState;
        uint32_t output;
    };
    // Each output is bits 16 to 27 of the state after the step. From state 1 the next state is
    // 0x41C67EA6; the low 12 bits of its upper half 0x41C6 are 0x1C6, which is 454.
    const Case cases[] = {
        {0u, 12345u, 0u},
        {1u, 0x41C67EA6u, 454u},
        {0xFFFFFFFFu, 0xBE39E1CCu, 3641u},  // the product wraps modulo 2^32
        {0x80000000u, 0x80003039u, 0u},
    };
    for (const Case& c : cases) {
        filter.rngState = c.state;
        EXPECT_EQ(filter.NextRandom(), c.output) << "from " << c.state;
        EXPECT_EQ(filter.rngState, c.nextState) << "from " << c.state;
    }
}

TEST_F(RandomSkyTest, DefaultSeedGivesTheWorkedOutputs) {
    filter.rngState = 12345;
    const uint32_t expected[] = {988, 1796, 1637, 3498, 543, 3757, 3357, 3930, 218, 4069};
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(filter.NextRandom(), expected[i]) << "output " << i + 1;
}

// The sky as the steps read, through the host's own Normalize and a separate brightness
// pass: the generator's inline arithmetic must give these records byte for byte.
TEST_F(RandomSkyTest, EveryRecordIsTheHostNormalizeAndTheBrightnessPassBitForBit) {
    struct Case {
        int32_t seed, count, dimmest, brightest, logScale;
    };
    // The second case has a negative seed, which becomes the state 4294967289 for -7, and a
    // dimmest level above the brightest. The third takes the logarithmic scale.
    const Case cases[] = {{12345, 200000, 0, 255, 0}, {-7, 50000, 200, 3, 0}, {2024, 50000, 0, 255, 1}};
    for (const Case& c : cases) {
        filter.settings.seed = c.seed;
        filter.settings.count = c.count;
        filter.settings.dimmest = c.dimmest;
        filter.settings.brightest = c.brightest;
        filter.settings.logScale = c.logScale;
        ASSERT_EQ(filter.BuildCatalogue(), 1);
        std::vector<StarRecord> want(size_t(c.count));
        filter.rngState = uint32_t(c.seed);
        for (StarRecord& star : want) {
            // Separate variables fix the order of the three draws. As arguments of one call they
            // could be evaluated in any order and swap the axes.
            const int a = int(filter.NextRandom()), b = int(filter.NextRandom()), d = int(filter.NextRandom());
            const Point3 unit = Normalize(Point3(float(a - 2048), float(b - 2048), float(d - 2048)));
            // The fourth output of each star is drawn and dropped. Without this step u would take
            // the wrong output and every later star would shift by one.
            filter.NextRandom();
            const double u = filter.NextRandom();
            // The products are formed in double and narrowed to float once, while the two scale
            // factors are float quotients. Regrouping them could change the last bit and fail the
            // byte comparison. The level stays 0 until the brightness pass.
            star = {float(double(unit.x) * 1000.0f), float(double(unit.y) * 1000.0f), float(double(unit.z) * 1000.0f),
                    float(10.0 - (u * (1.0f / 4095.0f)) * (u * (10.0f / 4095.0f))), 0};
        }
        const Bytes built = SkyBytes(filter, c.count);
        // The separate pass over the wanted records gives their levels.
        StarRecord* generated = filter.stars;
        // AssignBrightness works on the filter's own array, so the wanted records stand in for it,
        // with starCount still set by the build. The generated pointer must be back before
        // FreeStarBuffers, which would otherwise be handed the vector's storage.
        filter.stars = want.data();
        filter.AssignBrightness();
        filter.stars = generated;
        const auto* first = reinterpret_cast<const unsigned char*>(want.data());
        const Bytes expected(first, first + want.size() * sizeof(StarRecord));
        ASSERT_EQ(built.size(), expected.size());
        size_t differing = 0;
        while (differing < built.size() && built[differing] == expected[differing]) ++differing;
        // A record is 17 bytes without padding, so the offset leads to the star: a first
        // difference at byte 40 lies in star 2, six bytes in, which is its y.
        EXPECT_EQ(differing, built.size())
            << "seed " << c.seed << ": first difference in star " << differing / sizeof(StarRecord);
        filter.FreeStarBuffers();
    }
}

TEST_F(RandomSkyTest, DefaultSettingsGiveTheWorkedFirstStars) {
    ASSERT_EQ(filter.BuildCatalogue(), 1);
    EXPECT_TRUE(Log().empty());
    ASSERT_EQ(filter.starCount, 15000);
    // The first three outputs, 988, 1796 and 1637, less 2048 give (-1060, -252, -411) with length
    // 1164.48, so x is -910.27. The fifth, 543, gives the magnitude 10 - 10 × (543 / 4095)², or
    // 9.82417.
    const StarRecord& first = filter.stars[0];
    EXPECT_NEAR(first.x, -910.27f, 0.005f);
    EXPECT_NEAR(first.y, -216.40f, 0.005f);
    EXPECT_NEAR(first.z, -352.95f, 0.005f);
    EXPECT_NEAR(first.magnitude, 9.82417f, 5e-6f);
    EXPECT_NEAR(filter.stars[1].magnitude, 0.12658f, 5e-6f);
    // Default linear scale 0 to 255: trunc(0.17583 × 25.5) and trunc(9.87342 × 25.5).
    EXPECT_EQ(first.brightness, 4);
    EXPECT_EQ(filter.stars[1].brightness, 251);
    // The seed is taken afresh and every star takes five steps.
    filter.rngState = 12345;
    for (int i = 0; i < 5 * 15000; ++i) filter.NextRandom();
    const uint32_t afterAll = filter.rngState;
    filter.FreeStarBuffers();
    // A leftover state of 99 must not matter: the second build has to end in the state reached by
    // 75000 steps from the seed.
    filter.rngState = 99;
    ASSERT_EQ(filter.BuildCatalogue(), 1);
    EXPECT_EQ(filter.rngState, afterAll);
}

TEST_F(RandomSkyTest, EveryStarLiesAtDistance1000WithinTheMagnitudeScale) {
    filter.settings.seed = 777;
    filter.settings.count = 40000;
    ASSERT_EQ(filter.BuildCatalogue(), 1);
    ASSERT_EQ(filter.starCount, 40000);
    int outside = 0;
    for (int i = 0; i < filter.starCount; ++i) {
        const StarRecord& s = filter.stars[i];
        const double length = std::sqrt(double(s.x) * s.x + double(s.y) * s.y + double(s.z) * s.z);
        // u = 4095 gives -0.00000095, the top of the scale just past 0.
        if (std::fabs(length - 1000.0) > 1e-3 || s.magnitude < -1e-6f || s.magnitude > 10.0f) ++outside;
    }
    EXPECT_EQ(outside, 0);
}

TEST_F(RandomSkyTest, SameSeedRepeatsAndALargerCountExtends) {
    ASSERT_EQ(filter.BuildCatalogue(), 1);
    const Bytes first = SkyBytes(filter, 15000);
    filter.FreeStarBuffers();

    ASSERT_EQ(filter.BuildCatalogue(), 1);
    EXPECT_EQ(SkyBytes(filter, 15000), first) << "a second run differs";
    filter.FreeStarBuffers();

    // The count does not enter into any star's arithmetic, so the first 15000 of 20000 stars must
    // be the same bytes as before.
    filter.settings.count = 20000;
    ASSERT_EQ(filter.BuildCatalogue(), 1);
    ASSERT_EQ(filter.starCount, 20000);
    EXPECT_EQ(SkyBytes(filter, 15000), first) << "count 20000 does not begin with count 15000";
    filter.FreeStarBuffers();

    filter.settings.seed = 12346;
    filter.settings.count = 15000;
    ASSERT_EQ(filter.BuildCatalogue(), 1);
    EXPECT_NE(SkyBytes(filter, 15000), first) << "another seed gives the same sky";
}

TEST_F(RandomSkyTest, AnyUseFileOtherThanOneIsRandom) {
    ASSERT_EQ(filter.BuildCatalogue(), 1);
    const Bytes reference = SkyBytes(filter, 15000);
    filter.FreeStarBuffers();
    // A name that opens nowhere: only the file source would notice it.
    SetFileName(filter.settings, (scratch / "absent.stb").string());
    for (int32_t useFile : {0, 2, -1, INT_MAX, INT_MIN}) {
        filter.settings.useFile = useFile;
        ASSERT_EQ(filter.BuildCatalogue(), 1) << "useFile " << useFile;
        EXPECT_EQ(filter.starCount, 15000);
        EXPECT_EQ(SkyBytes(filter, 15000), reference) << "useFile " << useFile;
        filter.FreeStarBuffers();
    }
    EXPECT_TRUE(Log().empty());
    // Shows that the stored name really cannot be opened, without which the random builds above
    // would prove nothing.
    filter.settings.useFile = 1;
    EXPECT_EQ(filter.BuildCatalogue(), 0);
    ExpectOneError("Can't locate star database file");
}

TEST_F(RandomSkyTest, ZeroOrNegativeCountGivesAnEmptySky) {
    for (int32_t count : {0, -1, -15000, INT_MIN}) {
        filter.settings.count = count;
        ModuleAllocationReset(0);
        ASSERT_EQ(filter.BuildCatalogue(), 1) << "count " << count;
        EXPECT_EQ(filter.starCount, 0) << "count " << count;
        EXPECT_NE(filter.stars, nullptr);
        EXPECT_NE(filter.projNow, nullptr);
        // Even INT_MIN is treated as 0 rather than used as a size, and all three blocks are still
        // made, so the pointers are not null for an empty sky.
        EXPECT_EQ(ModuleAllocationCounts().made, 3) << "count " << count;
        filter.FreeStarBuffers();
        EXPECT_EQ(ModuleAllocationCounts().live, liveAtStart);
    }
    EXPECT_TRUE(Log().empty());
}

}  // namespace
}  // namespace catalogue_test
