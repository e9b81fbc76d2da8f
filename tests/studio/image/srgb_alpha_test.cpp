// SPDX-License-Identifier: MIT
// sRGB-encoded straight plates (a renderer's PNG for a display): alpha applies in linear
// light, so the RGB frame of a plate without stars is the renderer's own frame over black,
// and an RGBA frame gives the plate back; star light adds in the frame's own encoding.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "studio/image/frame_alpha.h"

namespace studio {
namespace {

double Decode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double Encode(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

// 8-bit levels as the program holds them: the high byte.
std::uint16_t High(int level) { return std::uint16_t(level << 8); }

struct Case {
    double alpha;
    int colour;  // the plate's straight 8-bit level, every channel
    int star;    // host units the module adds
};

class SrgbAlpha : public ::testing::TestWithParam<Case> {};

TEST_P(SrgbAlpha, OverBlackIsTheLinearProductAndRgbaComesBack) {
    const Case c = GetParam();
    const auto alpha = std::uint16_t(std::lround(c.alpha * fullValue));
    const Rgba16 stored{High(c.colour), High(c.colour), High(c.colour), alpha};
    // What the renderer's own frame over black holds, in host units.
    const double overBlack = Encode(c.alpha * Decode(c.colour / 255.0)) * fullValue;

    for (int channels : {3, 4}) {
        Image plate(1, 1);
        plate.pixels[0] = stored;
        FrameConversion conversion(plate, AlphaConvention::StraightSrgb, false, channels);
        const Rgba16 in = conversion.HostPixel(0);
        EXPECT_NEAR(in.r, overBlack, 1.0) << "alpha " << c.alpha;
        Rgba16 out = in;
        out.r = std::uint16_t(out.r + c.star);
        conversion.Result(0, out);
        const Rgba16 written = plate.pixels[0];
        if (channels == 3) {
            EXPECT_NEAR(written.r, overBlack + c.star, 1.0) << "alpha " << c.alpha;
            EXPECT_EQ(written.g, in.g);
        } else if (c.star == 0) {
            EXPECT_EQ(written, stored) << "alpha " << c.alpha;
        } else {
            const double straight = Encode(Decode((overBlack + c.star) / fullValue) / c.alpha) * fullValue;
            EXPECT_NEAR(written.r, std::min(straight, 65535.0), 2.0) << "alpha " << c.alpha;
            EXPECT_EQ(written.g, stored.g) << "a channel the star left alone keeps the plate's colour";
            EXPECT_EQ(written.a, stored.a);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EdgePixels, SrgbAlpha,
                         ::testing::Values(Case{0.125, 200, 0}, Case{0.5, 200, 0}, Case{0.875, 200, 0},
                                           Case{0.125, 200, 3000}, Case{0.5, 90, 3000}, Case{0.875, 30, 3000},
                                           Case{0.5, 0, 0}, Case{0.5, 255, 0}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return "alpha" + std::to_string(int(info.param.alpha * 1000)) + "_colour" +
                                    std::to_string(info.param.colour) + "_star" + std::to_string(info.param.star);
                         });

TEST(SrgbAlpha, OpaqueAndTransparentPixelsAreAsStored) {
    for (const Rgba16 p : {Rgba16{High(77), High(12), High(250), fullValue}, Rgba16{0, 0, 0, 0}}) {
        EXPECT_EQ(PremultipliedPixel(p, AlphaConvention::StraightSrgb), p);
    }
}

TEST(SrgbAlpha, ParsesByName) {
    AlphaConvention convention = AlphaConvention::Straight;
    ASSERT_TRUE(ParseAlphaConvention("straight-srgb", convention));
    EXPECT_EQ(convention, AlphaConvention::StraightSrgb);
    EXPECT_FALSE(ParseAlphaConvention("srgb", convention));
}

}  // namespace
}  // namespace studio

namespace studio {
namespace {

// Over an OpenEXR plate the module's light is a display level: with srgbLight it goes into
// the plate's linear floats through the sRGB curve, so that it shows as that level again.
TEST(SrgbLight, OpenExrFloatsGetTheDecodedLevel) {
    struct Row {
        bool srgbLight;
        double expectedLight;
    };
    const double level = 0x8000 / double(fullValue);
    for (const Row row : {Row{false, level}, Row{true, Decode(level)}}) {
        Image plate(1, 1);
        plate.pixels[0] = Rgba16{0, 0, 0, 0};
        plate.values = {2.5f, 0.25f, 0.0f, 0.0f};  // a value above 1 stays
        FrameConversion conversion(plate, AlphaConvention::Premultiplied, true, 4, row.srgbLight);
        Rgba16 host = conversion.HostPixel(0);
        ASSERT_EQ(host.r, 0);
        host.r = 0x8000;
        conversion.Result(0, host);
        EXPECT_NEAR(plate.values[0], 2.5 + row.expectedLight, 1e-4) << "srgbLight " << row.srgbLight;
        EXPECT_FLOAT_EQ(plate.values[1], 0.25f) << "a channel without light keeps its float";
    }
}

}  // namespace
}  // namespace studio
