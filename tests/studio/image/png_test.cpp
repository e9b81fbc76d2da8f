// SPDX-License-Identifier: MIT
// PNG plates and outputs. Inputs are written here with libpng directly, in every colour
// type and depth, so the reader is checked against the file format, not against our writer.
//
// Sections:
//   Layouts                      every colour type and depth written with libpng
//   Plates                       values, alpha, the Blender plate
//   Damaged and filtered plates  chunks made by hand, every row filter, damaged data, limits
//   Outputs                      depths, compressions, libpng's reading of our frames, filters, failures, pHYs
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "studio/image/image_io.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using studio::Image;
using studio::Rgba16;

// Used as a folder without a trailing slash: the plate's name is appended with its own.
const std::string fixture = TERVANE_ORBIT_FIXTURE;

// ---------------------------------------------------------------------------------------
// Layouts

// A fresh folder of its own for the calling test.
fs::path TestDir() {
    // One folder at a time: the next test's call removes the last test's folder.
    static std::optional<tervane_test::ScratchDir> current;
    current.reset();
    current.emplace("png");
    return current->Path();
}

// One PNG written with libpng: samples are given per channel as the file stores them
// (before packing), `channels` per pixel.
struct PngCase {
    const char* name;
    int colorType;
    int depth;
    int channels;
    // Row by row with the channels interleaved, as raw numbers from 0 to 2^depth - 1, not yet
    // scaled or packed.
    std::vector<int> samples;            // width * height * channels
    std::vector<png_color> palette;      // palette images
    // May be shorter than the palette, which PNG allows; left empty, no tRNS chunk is written.
    std::vector<png_byte> paletteAlpha;  // tRNS for palette images
};

// A width of 3 leaves unused bits at the end of a row at depths below 8: three 1-bit samples fill
// 3 of 8 bits. A reader that ran rows together without this padding would get the second row
// wrong.
constexpr int width = 3, height = 2;

// Returns void because ASSERT_NE and FAIL need it. Such a failure leaves just this function, not
// the calling test, which goes on to try reading the file.
void WritePng(const fs::path& path, const PngCase& layout) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Must be set before the first call that can fail. libpng reports an error by jumping back
    // here, where the struct and the file are released before the test is failed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        FAIL() << "libpng failed writing " << path;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, layout.depth, layout.colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!layout.palette.empty()) png_set_PLTE(png, info, layout.palette.data(), int(layout.palette.size()));
    if (!layout.paletteAlpha.empty())
        png_set_tRNS(png, info, layout.paletteAlpha.data(), int(layout.paletteAlpha.size()), nullptr);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // Pack samples MSB first, as PNG stores sub-byte samples; 16-bit big-endian.
        std::vector<png_byte> row((std::size_t(width * layout.channels * layout.depth) + 7) / 8);
        // Position in bits within the row, used for depths of 8 and less; 16-bit samples are
        // placed by index.
        int bit = 0;
        for (int i = 0; i < width * layout.channels; ++i) {
            const unsigned v = unsigned(layout.samples[std::size_t(y * width * layout.channels + i)]);
            if (layout.depth == 16) {
                // PNG stores 16-bit samples high byte first, whatever the machine's own order.
                row[std::size_t(i) * 2] = png_byte(v >> 8);
                row[std::size_t(i) * 2 + 1] = png_byte(v & 0xFF);
            } else {
                // Shifts the sample to its place counted from the high end of the byte. The third
                // 2-bit sample starts at bit 4 and shifts by 8 - 2 - 4 = 2; an 8-bit sample shifts
                // by 0. The |= relies on the row starting as zeros.
                row[std::size_t(bit / 8)] |= png_byte(v << (8 - layout.depth - bit % 8));
                bit += layout.depth;
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// A repeatable scatter that stays within 0 to maxValue. With 255 it starts 3, 242; with 3 it runs
// 3, 2, 1, 0, 3, 2, so a one-channel palette image uses all four indices.
std::vector<int> Samples(int channels, int maxValue) {
    std::vector<int> s;
    for (int i = 0; i < width * height * channels; ++i) s.push_back((i * 7919 + 3) % (maxValue + 1));
    return s;
}

// What the host makes of a sample of `depth` bits: scaled to 8 bits, then v * 256; 16 bits as is.
std::uint16_t Host(int v, int depth) {
    if (depth == 16) return std::uint16_t(v);
    // The division is exact, since 1, 3, 15 and 255 all divide 255. A 2-bit 2 becomes 170 and then
    // 0xAA00. The largest sample gives 0xFF00, while a 16-bit sample can reach 0xFFFF.
    return std::uint16_t((v * 255 / ((1 << depth) - 1)) << 8);
}

// Builds 17 layouts: five of grey, six of the grey+alpha, RGB and RGBA types at 8 and 16 bits, and
// six with a palette.
std::vector<PngCase> Cases() {
    std::vector<PngCase> cases;
    // Grey is the one type here that runs through all five depths; PNG allows grey with alpha, RGB
    // and RGBA at 8 and 16 bits only.
    for (int depth : {1, 2, 4, 8, 16})
        cases.push_back({"grey", PNG_COLOR_TYPE_GRAY, depth, 1, Samples(1, (1 << depth) - 1), {}, {}});
    for (int depth : {8, 16}) {
        const int max = (1 << depth) - 1;
        cases.push_back({"grey+alpha", PNG_COLOR_TYPE_GRAY_ALPHA, depth, 2, Samples(2, max), {}, {}});
        cases.push_back({"rgb", PNG_COLOR_TYPE_RGB, depth, 3, Samples(3, max), {}, {}});
        cases.push_back({"rgba", PNG_COLOR_TYPE_RGBA, depth, 4, Samples(4, max), {}, {}});
    }
    const std::vector<png_color> palette = {{10, 20, 30}, {255, 0, 128}, {1, 2, 3}, {200, 201, 202}};
    // Starts at 2 because four palette entries need 2-bit indices.
    for (int depth : {2, 4, 8}) {
        cases.push_back({"palette", PNG_COLOR_TYPE_PALETTE, depth, 1, Samples(1, 3), palette, {}});
        // Three alpha entries for four colours: index 3 has none and must come out opaque.
        cases.push_back({"palette+tRNS", PNG_COLOR_TYPE_PALETTE, depth, 1, Samples(1, 3), palette, {0, 128, 255}});
    }
    return cases;
}

// Works from the samples alone and never looks at the file, so it is an independent statement of
// what the reader should deliver.
Rgba16 Expected(const PngCase& layout, int pixel) {
    // Points at the pixel's first sample; the cases below index from there by channel.
    const int* s = &layout.samples[std::size_t(pixel * layout.channels)];
    const int d = layout.depth;
    switch (layout.colorType) {
    case PNG_COLOR_TYPE_GRAY:
        return {Host(s[0], d), Host(s[0], d), Host(s[0], d), studio::fullValue};
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return {Host(s[0], d), Host(s[0], d), Host(s[0], d), Host(s[1], d)};
    case PNG_COLOR_TYPE_RGB:
        return {Host(s[0], d), Host(s[1], d), Host(s[2], d), studio::fullValue};
    case PNG_COLOR_TYPE_RGBA:
        return {Host(s[0], d), Host(s[1], d), Host(s[2], d), Host(s[3], d)};
    // Palette images are the one type left in the table.
    default: {
        const png_color c = layout.palette[std::size_t(s[0])];
        // Entries past the tRNS list are opaque.
        const int alpha = std::size_t(s[0]) < layout.paletteAlpha.size() ? layout.paletteAlpha[std::size_t(s[0])] : 255;
        // Palette colours and their alphas are 8-bit whatever the index depth, hence the fixed 8.
        // Index 1 with the tRNS list gives 0xFF00, 0, 0x8000, 0x8000.
        return {Host(c.red, 8), Host(c.green, 8), Host(c.blue, 8), Host(alpha, 8)};
    }
    }
}

// ---------------------------------------------------------------------------------------
// Plates

TEST(PngPlate, EveryColourTypeAndDepthReadsAsTheHostScaleSays) {
    const fs::path dir = TestDir();
    for (const PngCase& layout : Cases()) {
        const std::string label = std::string(layout.name) + " " + std::to_string(layout.depth) + "-bit";
        // Each layout overwrites the same file, so the label in the messages is what tells a
        // failing case apart.
        const fs::path path = dir / "in.png";
        WritePng(path, layout);
        Image image;
        std::string error;
        ASSERT_TRUE(studio::ReadPlate(path.string(), image, error)) << label << ": " << error;
        ASSERT_EQ(image.width, width) << label;
        ASSERT_EQ(image.height, height) << label;
        // The plate counts as having alpha when its colour type does or when a tRNS chunk is
        // there, so channels must be 4 for a palette image with tRNS and 3 for one without.
        const bool alpha = layout.colorType == PNG_COLOR_TYPE_GRAY_ALPHA || layout.colorType == PNG_COLOR_TYPE_RGBA ||
                           !layout.paletteAlpha.empty();
        EXPECT_EQ(image.channels, alpha ? 4 : 3) << label;
        for (int i = 0; i < width * height; ++i) {
            const Rgba16 want = Expected(layout, i), got = image.pixels[std::size_t(i)];
            EXPECT_EQ(got, want) << label << " pixel " << i << ": got " << got.r << "," << got.g << "," << got.b << ","
                                 << got.a << " want " << want.r << "," << want.g << "," << want.b << "," << want.a;
        }
    }
    fs::remove_all(dir);
}

// Samples of 16 bits pass through unscaled, so any change to the colours shows directly.
TEST(PngPlate, StraightAlphaIsNotPremultiplied) {
    const fs::path dir = TestDir();
    WritePng(dir / "p.png",
             {"rgba",
              PNG_COLOR_TYPE_RGBA,
              16,
              4,
              {40000, 8000, 65535, 32768, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 100, 200, 300, 0},
              {},
              {}});
    Image image;
    std::string error;
    ASSERT_TRUE(studio::ReadPlate((dir / "p.png").string(), image, error)) << error;
    // Premultiplying by this alpha, about one half, would turn 40000 into about 20000.
    EXPECT_EQ(image.At(0, 0), (Rgba16{40000, 8000, 65535, 32768}));
    // The last pixel has alpha 0 with colour behind it; premultiplying would wipe its 100, 200,
    // 300.
    EXPECT_EQ(image.At(2, 1), (Rgba16{100, 200, 300, 0}));
    fs::remove_all(dir);
}

// The three counts add up to the whole picture, 86330 + 2959 + 311 = 89600 = 400 * 224, so each
// pixel falls into exactly one class.
TEST(PngPlate, BlenderPlateHasTheReadmesAlphaCounts) {
    Image image;
    std::string error;
    ASSERT_TRUE(studio::ReadPlate(fixture + "/plate_0012.png", image, error)) << error;
    ASSERT_EQ(image.width, 400);
    ASSERT_EQ(image.height, 224);
    int clear = 0, opaque = 0, partial = 0, colouredSky = 0;
    for (const Rgba16& p : image.pixels) {
        if (p.a == 0) {
            ++clear;
            // Adds 1 if any colour channel of a fully transparent pixel is not 0.
            colouredSky += (p.r | p.g | p.b) != 0;
        } else if (p.a == 65535) {
            ++opaque;
        } else {
            ++partial;
        }
    }
    EXPECT_EQ(clear, 86330);
    EXPECT_EQ(opaque, 2959);
    EXPECT_EQ(partial, 311);
    EXPECT_EQ(colouredSky, 0) << "the sky is 0 in all four channels";
}

// ---------------------------------------------------------------------------------------
// Damaged and filtered plates

// PNG files put together chunk by chunk, so that each can be damaged in one place.
std::string Chunk(const char* type, const std::string& data) {
    // A chunk is the data length, the four-letter type, the data and a CRC, with both numbers high
    // byte first. The length counts the data alone, but the CRC covers type and data, so both go
    // into body.
    std::string out;
    for (int shift : {24, 16, 8, 0}) out += char(data.size() >> shift & 0xFF);
    // The data is a std::string with its own length, so it may contain NUL bytes; the type is
    // taken as exactly 4 characters.
    const std::string body = std::string(type, 4) + data;
    out += body;
    // Passing 0 is how zlib's crc32 is started; the result is the CRC that PNG expects.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    for (int shift : {24, 16, 8, 0}) out += char(crc >> shift & 0xFF);
    return out;
}
// Produces the 13 data bytes of the header: 4 + 4 for the size, then depth, colour type,
// compression method, filter method and interlacing.
std::string Ihdr(std::uint32_t w, std::uint32_t h, int depth, int colorType, int interlace = 0) {
    std::string d;
    for (std::uint32_t v : {w, h})
        for (int shift : {24, 16, 8, 0}) d += char(v >> shift & 0xFF);
    d += char(depth);
    d += char(colorType);
    // Compression method and filter method; PNG defines only 0 for either.
    d += std::string(2, '\0');
    d += char(interlace);
    return Chunk("IHDR", d);
}
// Rows of filter byte 0 and the given bytes, deflated.
std::string Idat(const std::string& rows) {
    // compressBound gives the largest size the result can have. compress takes that as the room
    // available and replaces it with the size used, to which the string is then cut.
    uLongf size = compressBound(uLong(rows.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
             uLong(rows.size()));
    out.resize(size);
    // Returns the bare zlib stream without a chunk around it, so a test can cut, split or alter it
    // and still wrap it with a valid CRC.
    return out;
}
const std::string signature = "\x89PNG\r\n\x1a\n";

// Damage that libpng alone mends or passes over, each refused with the file's name and the
// reason; beside each, the same file undamaged, which reads.
TEST(PngPlate, DamagedFilesAreRefused) {
    const fs::path dir = TestDir();
    // Two colours, red and blue. The explicit length is needed because the bytes include NULs, at
    // which a plain literal would end.
    const std::string plte = Chunk("PLTE", std::string("\xFF\x00\x00\x00\x00\xFF", 6));
    // Each row is a filter byte and two palette indices: 0, 1 and then 1, 0.
    const std::string paletteRows = std::string("\0\x00\x01", 3) + std::string("\0\x01\x00", 3);
    const std::string iend = Chunk("IEND", "");
    const std::string good =
        signature + Ihdr(2, 2, 8, 3) + plte + Chunk("tRNS", "\x80\xFF") + Chunk("IDAT", Idat(paletteRows)) + iend;
    std::string badCrc = Chunk("tEXt", std::string("Comment\0hello", 13));
    // Flips one bit in the last byte, which belongs to the CRC, so the chunk's content stays valid
    // and just its checksum is wrong.
    badCrc[badCrc.size() - 1] ^= 1;
    // Two rows of a filter byte and 8 RGB pixels, 2 * 25 = 50 bytes, matching the 8 x 2 header
    // used with them.
    const std::string rgbRows(2 * (1 + 3 * 8), '\x40');
    std::string cutIdat = Idat(rgbRows);
    // Half of the stream is dropped before it is wrapped, so the chunk's CRC is right and the
    // shortage shows only while inflating.
    cutIdat.resize(cutIdat.size() / 2);
    // Most entries differ from the good file or a valid layout in one respect, so the expected
    // words identify the check that fired. The 16384 x 16384 header announces 2^31 bytes of
    // samples, 2 GiB, with a stream made from 100 bytes.
    const struct {
        const char* name;
        std::string bytes;
        const char* says;  // empty: the file reads
    } cases[] = {
        {"good palette file", good, ""},
        {"palette index past the palette",
         signature + Ihdr(2, 2, 8, 3) + plte + Chunk("IDAT", Idat(std::string("\0\x00\x05\0\x01\x00", 6))) + iend,
         "pixel 1, 0 has palette index 5, the palette holds 2 colours"},
        {"tRNS longer than the palette",
         signature + Ihdr(2, 2, 8, 3) + plte + Chunk("tRNS", std::string("\x80\xFF\x00", 3)) +
             Chunk("IDAT", Idat(paletteRows)) + iend,
         "tRNS: invalid"},
        {"tRNS in a file with alpha",
         signature + Ihdr(2, 2, 8, 6) + Chunk("tRNS", std::string(6, '\0')) +
             Chunk("IDAT", Idat(std::string(18, '\0'))) + iend,
         "tRNS: invalid with alpha channel"},
        {"ancillary chunk with a bad CRC",
         signature + Ihdr(2, 2, 8, 3) + plte + badCrc + Chunk("IDAT", Idat(paletteRows)) + iend, "CRC error"},
        {"image data cut short", signature + Ihdr(8, 2, 8, 2) + Chunk("IDAT", cutIdat) + iend, "Not enough image data"},
        {"image data missing", signature + Ihdr(8, 2, 8, 2) + iend, "IEND: out of place"},
        {"a 16384 x 16384 header in a few bytes",
         signature + Ihdr(16384, 16384, 16, 6) + Chunk("IDAT", Idat(std::string(100, '\0'))) + iend,
         "more than the file's"},
        {"interlaced data cut short", signature + Ihdr(8, 2, 8, 2, 1) + Chunk("IDAT", cutIdat) + iend,
         "Not enough image data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / "plate.png").string();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // Writing by size keeps the NUL bytes that a string function would stop at.
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), file);
        std::fclose(file);
        Image image;
        std::string error;
        const bool ok = studio::ReadPlate(path, image, error);
        // An empty reason marks the file that must read; it shows that the chunks built here are
        // acceptable when nothing is damaged.
        if (!*c.says) {
            EXPECT_TRUE(ok) << error;
            continue;
        }
        EXPECT_FALSE(ok);
        // The message must begin with the path and ": "; the reason may stand anywhere after it.
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    fs::remove_all(dir);
}

// An RGB or RGBA plate of 37 x 9 pixels written by libpng with one filter on every row,
// split into IDAT chunks of 100 bytes; sample (x, y, c) is `value`.
std::uint16_t PlateSample(int x, int y, int c, int depth) {
    // Smooth across and down with some noise, so every predictor has work to do.
    const int v = (x * 1200 + y * 2900 + c * 7000 + (x * y * 7919 + c * 31) % 977) & 0xFFFF;
    // An 8-bit plate takes the high byte of the same pattern: sample (1, 0, 0) is 1200, or 0x04B0,
    // which gives 4. The mask above makes large sums wrap to 16 bits.
    return std::uint16_t(depth == 16 ? v : v >> 8);
}

// The reading test recomputes the samples with PlateSample, so writer and check share one formula
// and no pixel data has to be passed between them.
void WriteFilteredPlate(const fs::path& path, int colorType, int depth, int filter) {
    constexpr int w = 37, h = 9;
    const int channels = colorType == PNG_COLOR_TYPE_RGBA ? 4 : 3;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // setjmp returns 0 when called directly. If libpng later fails, control comes back here with
    // another value, and the assertion then fails and leaves the function.
    ASSERT_FALSE(setjmp(png_jmpbuf(png)));
    png_init_io(png, file);
    png_set_IHDR(png, info, w, h, depth, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Naming a single filter stops libpng from choosing one by itself for each row.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
    // Must come before the first data is written. A 16-bit RGBA row is 297 bytes with its filter
    // byte, so the compressed stream is cut without regard to rows, and the reader has to join the
    // pieces.
    png_set_compression_buffer_size(png, 100);
    png_write_info(png, info);
    std::vector<png_byte> row(std::size_t(w * channels * depth / 8));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const std::uint16_t v = PlateSample(x, y, c, depth);
                const std::size_t i = std::size_t(x * channels + c);
                if (depth == 16) {
                    row[2 * i] = png_byte(v >> 8);
                    // The conversion to png_byte keeps the low 8 bits, so no mask is needed.
                    row[2 * i + 1] = png_byte(v);
                } else {
                    row[i] = png_byte(v);
                }
            }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// RGB and RGBA plates of depth 8 and 16 under each of the five row filters read to the
// samples libpng wrote.
TEST(PngPlate, EveryRowFilterReadsBack) {
    const fs::path dir = TestDir();
    const struct {
        int filter;
        const char* name;
    } filters[] = {{PNG_FILTER_NONE, "none"},
                   {PNG_FILTER_SUB, "sub"},
                   {PNG_FILTER_UP, "up"},
                   {PNG_FILTER_AVG, "average"},
                   {PNG_FILTER_PAETH, "paeth"}};
    // Two colour types, two depths and five filters make 20 files, each written over the last.
    for (int colorType : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGBA})
        for (int depth : {8, 16})
            for (const auto& f : filters) {
                SCOPED_TRACE(testing::Message() << (colorType == PNG_COLOR_TYPE_RGB ? "RGB" : "RGBA") << " depth "
                                                << depth << " " << f.name);
                const fs::path path = dir / "plate.png";
                WriteFilteredPlate(path, colorType, depth, f.filter);
                Image image;
                std::string error;
                ASSERT_TRUE(studio::ReadPlate(path.string(), image, error)) << error;
                ASSERT_EQ(image.width, 37);
                ASSERT_EQ(image.height, 9);
                for (int y = 0; y < 9; ++y)
                    for (int x = 0; x < 37; ++x) {
                        // Brings a sample to the host scale: 16-bit values as they are, 8-bit ones
                        // times 256, so the 4 of sample (1, 0, 0) becomes 0x0400.
                        const auto host = [&](int c) {
                            const std::uint16_t v = PlateSample(x, y, c, depth);
                            return depth == 16 ? v : std::uint16_t(v << 8);
                        };
                        const Rgba16 want{host(0), host(1), host(2),
                                          colorType == PNG_COLOR_TYPE_RGBA ? host(3) : studio::fullValue};
                        // Stops at the first wrong pixel, since a filter undone wrongly tends to
                        // spoil what follows and could report up to 333 pixels.
                        ASSERT_EQ(image.At(x, y), want) << "pixel " << x << ", " << y;
                    }
            }
    fs::remove_all(dir);
}

// Damage in the image data of RGB and RGBA files, refused with libpng's own words; beside
// them the same image data in a shape that reads.
TEST(PngPlate, DamagedImageDataIsRefused) {
    const fs::path dir = TestDir();
    const std::string iend = Chunk("IEND", "");
    // Two rows of 2 RGBA 8-bit pixels, filter None.
    const std::string rows =
        std::string("\0\x10\x20\x30\x40\x50\x60\x70\x80", 9) + std::string("\0\x11\x21\x31\x41\x51\x61\x71\x81", 9);
    // The header says 2 x 2 RGBA at 8 bits, so the decoder expects two rows of 1 + 2 * 4 = 9
    // bytes, 18 in all.
    const std::string header = signature + Ihdr(2, 2, 8, 6);
    const std::string stream = Idat(rows);
    // One bit of the chunk's CRC is flipped while the zlib stream inside stays valid.
    std::string badCrc = Chunk("IDAT", stream);
    badCrc[badCrc.size() - 1] ^= 1;
    // A zlib stream ends with a checksum of the uncompressed data. Changing it before Chunk is
    // called leaves the chunk's CRC correct, so the fault is zlib's to find.
    std::string badAdler = stream;
    badAdler[badAdler.size() - 1] ^= 1;
    std::string badFilter = rows;
    // Byte 9 is the second row's filter byte, after the 9 bytes of the first. PNG defines types 0
    // to 4, so 5 is the first invalid one.
    badFilter[9] = 5;
    // A complete extra row that the header does not announce; the stream itself is valid.
    const std::string more = rows + std::string("\0\x12\x22\x32\x42\x52\x62\x72\x82", 9);
    // The second entry must read: a stream may be cut anywhere, even into an empty chunk, as long
    // as the IDAT chunks follow each other. Another chunk between them ends the image data, so
    // that case runs short.
    const struct {
        const char* name;
        std::string bytes;
        const char* says;  // empty: the file reads
    } cases[] = {
        {"one IDAT chunk", header + Chunk("IDAT", stream) + iend, ""},
        {"the stream over three IDAT chunks and an empty one",
         header + Chunk("IDAT", stream.substr(0, 3)) + Chunk("IDAT", stream.substr(3, 5)) + Chunk("IDAT", "") +
             Chunk("IDAT", stream.substr(8)) + iend,
         ""},
        {"an IDAT chunk with a bad CRC", header + badCrc + iend, "IDAT: CRC error"},
        {"a bad zlib checksum", header + Chunk("IDAT", badAdler) + iend, "incorrect data check"},
        {"filter type 5", header + Chunk("IDAT", Idat(badFilter)) + iend, "bad adaptive filter value"},
        {"bytes after the zlib stream", header + Chunk("IDAT", stream + "xyz") + iend, "Extra compressed data"},
        {"a third row of data", header + Chunk("IDAT", Idat(more)) + iend, "Too much image data"},
        {"the stream split by another chunk",
         header + Chunk("IDAT", stream.substr(0, 6)) + Chunk("tEXt", std::string("a\0b", 3)) +
             Chunk("IDAT", stream.substr(6)) + iend,
         "Not enough image data"},
        {"a zlib header of a 64 KiB window", header + Chunk("IDAT", "\x88\x1d" + stream.substr(2)) + iend,
         "IDAT: invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / "plate.png").string();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), file);
        std::fclose(file);
        Image image;
        std::string error;
        const bool ok = studio::ReadPlate(path, image, error);
        if (!*c.says) {
            ASSERT_TRUE(ok) << error;
            // The last four bytes of the second row, 51 61 71 81 in hex, each times 256. Checking
            // the last pixel shows that the stream was joined to its end.
            EXPECT_EQ(image.At(1, 1), (Rgba16{0x5100, 0x6100, 0x7100, 0x8100}));
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    fs::remove_all(dir);
}

// A tRNS colour key in an RGB file makes that colour transparent.
TEST(PngPlate, RgbColourKeyBecomesAlpha) {
    const fs::path dir = TestDir();
    // The key colour 40 50 60 stands second in the first row and first in the second, so a match
    // is looked for at two different places.
    const std::string rows =
        std::string("\0\x10\x20\x30\x40\x50\x60", 7) + std::string("\0\x40\x50\x60\x10\x20\x30", 7);
    // For RGB the chunk holds one 16-bit number a channel even when the image is 8-bit, hence the
    // NUL before each value.
    const std::string bytes = signature + Ihdr(2, 2, 8, 2) + Chunk("tRNS", std::string("\0\x40\0\x50\0\x60", 6)) +
                              Chunk("IDAT", Idat(rows)) + Chunk("IEND", "");
    const std::string path = (dir / "plate.png").string();
    std::ofstream(path, std::ios::binary) << bytes;
    Image image;
    std::string error;
    ASSERT_TRUE(studio::ReadPlate(path, image, error)) << error;
    EXPECT_EQ(image.At(0, 0), (Rgba16{0x1000, 0x2000, 0x3000, studio::fullValue}));
    // The matching pixel keeps its colour and gets alpha 0. The pixel before it, with another
    // colour, stays opaque.
    EXPECT_EQ(image.At(1, 0), (Rgba16{0x4000, 0x5000, 0x6000, 0}));
    EXPECT_EQ(image.At(0, 1), (Rgba16{0x4000, 0x5000, 0x6000, 0}));
    fs::remove_all(dir);
}

// Two refusals that do not depend on damaged image data: a well-formed file that is too wide, and
// a file that is no image.
TEST(PngPlate, RefusesMoreThanTheSideLimitAndNonPngs) {
    const fs::path dir = TestDir();
    // A valid grey 1-bit PNG one pixel wider than the limit; tiny on disk.
    {
        std::FILE* file = std::fopen((dir / "wide.png").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        ASSERT_FALSE(setjmp(png_jmpbuf(png)));
        png_init_io(png, file);
        png_set_IHDR(png, info, studio::maxImageSide + 1, 1, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // At one bit a pixel, 16385 pixels need 2049 bytes, one more than 16384 would; the + 7
        // rounds the division up.
        std::vector<png_byte> row((studio::maxImageSide + 1 + 7) / 8, 0);
        png_write_row(png, row.data());
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
    }
    Image image;
    std::string error;
    const std::string wide = (dir / "wide.png").string();
    EXPECT_FALSE(studio::ReadPlate(wide, image, error));
    // The wording differs from that for OpenEXR plates, so the two limit messages are kept in step
    // by hand.
    EXPECT_EQ(error, wide + ": 16385 x 1 pixels is more than the 16384 a side this host reads");

    // The name ends in .png but the content is text, so the refusal has to come from the bytes and
    // not from the extension.
    std::FILE* text = std::fopen((dir / "plate.png").c_str(), "wb");
    std::fputs("not an image at all", text);
    std::fclose(text);
    EXPECT_FALSE(studio::ReadPlate((dir / "plate.png").string(), image, error));
    EXPECT_NE(error.find("neither a PNG nor an OpenEXR image"), std::string::npos) << error;
    fs::remove_all(dir);
}

// ---------------------------------------------------------------------------------------
// Outputs

Image Gradient() {
    // Each channel follows its own formula, and most low bytes are not 0, so an 8-bit file visibly
    // loses something. The largest value by x and y, 4 * 16001 + 2 = 64006, still fits in 16 bits.
    Image image(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            image.At(x, y) = {std::uint16_t(x * 16001 + y), std::uint16_t(65535 - x * 777), std::uint16_t(y * 30011),
                              std::uint16_t((x + y) * 9000)};
    return image;
}

// The same picture is written at both depths, and the expected loss for 8 bits is worked out here
// and not taken from the writer.
TEST(PngOutput, SixteenBitKeepsEveryValueEightBitKeepsHighBytes) {
    const fs::path dir = TestDir();
    const Image image = Gradient();
    std::string error;
    for (int depth : {16, 8}) {
        const std::string path = (dir / ("out" + std::to_string(depth) + ".png")).string();
        ASSERT_TRUE(studio::WritePng(path, image, depth, error)) << error;
        Image back;
        ASSERT_TRUE(studio::ReadPlate(path, back, error)) << error;
        ASSERT_EQ(back.width, image.width);
        ASSERT_EQ(back.height, image.height);
        for (std::size_t i = 0; i < image.pixels.size(); ++i) {
            Rgba16 want = image.pixels[i];
            // The writer must cut and not round: 62427 is 0xF3DB and comes back as 0xF300, where
            // rounding would give 0xF400. Alpha is treated like the colours.
            if (depth == 8)
                for (std::uint16_t* c : {&want.r, &want.g, &want.b, &want.a}) *c = std::uint16_t(*c & 0xFF00);
            EXPECT_EQ(back.pixels[i], want) << "depth " << depth << " pixel " << i;
        }
    }
    // Only the two outputs: no temporary files stay behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    fs::remove_all(dir);
}

// A frame as the program writes them: black sky with alpha 0, a few stars, an opaque
// gradient band like a plate's object.
Image StarField() {
    // Tall enough to be written in several strips, with mostly empty rows above and dense rows
    // below, so the strips differ greatly in content.
    Image image(160, 300);
    // The green and blue formulas exceed 16 bits and wrap, which gives the band abrupt jumps as
    // well as slopes.
    for (int y = 200; y < 300; ++y)
        for (int x = 0; x < 160; ++x)
            image.At(x, y) = {std::uint16_t(x * 400), std::uint16_t(y * 700), std::uint16_t((x * y) & 0xFFFF), 0xFF00};
    // The stars have colour but alpha 0, so a writer that dropped the colour of transparent pixels
    // would be caught. The second remainder keeps them above row 200, clear of the band; star 89
    // lands at 93, 179.
    for (int i = 0; i < 90; ++i) image.At((i * 37) % 160, (i * 11) % 200) = {0xFF00, std::uint16_t(i * 700), 0x8000, 0};
    return image;
}

// Checks three things in one pass over threads, depths and settings: the pixels come back, the
// bytes do not depend on the thread count, and the sizes keep their order.
TEST(PngOutput, EveryCompressionDecodesToTheSamePixels) {
    const fs::path dir = TestDir();
    const Image image = StarField();
    std::string error;
    struct Case {
        studio::Compression compression;
        const char* name;
    };
    const Case cases[] = {{studio::Compression::Fast, "fast"},
                          {studio::Compression::Default, "default"},
                          {studio::Compression::Small, "small"}};
    std::uintmax_t sizes[3] = {};
    // Reference files from the one-thread run, three settings for each of two depths.
    std::string firstBytes[6];
    // The strips of rows are compressed on one thread or on several.
    for (int threads : {1, 3, 8})
        for (int depth : {16, 8}) {
            // The count is a setting of the program and not an argument of WritePng, so it stays
            // in force for all writes until it is set again.
            studio::SetWriteThreads(threads);
            for (std::size_t k = 0; k < std::size(cases); ++k) {
                const std::string path = (dir / (std::string(cases[k].name) + ".png")).string();
                ASSERT_TRUE(studio::WritePng(path, image, depth, error, cases[k].compression)) << error;
                Image back;
                ASSERT_TRUE(studio::ReadPng(path, back, error)) << error;
                ASSERT_EQ(back.pixels.size(), image.pixels.size());
                for (std::size_t i = 0; i < image.pixels.size(); ++i) {
                    Rgba16 want = image.pixels[i];
                    if (depth == 8)
                        for (std::uint16_t* c : {&want.r, &want.g, &want.b, &want.a}) *c = std::uint16_t(*c & 0xFF00);
                    ASSERT_EQ(back.pixels[i], want)
                        << cases[k].name << " depth " << depth << " threads " << threads << " pixel " << i;
                }
                // Sizes are taken once, from the 16-bit one-thread files, because the raw size
                // they are compared with below is for 8 bytes a pixel.
                if (depth == 16 && threads == 1) sizes[k] = fs::file_size(path);
                // However many threads wrote it, the file is the same, byte for byte.
                std::ifstream in(path, std::ios::binary);
                const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                // 8-bit files use places 0 to 2 and 16-bit files 3 to 5; 16 bits with Small is 1 *
                // 3 + 2 = 5.
                std::string& first = firstBytes[std::size_t(depth == 16) * 3 + k];
                // This works only because 1 is first in the list of thread counts: the reference
                // has to be stored before the runs with 3 and 8 compare against it.
                if (threads == 1)
                    first = bytes;
                else
                    EXPECT_EQ(bytes, first) << cases[k].name << " depth " << depth << " threads " << threads;
            }
        }
    // Set back to 0 so that the last count used here does not carry over into later tests in the
    // same process.
    studio::SetWriteThreads(0);
    // Fast stores the rows as they are; the other two compress them.
    const std::uintmax_t raw = std::uintmax_t(image.width) * image.height * 8;
    // 160 * 300 * 8 is 384000 bytes. Fast must be at least that, Default below 96000, and Small no
    // larger than Default.
    EXPECT_GE(sizes[0], raw);
    EXPECT_LT(sizes[1] * 4, raw);
    EXPECT_LE(sizes[2], sizes[1]);
    fs::remove_all(dir);
}

// The file as libpng alone decodes it, with no transform: the samples as stored, 16-bit
// ones big-endian. False when libpng refuses it.
bool DecodeWithLibpng(const std::string& path, int& channels, int& depth, std::vector<std::vector<png_byte>>& rows) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Reached again if any later libpng call fails; both resources are released here before false
    // is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    // With 0, faults that libpng would otherwise pass over with a warning become errors, so a
    // slightly malformed file makes this function return false.
    png_set_benign_errors(png, 0);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    channels = png_get_channels(png, info);
    depth = png_get_bit_depth(png, info);
    rows.clear();
    // The row memory belongs to info, so each row is copied into rows before the struct is
    // destroyed.
    png_bytepp data = png_get_rows(png, info);
    for (png_uint_32 y = 0; y < png_get_image_height(png, info); ++y)
        rows.emplace_back(data[y], data[y] + png_get_rowbytes(png, info));
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

// The filter type byte of every row: the file's IDAT chunks joined and inflated by zlib.
std::vector<int> RowFilters(const std::string& path, std::size_t rowBytes, int rows) {
    // Needed because libpng undoes the filters while reading and does not report which were used.
    // An empty result means that the data did not inflate to the expected size.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string idat;
    // Starts behind the 8-byte signature. A chunk has 12 bytes besides its data, so the condition
    // makes sure that at least an empty chunk is left to look at.
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        // Goes through unsigned char because a plain char above 0x7F may be negative and would
        // fill the upper bits when widened.
        const auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(bytes[i])); };
        const std::uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        if (bytes.compare(at + 4, 4, "IDAT") == 0) idat += bytes.substr(at + 8, length);
        // Moves past length, type, data and CRC. The 13-byte header chunk at 8 leads to 33.
        at += 12 + length;
    }
    // Each row is preceded by its filter byte, hence rowBytes + 1.
    std::vector<unsigned char> raw((rowBytes + 1) * std::size_t(rows));
    uLongf size = uLongf(raw.size());
    // A stream longer than the buffer fails in uncompress, and a shorter one is caught by the size
    // comparison, so rowBytes and rows have to match the file exactly.
    if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(idat.data()), uLong(idat.size())) != Z_OK ||
        size != raw.size())
        return {};
    std::vector<int> filters;
    // The filter byte is the first of each row's rowBytes + 1 bytes.
    for (int y = 0; y < rows; ++y) filters.push_back(raw[std::size_t(y) * (rowBytes + 1)]);
    return filters;
}

// Rows 0 to 63 sparse dots and short streaks on black, as a star frame is; rows 64 on a
// smooth opaque surface with a little noise, as a rendered plate is. 161 pixels across, so
// no row is a whole number of 16-byte blocks.
Image StarsOverSurface() {
    Image image(161, 150);
    for (int i = 0; i < 40; ++i) {
        // Streaks begin at column 149 at most and are up to 6 pixels long, so they end by column
        // 154, inside the width of 161. The second remainder keeps them in rows 0 to 63.
        const int x = (i * 53) % 150, y = (i * 29) % 64;
        for (int k = 0; k < 1 + i % 6; ++k)
            image.At(x + k, y) = {std::uint16_t(0x4000 + i * 900), std::uint16_t(0x3000 + k * 2000), 0x8000, 0};
    }
    for (int y = 64; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const int noise = (x * 7919 + y * 104729) % 61;
            // The formulas stay within 16 bits: red peaks at 39020, green runs from 36000 to 64700
            // and blue peaks at 48720. A wrap would put a sharp edge into the surface and could
            // change the filter chosen for it.
            image.At(x, y) = {std::uint16_t(9000 + x * 150 + y * 40 + noise), std::uint16_t(20000 + y * 300 - x * 20),
                              std::uint16_t(30000 + (x + y) * 60 + noise * 3), studio::fullValue};
        }
    return image;
}

// Every way of writing a frame decodes with libpng alone to the frame's samples: RGB and
// RGBA, each compression, both depths, frames of several strips, on one and several threads.
TEST(PngOutput, LibpngDecodesEveryWrittenFrameExactly) {
    const fs::path dir = TestDir();
    // Three pictures of different character: jumps and dots, streaks over a smooth slope, and a
    // tiny one of 5 x 3.
    std::vector<Image> images = {StarField(), StarsOverSurface(), Gradient()};
    // The original size is saved in n because the loop appends to the vector it walks; testing
    // images.size() instead would never end.
    for (std::size_t k = 0, n = images.size(); k < n; ++k) {
        images.push_back(images[k]);
        // Just the channel count changes. The pixels keep their alpha values, which the writer
        // must leave out of an RGB file.
        images.back().channels = 3;
    }
    for (int threads : {1, 4})
        for (const Image& image : images)
            for (int depth : {16, 8})
                for (studio::Compression compression :
                     {studio::Compression::Fast, studio::Compression::Default, studio::Compression::Small}) {
                    SCOPED_TRACE(testing::Message()
                                 << image.width << " x " << image.height << " channels " << image.channels << " depth "
                                 << depth << " compression " << int(compression) << " threads " << threads);
                    // Small deflates on one thread whatever the count.
                    if (threads > 1 && compression == studio::Compression::Small) continue;
                    // Set before each write, so each file is produced with the count named in the
                    // trace.
                    studio::SetWriteThreads(threads);
                    const std::string path = (dir / "frame.png").string();
                    std::string error;
                    ASSERT_TRUE(studio::WritePng(path, image, depth, error, compression)) << error;
                    int channels = 0, stored = 0;
                    std::vector<std::vector<png_byte>> rows;
                    ASSERT_TRUE(DecodeWithLibpng(path, channels, stored, rows));
                    // Channels, depth and row count must be right before the loop computes
                    // addresses in the rows from them.
                    ASSERT_EQ(channels, image.channels);
                    ASSERT_EQ(stored, depth);
                    ASSERT_EQ(rows.size(), std::size_t(image.height));
                    for (int y = 0; y < image.height; ++y)
                        for (int x = 0; x < image.width; ++x) {
                            const Rgba16& p = image.At(x, y);
                            // Finds the pixel in the row by bytes: in a 16-bit RGBA file pixel 2
                            // starts at 2 * 4 * 2 = 16, in an 8-bit RGB file at 6.
                            const png_byte* s =
                                rows[std::size_t(y)].data() + std::size_t(x * image.channels) * std::size_t(depth / 8);
                            // Rebuilds a host value from the stored bytes: two bytes high first at
                            // 16 bits, or one byte moved up at 8.
                            const auto sample = [&](int c) {
                                return depth == 16 ? std::uint16_t(s[2 * c] << 8 | s[2 * c + 1])
                                                   : std::uint16_t(s[c] << 8);
                            };
                            const std::uint16_t mask = depth == 16 ? 0xFFFF : 0xFF00;
                            // An RGB file has no alpha to compare, so the expected one is filled
                            // in and that channel cannot cause a mismatch.
                            const Rgba16 got{sample(0), sample(1), sample(2),
                                             image.channels == 4 ? sample(3) : std::uint16_t(p.a & mask)};
                            const Rgba16 want{std::uint16_t(p.r & mask), std::uint16_t(p.g & mask),
                                              std::uint16_t(p.b & mask), std::uint16_t(p.a & mask)};
                            ASSERT_EQ(got, want) << "pixel " << x << ", " << y;
                        }
                }
    studio::SetWriteThreads(0);
    fs::remove_all(dir);
}

// Default picks each strip's filter from its rows: none over sparse stars on black (Up
// would double every streak), Up over the smooth surface. Fast filters nothing.
TEST(PngOutput, DefaultFilterFollowsTheContent) {
    const fs::path dir = TestDir();
    const Image image = StarsOverSurface();
    const std::string path = (dir / "frame.png").string();
    std::string error;
    for (int depth : {16, 8}) {
        SCOPED_TRACE(depth);
        // 161 * 4 samples make 1288 bytes at 16 bits and 644 at 8. RowFilters needs the exact
        // figure to find the filter bytes.
        const std::size_t rowBytes = std::size_t(image.width) * 4 * std::size_t(depth / 8);
        ASSERT_TRUE(studio::WritePng(path, image, depth, error)) << error;
        const std::vector<int> filters = RowFilters(path, rowBytes, image.height);
        // Also catches the empty result of RowFilters before it is indexed.
        ASSERT_EQ(filters.size(), std::size_t(image.height));
        // In PNG filter type 0 is None and 2 is Up. As the choice is made strip by strip, a strip
        // has to begin at row 64, where the picture changes; a strip height that does not divide
        // 64 would make this fail.
        for (int y = 0; y < image.height; ++y) EXPECT_EQ(filters[std::size_t(y)], y < 64 ? 0 : 2) << "row " << y;
        ASSERT_TRUE(studio::WritePng(path, image, depth, error, studio::Compression::Fast)) << error;
        // Comparing whole vectors checks the number of rows as well as each filter type.
        EXPECT_EQ(RowFilters(path, rowBytes, image.height), std::vector<int>(std::size_t(image.height), 0));
    }
    fs::remove_all(dir);
}

// The value is carried from one call to the next, so each accepted name has to change it.
// "default" is tried last, after "small", because c begins as Default and success would otherwise
// show nothing.
TEST(Compression, NamesUsersGive) {
    studio::Compression c = studio::Compression::Default;
    EXPECT_TRUE(studio::ParseCompression("fast", c));
    EXPECT_EQ(c, studio::Compression::Fast);
    EXPECT_TRUE(studio::ParseCompression("small", c));
    EXPECT_EQ(c, studio::Compression::Small);
    EXPECT_TRUE(studio::ParseCompression("default", c));
    EXPECT_EQ(c, studio::Compression::Default);
    // Names must match exactly: capitals, a trailing blank, digits and the empty string are all
    // refused.
    for (const char* bad : {"", "Fast", "best", "fast ", "9"}) {
        // Set to something other than the initial Default, so that a failed call that reset the
        // output would be noticed.
        c = studio::Compression::Small;
        EXPECT_FALSE(studio::ParseCompression(bad, c)) << bad;
        EXPECT_EQ(c, studio::Compression::Small) << bad;
    }
}

TEST(PngOutput, FailuresLeaveNothingBehind) {
    const fs::path dir = TestDir();
    std::string error;
    Image broken = Gradient();
    // Leaves 14 pixels for a 5 x 3 image, a mismatch the writer must detect before it writes.
    broken.pixels.pop_back();
    EXPECT_FALSE(studio::WritePng((dir / "broken.png").string(), broken, 16, error));
    // Only 8 and 16 are written as depths elsewhere in these tests; 12 must be refused with the
    // number named in the message.
    EXPECT_FALSE(studio::WritePng((dir / "depth.png").string(), Gradient(), 12, error));
    EXPECT_NE(error.find("depth 12"), std::string::npos) << error;
    // The writer must not create the folder itself: the count below expects the test folder to
    // hold nothing at all.
    EXPECT_FALSE(studio::WritePng((dir / "no-such-folder" / "x.png").string(), Gradient(), 16, error));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0);

    // An existing file survives a failed write over it.
    ASSERT_TRUE(studio::WritePng((dir / "keep.png").string(), Gradient(), 16, error)) << error;
    const auto size = fs::file_size(dir / "keep.png");
    // The same broken image is now aimed at a good file. An unchanged size shows that the old file
    // was not truncated, and the count of 1 that no temporary file stayed beside it.
    EXPECT_FALSE(studio::WritePng((dir / "keep.png").string(), broken, 16, error));
    EXPECT_EQ(fs::file_size(dir / "keep.png"), size);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

// pHYs keeps a non-square pixel aspect as the ratio of pixels per unit down to across;
// square pixels write no chunk, so their files are what they always were.
TEST(PngOutput, PhysKeepsThePixelAspect) {
    // The chunk is read with libpng directly, so the check does not rely on how the program's own
    // reader takes it.
    const fs::path dir = TestDir();
    for (const float aspect : {1.0f, 2.0f, 0.9f, 1.0f / 3.0f}) {
        SCOPED_TRACE(aspect);
        Image image = Gradient();
        image.pixelAspect = aspect;
        const std::string path = (dir / "aspect.png").string();
        std::string error;
        ASSERT_TRUE(studio::WritePng(path, image, 16, error)) << error;
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, file);
        png_read_info(png, info);
        png_uint_32 across = 0, down = 0;
        int unit = -1;
        // libpng returns 0 when the file has no such chunk, which is how the square case is
        // recognised.
        const bool phys = png_get_pHYs(png, info, &across, &down, &unit) != 0;
        // Released before the checks, so that neither the continue nor a failed assertion leaves
        // the struct or the file open.
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        if (aspect == 1.0f) {
            EXPECT_FALSE(phys);
            continue;
        }
        ASSERT_TRUE(phys);
        // With an unknown unit the two numbers carry a ratio and no physical size.
        EXPECT_EQ(unit, PNG_RESOLUTION_UNKNOWN);
        // A pixel twice as wide as it is high fits twice as often into a unit down as across, so
        // an aspect of 2 gives down / across = 2. The tolerance is needed because 0.9 and 1/3 are
        // stored as a ratio of whole numbers.
        EXPECT_NEAR(double(down) / double(across), aspect, 1e-6);
    }
    fs::remove_all(dir);
}

}  // namespace
