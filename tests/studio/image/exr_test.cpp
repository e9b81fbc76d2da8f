// SPDX-License-Identifier: MIT
// OpenEXR plates and outputs, against files written and read with OpenEXR directly.
#include <ImfRgbaFile.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

#include "studio/image/frame_alpha.h"
#include "studio/image/image_io.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using studio::Image;
using studio::Rgba16;

// A fresh folder of its own for the calling test.
fs::path TestDir() {
    // One folder at a time: the next test's call removes the last test's folder.
    static std::optional<tervane_test::ScratchDir> current;
    // Destroying the old holder first means two scratch folders never exist side by side. The
    // returned path is a copy, so a caller can keep it after the static object moves on.
    current.reset();
    current.emplace("exr");
    return current->Path();
}

// Half values and what the host scale makes of them: 1.0 is 0xFF00, clamped to 0..65535.
const struct {
    // What the test writes into the file. OpenEXR stores it as a half, so a value such as 0.1 is
    // rounded before the reader sees it.
    float value;
    // What the reader must deliver: value * 65280, rounded and clamped. For 0.1 the nearest half
    // is 0.0999755859375, which gives 6526.4 and so 6526, where an unrounded 0.1 would give 6528.
    // NaN is expected as 0.
    std::uint16_t host;
} halves[] = {
    {0.0f, 0},
    {0.25f, 0x3FC0},
    {0.5f, 0x7F80},
    {1.0f, 0xFF00},
    {1.00390625f, 65535},
    {2.0f, 65535},
    {-1.0f, 0},
    {std::numeric_limits<float>::quiet_NaN(), 0},
    {0.1f, std::uint16_t(std::lround(double(float(half(0.1f))) * 65280.0))},
};
// Doubles as the width of the one-row test image, nine pixels, so a new table entry widens the
// image without other edits.
constexpr int count = int(std::size(halves));

// Pixel i takes four neighbouring table entries, wrapping at the end, so over the row each entry
// passes through each channel and swapped channels show. Pixel 7 holds NaN, 0.1, 0 and 0.25 and
// must read as 0, 6526, 0 and 0x3FC0.
TEST(ExrPlate, ChannelsMapToTheHostScaleWithAndWithoutAlpha) {
    const fs::path dir = TestDir();
    for (const bool alpha : {true, false}) {
        const std::string path = (dir / (alpha ? "rgba.exr" : "rgb.exr")).string();
        std::vector<Imf::Rgba> pixels;
        for (int i = 0; i < count; ++i)
            pixels.emplace_back(halves[i].value, halves[(i + 1) % count].value, halves[(i + 2) % count].value,
                                halves[(i + 3) % count].value);
        {
            // WRITE_RGB leaves alpha out of the file although the buffer still carries it. The
            // surrounding block matters: the destructor finishes and closes the file before
            // ReadPlate opens it.
            Imf::RgbaOutputFile file(path.c_str(), count, 1, alpha ? Imf::WRITE_RGBA : Imf::WRITE_RGB);
            // OpenEXR counts these strides in Rgba pixels, not bytes: 1 to the next column, count
            // to the next row.
            file.setFrameBuffer(pixels.data(), 1, count);
            file.writePixels(1);
        }
        Image image;
        std::string error;
        ASSERT_TRUE(studio::ReadPlate(path, image, error)) << error;
        ASSERT_EQ(image.width, count);
        ASSERT_EQ(image.height, 1);
        for (int i = 0; i < count; ++i) {
            // Without a stored alpha channel the plate must come back opaque, whatever alpha the
            // source buffer held.
            const Rgba16 want{halves[i].host, halves[(i + 1) % count].host, halves[(i + 2) % count].host,
                              alpha ? halves[(i + 3) % count].host : studio::fullValue};
            EXPECT_EQ(image.pixels[std::size_t(i)], want) << (alpha ? "RGBA" : "RGB") << " pixel " << i;
        }
    }
    fs::remove_all(dir);
}

// The file is read back with OpenEXR itself and compared by bit pattern, so a mistake shared by
// the program's writer and reader could not cancel out here.
TEST(ExrOutput, WritesHalfsOfValueOverFullValue) {
    const fs::path dir = TestDir();
    Image image(4, 2);
    // The value 1 becomes 1/65280, below the smallest normal half, and is stored as the subnormal
    // 257 * 2^-24. 0xFFFF is just above 1.0 and must not be clipped to it.
    const std::uint16_t values[] = {0, 1, 0x3FC0, 0x7F80, 0xFF00, 0xFFFF, 12345, 40000};
    for (int i = 0; i < 8; ++i)
        image.pixels[std::size_t(i)] = {values[i], values[7 - i], values[(i + 3) % 8], values[i]};
    const std::string path = (dir / "out.exr").string();
    std::string error;
    ASSERT_TRUE(studio::WriteExr(path, image, error)) << error;
    // Exactly one entry in the folder means the writer left no temporary file beside its output.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    Imf::RgbaInputFile file(path.c_str());
    // The data window's maximum is inclusive, so 4 x 2 pixels end at 3, 1. These checks stop the
    // test early because the buffer below has room for just eight pixels, and a larger window
    // would write past it.
    ASSERT_EQ(file.dataWindow().max.x, 3);
    ASSERT_EQ(file.dataWindow().max.y, 1);
    EXPECT_EQ(file.channels() & Imf::WRITE_RGBA, Imf::WRITE_RGBA);
    std::vector<Imf::Rgba> pixels(8);
    file.setFrameBuffer(pixels.data(), 1, 4);
    // Both scan line numbers are inclusive: this reads rows 0 and 1.
    file.readPixels(0, 1);
    for (int i = 0; i < 8; ++i) {
        const Rgba16& p = image.pixels[std::size_t(i)];
        // Divides as float and then rounds to half, the arithmetic the writer must match. 0x7F80
        // gives 0.5, whose bits are 0x3800.
        const auto expect = [](std::uint16_t v) { return half(float(v) / 65280.0f).bits(); };
        // Comparing bits is stricter than comparing floats: it tells +0 from -0 and lets no
        // rounding difference through.
        EXPECT_EQ(pixels[std::size_t(i)].r.bits(), expect(p.r)) << i;
        EXPECT_EQ(pixels[std::size_t(i)].g.bits(), expect(p.g)) << i;
        EXPECT_EQ(pixels[std::size_t(i)].b.bits(), expect(p.b)) << i;
        EXPECT_EQ(pixels[std::size_t(i)].a.bits(), expect(p.a)) << i;
    }
    // A literal check that does not depend on the expect formula: values[4] is 0xFF00.
    EXPECT_EQ(float(pixels[4].r), 1.0f) << "0xFF00 is 1.0";
}

// Writer and reader are checked as a pair: since these values survive the rounding to half, the
// pixels must come back identical, not merely close.
TEST(ExrOutput, ValuesExactInHalfRoundTrip) {
    const fs::path dir = TestDir();
    // k / 2^n of full value, and 65535 = (1 + 1/256) * 0xFF00: all exact in half.
    const std::uint16_t exact[] = {0, 0x0FF0, 0x3FC0, 0x7F80, 0xBF40, 0xFF00, 0xFFFF};
    // Seven pixels in one row, and each channel starts at another place in the list: pixel 0 is 0,
    // 0x0FF0, 0x3FC0, 0xFF00. Exchanged channels therefore change the result.
    Image image(int(std::size(exact)), 1);
    for (std::size_t i = 0; i < std::size(exact); ++i)
        image.pixels[i] = {exact[i], exact[(i + 1) % 7], exact[(i + 2) % 7], exact[(i + 5) % 7]};
    const std::string path = (dir / "round.exr").string();
    std::string error;
    ASSERT_TRUE(studio::WriteExr(path, image, error)) << error;
    Image back;
    ASSERT_TRUE(studio::ReadPlate(path, back, error)) << error;
    EXPECT_EQ(back.pixels, image.pixels);
    fs::remove_all(dir);
}

// Each setting must return the same pixels, show the expected method in the header, and keep the
// size order Fast, Default, Small.
TEST(ExrOutput, EveryCompressionIsLosslessAndNamedInTheHeader) {
    const fs::path dir = TestDir();
    const std::uint16_t exact[] = {0, 0x0FF0, 0x3FC0, 0x7F80, 0xBF40, 0xFF00, 0xFFFF};
    Image image(96, 64);
    // One pixel in thirteen gets values and the rest stay at the default pixel, which leaves ZIP
    // long runs to shrink. The divisors 7, 3 and 5 vary the channels apart from each other: pixel
    // 13 takes entries 6, 1, 4 and 2.
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] =
            i % 13 == 0 ? Rgba16{exact[i % 7], exact[(i / 7) % 7], exact[(i / 3) % 7], exact[(i / 5) % 7]} : Rgba16{};
    struct Case {
        studio::Compression compression;
        Imf::Compression stored;
    };
    // Default and Small share the same header value, so the header cannot tell them apart; the
    // size checks at the end compare them. The order here fixes the meaning of sizes[0] to
    // sizes[2].
    const Case cases[] = {{studio::Compression::Fast, Imf::NO_COMPRESSION},
                          {studio::Compression::Default, Imf::ZIP_COMPRESSION},
                          {studio::Compression::Small, Imf::ZIP_COMPRESSION}};
    std::uintmax_t sizes[3] = {};
    std::string error;
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const std::string path = (dir / ("c" + std::to_string(k) + ".exr")).string();
        ASSERT_TRUE(studio::WriteExr(path, image, error, cases[k].compression)) << error;
        // The temporary input file is closed at the end of this statement, before ReadPlate opens
        // the same path.
        EXPECT_EQ(Imf::RgbaInputFile(path.c_str()).header().compression(), cases[k].stored) << k;
        Image back;
        ASSERT_TRUE(studio::ReadPlate(path, back, error)) << error;
        EXPECT_EQ(back.pixels, image.pixels) << k;
        sizes[k] = fs::file_size(path);
    }
    // 96 * 64 pixels of four 2-byte halves are 49152 bytes, and an uncompressed file must hold at
    // least that.
    EXPECT_GE(sizes[0], image.pixels.size() * 8);
    // Default has to fall below a quarter of the uncompressed size. Small may equal Default but
    // not exceed it.
    EXPECT_LT(sizes[1] * 4, sizes[0]);
    EXPECT_LE(sizes[2], sizes[1]);
    fs::remove_all(dir);
}

// Wide enough that a frame is converted in several strips of rows: 512 rows of half RGBA,
// 256 of float RGBA at this width.
constexpr int stripWidth = 16384, stripHeight = 513;

// Values exact in half, a different combination in each of 49 rows running: a row written
// at another row's place shows.
Rgba16 StripPixel(int x, int y) {
    static const std::uint16_t exact[] = {0, 0x0FF0, 0x3FC0, 0x7F80, 0xBF40, 0xFF00, 0xFFFF};
    // The first and last channels together name the row within a cycle of 49: row 8 gives entry 1
    // in both, and so does row 57. A shift by one strip is no multiple of 49 (512 leaves 22, 256
    // leaves 11), so a row moved by a whole strip is noticed.
    return {exact[y % 7], exact[x % 7], exact[(x + y) % 7], exact[(y / 7) % 7]};
}

// 513 rows make one full strip of 512 and a second strip of a single row, which covers both the
// border between strips and a short last strip.
TEST(ExrOutput, HalfRowsFromPixelsKeepTheirPlaceInEveryStrip) {
    const fs::path dir = TestDir();
    Image image(stripWidth, stripHeight);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) image.At(x, y) = StripPixel(x, y);
    const std::string path = (dir / "tall.exr").string();
    std::string error;
    ASSERT_TRUE(studio::WriteExr(path, image, error, studio::Compression::Fast)) << error;
    Image back;
    ASSERT_TRUE(studio::ReadPlate(path, back, error)) << error;
    ASSERT_EQ(back.pixels.size(), image.pixels.size());
    // Each row is visited, but just one column in 97, which keeps some 8.4 million pixels
    // affordable. 97 leaves 6 when divided by 7, so the columns sampled still run through all
    // seven values.
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; x += 97) ASSERT_EQ(back.At(x, y), image.At(x, y)) << x << ", " << y;
    fs::remove_all(dir);
}

// Two ways into WriteExr must give identical files: one reads floats stored in the image, the
// other asks a callback for them. The same value function feeds both.
TEST(ExrOutput, ValueSourceWritesTheBytesOfStoredValuesAcrossStrips) {
    const fs::path dir = TestDir();
    // Not exact in half, above 1 and below 0: the source's floats go through the same rounding.
    const auto value = [](std::size_t i, std::size_t c) {
        // Depends on pixel and channel alone, so both paths get the same float for the same place.
        // The remainder is at most 100002, which gives a range from -0.5 to about 2.5; pixel 0,
        // channel 1 is 40503 / 33333 - 0.5, about 0.715.
        return float(double((i * 2654435761u + c * 40503u) % 100003) / 33333.0 - 0.5);
    };
    const auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Case {
        int bits, channels, width, height;
    };
    // Half RGB in one strip; float RGBA in two (256 rows a strip at this width), the fewest
    // pixels that make a second strip.
    for (const Case& c : {Case{16, 3, 97, 31}, Case{32, 4, stripWidth, 257}}) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.channels) + " channels");
        Image stored(c.width, c.height);
        stored.channels = c.channels;
        // Four floats a pixel are laid out even for a 3-channel image, because channels sets what
        // the file holds and not the spacing of the values.
        stored.values.resize(stored.pixels.size() * 4);
        for (std::size_t i = 0; i < stored.pixels.size(); ++i)
            for (std::size_t k = 0; k < 4; ++k) stored.values[i * 4 + k] = value(i, k);
        Image layout;  // no pixels, no values: the source alone says what the file holds
        layout.width = c.width;
        layout.height = c.height;
        layout.channels = c.channels;
        // One counter a pixel. In a vector of char each element is its own memory location, unlike
        // vector<bool>, so calls for different ranges never touch the same one.
        std::vector<char> asked(stored.pixels.size(), 0);
        // The callback receives the first pixel's index in row order and a pixel count, and must
        // fill four floats for each pixel.
        const studio::ExrValueSource source = [&](std::size_t first, std::size_t n, float* rgba) {
            for (std::size_t k = 0; k < n; ++k) {
                ++asked[first + k];
                for (std::size_t ch = 0; ch < 4; ++ch) rgba[k * 4 + ch] = value(first + k, ch);
            }
        };
        const std::string a = (dir / "stored.exr").string(), b = (dir / "source.exr").string();
        std::string error;
        ASSERT_TRUE(studio::WriteExr(a, stored, error, studio::Compression::Fast, c.bits)) << error;
        ASSERT_TRUE(studio::WriteExr(b, layout, source, error, studio::Compression::Fast, c.bits)) << error;
        // Counts the entries that are exactly 1, so a pixel skipped and a pixel asked for twice
        // both fail.
        EXPECT_EQ(std::count(asked.begin(), asked.end(), 1), std::ptrdiff_t(asked.size()))
            << "every pixel asked for once";
        const std::string fromStored = bytes(a), fromSource = bytes(b);
        // Two files that could not be read would compare equal as empty strings. This bound rules
        // that out: 97 * 31 pixels of three halves need more than 18042 bytes.
        ASSERT_GT(fromStored.size(), stored.pixels.size() * std::size_t(c.channels * c.bits / 8));
        // Comparing inside EXPECT_TRUE keeps a failure from printing both files, the larger of
        // which holds over 67 million bytes.
        EXPECT_TRUE(fromStored == fromSource) << "the files differ";
    }
    fs::remove_all(dir);
}

// Under an OpenEXR frame the conversion keeps an OpenEXR plate's floats alone: the alpha the
// host gets from them is the reader's, clipped alike, and the 16-bit copy is gone.
TEST(ExrPlate, UnderAnOpenExrFrameTheHostGetsTheReadersAlphaFromTheFloats) {
    const fs::path dir = TestDir();
    // Covers both ends of the clipping: NaN and -1 end at 0, 3.0 ends at 65535, and 1.00390625 is
    // the largest value that fits.
    const float alphas[] = {std::numeric_limits<float>::quiet_NaN(), -1.0f, 0.0f, 0.25f, 1.0f, 1.00390625f, 3.0f};
    const int n = int(std::size(alphas));
    for (const bool withAlpha : {true, false}) {
        SCOPED_TRACE(withAlpha ? "RGBA plate" : "RGB plate");
        const std::string path = (dir / "alpha.exr").string();
        {
            std::vector<Imf::Rgba> row;
            for (const float a : alphas) row.emplace_back(2.0f, 0.5f, -0.25f, a);
            Imf::RgbaOutputFile file(path.c_str(), n, 1, withAlpha ? Imf::WRITE_RGBA : Imf::WRITE_RGB);
            file.setFrameBuffer(row.data(), 1, std::size_t(n));
            file.writePixels(1);
        }
        Image plate;
        std::string error;
        ASSERT_TRUE(studio::ReadPlate(path, plate, error)) << error;
        // Pixels and floats are copied before the conversion is built, because its constructor
        // empties plate.pixels and the copies are what the results are compared with.
        const std::vector<Rgba16> read = plate.pixels;
        const std::vector<float> values = plate.values;
        studio::FrameConversion conversion(plate, studio::AlphaConvention::Premultiplied, true, 4);
        EXPECT_TRUE(plate.pixels.empty()) << "the 16-bit copy is freed";
        // The sizes must agree before memcmp, which would otherwise read past the shorter array.
        ASSERT_EQ(plate.values.size(), values.size());
        // A byte comparison is needed because NaN is not equal to itself: comparing the vectors
        // with == would fail even on untouched floats.
        EXPECT_EQ(std::memcmp(plate.values.data(), values.data(), values.size() * sizeof(float)), 0)
            << "the floats stay, NaN included";
        for (int i = 0; i < n; ++i) {
            const Rgba16 host = conversion.HostPixel(std::size_t(i));
            // The host's colour is 0 here in spite of the plate's 2.0 and 0.5; just the alpha
            // comes through, equal to what ReadPlate had put in the 16-bit copy.
            EXPECT_EQ(host, (Rgba16{0, 0, 0, read[std::size_t(i)].a})) << "alpha " << alphas[i];
            // The RGB file never stored the alphas above, so all seven pixels must be opaque.
            if (!withAlpha) {
                EXPECT_EQ(host.a, studio::fullValue);
            }
        }
    }
    fs::remove_all(dir);
}

// One pixel over the limit is the smallest width that must fail. The exact message is compared, so
// rewording it in the reader means changing it here.
TEST(ExrPlate, RefusesMoreThanTheSideLimit) {
    const fs::path dir = TestDir();
    const std::string path = (dir / "wide.exr").string();
    {
        std::vector<Imf::Rgba> row(std::size_t(studio::maxImageSide) + 1, Imf::Rgba(0.5f, 0.5f, 0.5f, 1.0f));
        Imf::RgbaOutputFile file(path.c_str(), studio::maxImageSide + 1, 1, Imf::WRITE_RGBA);
        file.setFrameBuffer(row.data(), 1, row.size());
        file.writePixels(1);
    }
    Image image;
    std::string error;
    EXPECT_FALSE(studio::ReadPlate(path, image, error));
    EXPECT_EQ(error, path + ": 16385 x 1 pixels is not within the 1 to 16384 a side this host reads");
    fs::remove_all(dir);
}

// A header attribute whose size word runs past the end of the file is refused before the
// library would allocate what it claims; attributes that fit are left to the library (the
// inserted bytes move the pixel data, which the library then finds out of place).
TEST(ExrPlate, RefusesAnAttributeLongerThanTheFile) {
    const fs::path dir = TestDir();
    const std::string good = (dir / "good.exr").string();
    std::string error;
    ASSERT_TRUE(studio::WriteExr(good, Image(3, 2), error)) << error;
    Image read;
    // The undamaged file must read first; otherwise a refusal below would prove nothing about the
    // inserted attribute.
    ASSERT_TRUE(studio::ReadPlate(good, read, error)) << error;
    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The third case sits just over the edge. The inserted name, type and size word take 20 bytes,
    // so after them a file of S + 20 bytes has S - 8 left, and a claim of S is 8 too many. -1
    // checks that a negative size is refused too.
    const struct {
        std::int32_t claimed;
        bool refused;
    } cases[] = {{0x70000000, true}, {-1, true}, {int32_t(bytes.size()), true}, {0, false}, {4, false}};
    for (const auto& c : cases) {
        // An extra attribute of an unknown type straight after the version word.
        std::string attribute = std::string("junk") + '\0' + "opaquetype" + '\0';
        attribute.append(reinterpret_cast<const char*>(&c.claimed), 4);
        // Only the claim of 4 brings its bytes along; a claim of 0 needs none, and the refused
        // claims deliberately have nothing behind them.
        attribute.append(std::string(c.claimed == 4 ? 4 : 0, 'x'));
        const std::string path = (dir / ("claims_" + std::to_string(c.claimed) + ".exr")).string();
        // The magic number and the version word take 4 bytes each, so header attributes start at
        // offset 8. The temporary stream closes the file at the end of the statement, before it is
        // read.
        std::ofstream(path, std::ios::binary) << bytes.substr(0, 8) + attribute + bytes.substr(8);
        Image image;
        error.clear();
        // The return value is not checked, because a file with a fitting attribute may still fail
        // inside the library. The message alone shows who refused it, which is why error is
        // emptied first.
        studio::ReadPlate(path, image, error);
        const std::string ours = path + ": the header attribute 'junk' claims " + std::to_string(c.claimed) +
                                 " bytes, more than the file holds";
        if (c.refused)
            EXPECT_EQ(error, ours);
        else
            EXPECT_EQ(error.find("the header attribute"), std::string::npos) << error;
    }
    fs::remove_all(dir);
}

// What the host's frames cannot hold is counted as it is clipped: the render says so.
TEST(ExrPlate, ClippedValuesAreCountedWithTheirExtremes) {
    const fs::path dir = TestDir();
    const std::string path = (dir / "hot.exr").string();
    // Outside 0 .. 65535 / 0xFF00: 2.0, -1.0, 60000, -0.5 and NaN; 1.00390625 just fits.
    std::vector<Imf::Rgba> pixels{Imf::Rgba(2.0f, -1.0f, 1.00390625f, 1.0f),
                                  Imf::Rgba(60000.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f, -0.5f)};
    {
        Imf::RgbaOutputFile file(path.c_str(), 2, 1, Imf::WRITE_RGBA);
        file.setFrameBuffer(pixels.data(), 1, 2);
        file.writePixels(1);
    }
    Image image;
    std::string error;
    ASSERT_TRUE(studio::ReadPlate(path, image, error)) << error;
    // Clipping is counted by channel value, not by pixel: two pixels give five. NaN is counted but
    // moves neither extreme, so the lowest stays -1 and the highest 60000, which a half holds
    // exactly.
    EXPECT_EQ(image.clippedValues, 5);
    EXPECT_EQ(image.lowestClipped, -1.0f);
    EXPECT_EQ(image.highestClipped, 60000.0f);

    std::vector<Imf::Rgba> inRange{Imf::Rgba(0.0f, 1.0f, 1.00390625f, 0.25f)};
    {
        Imf::RgbaOutputFile file(path.c_str(), 1, 1, Imf::WRITE_RGBA);
        file.setFrameBuffer(inRange.data(), 1, 1);
        file.writePixels(1);
    }
    // The same Image is read into again, so this also shows that ReadPlate starts the count afresh
    // and does not add to the earlier 5.
    ASSERT_TRUE(studio::ReadPlate(path, image, error)) << error;
    EXPECT_EQ(image.clippedValues, 0);
    fs::remove_all(dir);
}

TEST(ExrOutput, HeaderKeepsThePixelAspect) {
    const fs::path dir = TestDir();
    for (const float aspect : {1.0f, 2.0f, 0.9f}) {
        Image image(3, 2);
        image.pixelAspect = aspect;
        const std::string path = (dir / "aspect.exr").string();
        std::string error;
        ASSERT_TRUE(studio::WriteExr(path, image, error)) << error;
        // Exact equality is right even for 0.9: the header stores a float, so the same float must
        // come back.
        EXPECT_EQ(Imf::RgbaInputFile(path.c_str()).header().pixelAspectRatio(), aspect);
    }
    fs::remove_all(dir);
}

// Names from the file reach the message escaped, whoever finds the fault.
TEST(ExrPlate, HostileAttributeNamesAreEscapedInErrors) {
    const fs::path dir = TestDir();
    const std::string good = (dir / "good.exr").string();
    std::string error;
    ASSERT_TRUE(studio::WriteExr(good, Image(3, 2), error)) << error;
    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::int32_t claimed = 0x70000000;
    // The name holds an escape byte and a byte above 0x7F. Each \x sequence ends where the next
    // character is no hex digit, here at '[' and at the closing quote.
    std::string attribute = std::string("\x1b[2J\xe1") + '\0' + "opaquetype" + '\0';
    attribute.append(reinterpret_cast<const char*>(&claimed), 4);
    const std::string path = (dir / "hostile.exr").string();
    std::ofstream(path, std::ios::binary) << bytes.substr(0, 8) + attribute + bytes.substr(8);
    Image image;
    EXPECT_FALSE(studio::ReadPlate(path, image, error));
    // Both unprintable bytes must appear as backslash, x and two hex digits, while the printable
    // "[2J" between them stays as it is.
    EXPECT_NE(error.find("\\x1b[2J\\xe1"), std::string::npos) << error;
    // Read as unsigned char, bytes above 0x7F do not turn negative and fail the lower bound; the
    // loop looks for control bytes and DEL.
    for (unsigned char c : error) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << int(c);
    fs::remove_all(dir);
}

}  // namespace
