// SPDX-License-Identifier: MIT
// tervane render over plates with partial alpha, OpenEXR values and metadata: what goes to
// the module premultiplied and what comes back in each frame format's own convention.
//
// Sections:
//   Files  the scene, settings, plates, PNG chunks and float OpenEXR
//   Tests  edge pixels, OpenEXR values, --plate-alpha, metadata, camera ticks
#include <ImfChannelList.h>
#include <ImfFloatAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfIntAttribute.h>
#include <ImfOutputFile.h>
#include <ImfStringAttribute.h>
#include <ImfVecAttribute.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "run_program.h"
#include "studio/image/image.h"
#include "studio/image/image_io.h"

namespace {

constexpr int W = 64, H = 48;

// ---------------------------------------------------------------------------------------
// Files

// One camera looking down -Z; the frame's own shape gives its aspect.
const char* StillScene() {
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
  "nodes": [{"name": "Cam", "camera": 0}],
  "cameras": [{"type": "perspective", "perspective": {"yfov": 1.2870022, "znear": 0.1}}]})";
}

// A disc a few pixels across with soft edges, in a colour whose channels differ.
const char* StarSettings() {
    return "--scene still.gltf --camera Cam --set useFile=1 --set fileName=one.stb --set blurOn=0 "
           "--set starSize=2.5 --set colours[0]=0x00FF8040 --set colours[1]=0x00FF8040 "
           "--set colours[2]=0x00FF8040 --set colours[3]=0x00FF8040 ";
}

studio::Image Uniform(studio::Rgba16 p) {
    studio::Image image(W, H);
    std::fill(image.pixels.begin(), image.pixels.end(), p);
    return image;
}

struct Chunk {
    std::string type;
    std::string keyword;  // text chunks only
};

// The chunks of a PNG file as stored, read without libpng.
std::vector<Chunk> PngChunks(const std::string& bytes) {
    std::vector<Chunk> chunks;
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        const uint32_t length = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        Chunk c{bytes.substr(at + 4, 4), {}};
        if (c.type == "tEXt" || c.type == "zTXt" || c.type == "iTXt")
            c.keyword = bytes.substr(at + 8, bytes.find('\0', at + 8) - (at + 8));
        chunks.push_back(c);
        at += 12 + length;
    }
    return chunks;
}

// An OpenEXR plate of float channels, red, green, blue and alpha a pixel, with attributes.
void WriteFloatExr(const std::string& path, const std::vector<float>& rgba, const Imf::Header& extra = Imf::Header()) {
    Imf::Header header(W, H);
    // What a new header holds already (its windows, compression, ...) stays this file's.
    for (auto a = extra.begin(); a != extra.end(); ++a)
        if (header.find(a.name()) == header.end()) header.insert(a.name(), a.attribute());
    const char* names[4] = {"R", "G", "B", "A"};
    Imf::FrameBuffer buffer;
    for (int c = 0; c < 4; ++c) {
        header.channels().insert(names[c], Imf::Channel(Imf::FLOAT));
        buffer.insert(names[c], Imf::Slice(Imf::FLOAT, (char*)(rgba.data() + c), 16, 16 * W));
    }
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(buffer);
    file.writePixels(H);
}

struct ExrFile {
    std::vector<float> rgba;  // alpha 1 where the file has none
    std::map<std::string, Imf::PixelType> channels;
    Imf::Header header;
};

ExrFile ReadFloatExr(const std::string& path) {
    Imf::InputFile file(path.c_str());
    ExrFile out;
    out.header = file.header();
    for (auto c = out.header.channels().begin(); c != out.header.channels().end(); ++c)
        out.channels[c.name()] = c.channel().type;
    out.rgba.assign(size_t(W) * H * 4, 0.0f);
    const char* names[4] = {"R", "G", "B", "A"};
    Imf::FrameBuffer buffer;
    for (int c = 0; c < 4; ++c)
        buffer.insert(names[c], Imf::Slice(Imf::FLOAT, (char*)(out.rgba.data() + c), 16, 16 * W, 1, 1, c == 3));
    file.setFrameBuffer(buffer);
    file.readPixels(0, H - 1);
    return out;
}

// ---------------------------------------------------------------------------------------
// Tests

class FrameAlphaTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        Write("still.gltf", StillScene());
        Write("one.stb", OneStarFile());
    }
    ProgramRun Render(const std::string& args) { return Run("render --quiet " + std::string(StarSettings()) + args); }
    studio::Image Png(const std::string& name) {
        studio::Image image;
        std::string error;
        EXPECT_TRUE(studio::ReadPng(dir + "/" + name, image, error)) << error;
        return image;
    }
    void WritePlate(const std::string& name, const studio::Image& image) {
        std::string error;
        ASSERT_TRUE(studio::WritePng(dir + "/" + name, image, 16, error)) << error;
    }
    // The light the star adds to each channel of each pixel behind full transparency.
    std::vector<double> Light() {
        WritePlate("clear.png", Uniform({0, 0, 0, 0}));
        const ProgramRun run = Render("--plate clear.png --out light.png");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const studio::Image light = Png("light.png");
        std::vector<double> out;
        for (const studio::Rgba16& p : light.pixels) out.insert(out.end(), {double(p.r), double(p.g), double(p.b)});
        return out;
    }
};

// Edge pixels of a straight PNG plate, alpha 1/8, 1/2 and 7/8, with the star behind some of
// them. The module composites into the premultiplied frame P = s * alpha + (1 - opacity) * L,
// opacity the high byte of alpha over 255 and L the star's light behind full transparency;
// each output holds P in its convention. Allowed: the module's integer rounding of each
// deposit (under 2 levels of 0xFF00) and the premultiplication's (half a level), scaled by
// 1 / alpha where the output divides.
TEST_F(FrameAlphaTest, EdgePixelsFollowTheFloatFormulaInEveryOutput) {
    const std::vector<double> light = Light();
    const int lit = int(std::count_if(light.begin(), light.end(), [](double v) { return v > 0; }));
    ASSERT_GT(lit, 15) << "the star lights several pixels";
    ASSERT_LT(lit, W * H) << "and leaves others alone";
    // Blue so bright that the star's light would saturate it if the module got it unmultiplied.
    const uint16_t colour[3] = {0x9000, 0x4000, 0xF000};
    struct Output {
        const char* args;
        const char* file;
        enum { OverBlack, Straight, Straight8, Premultiplied } kind;
    };
    const Output outputs[] = {
        {"--channels rgb", "o.png", Output::OverBlack},
        {"", "o.png", Output::Straight},
        {"--depth 8", "o.png", Output::Straight8},
        {"--depth 32", "o.exr", Output::Premultiplied},
        {"--channels rgb --depth 32", "o.exr", Output::Premultiplied},
    };
    for (const uint16_t alpha16 : {uint16_t(0x1FE0), uint16_t(0x7F80), uint16_t(0xDF20)}) {
        WritePlate("edge.png", Uniform({colour[0], colour[1], colour[2], alpha16}));
        const double alpha = alpha16 / 65280.0, transparency = (255 - (alpha16 >> 8)) / 255.0;
        for (const Output& o : outputs) {
            SCOPED_TRACE(std::string(o.args) + " " + o.file + ", alpha " + std::to_string(alpha));
            const ProgramRun run = Render(std::string("--plate edge.png --out ") + o.file + " " + o.args);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const bool rgb = std::strstr(o.args, "rgb") != nullptr;
            studio::Image png;
            ExrFile exr;
            if (o.kind == Output::Premultiplied) {
                exr = ReadFloatExr(dir + "/" + o.file);
                EXPECT_EQ(exr.channels.size(), rgb ? 3u : 4u);
                EXPECT_EQ(exr.channels["R"], Imf::FLOAT);
            } else {
                png = Png(o.file);
                EXPECT_EQ(png.channels, rgb ? 3 : 4);
            }
            for (size_t i = 0; i < size_t(W) * H; ++i) {
                for (int c = 0; c < 3; ++c) {
                    const double L = light[i * 3 + size_t(c)];
                    const double premultiplied = colour[c] * alpha + transparency * L;
                    const double slack = L > 0 ? 2.5 : 0.5;
                    switch (o.kind) {
                    case Output::OverBlack:
                        ASSERT_NEAR((&png.pixels[i].r)[c], premultiplied, slack) << i;
                        break;
                    case Output::Straight:
                        if (L == 0)
                            ASSERT_EQ((&png.pixels[i].r)[c], colour[c]) << i << ": left alone, as the plate had it";
                        else
                            ASSERT_NEAR((&png.pixels[i].r)[c], std::min(65535.0, premultiplied / alpha),
                                        slack / alpha + 0.5)
                                << i;
                        break;
                    case Output::Straight8:
                        ASSERT_NEAR((&png.pixels[i].r)[c] >> 8, std::min(65535.0, premultiplied / alpha) / 256,
                                    (slack / alpha + 0.5) / 256 + 1)
                            << i;
                        break;
                    case Output::Premultiplied:
                        ASSERT_NEAR(exr.rgba[i * 4 + size_t(c)], premultiplied / 65280, slack / 65280) << i;
                        break;
                    }
                }
                if (o.kind == Output::Premultiplied) {
                    ASSERT_FLOAT_EQ(exr.rgba[i * 4 + 3], rgb ? 1.0f : float(alpha)) << i;
                } else if (!rgb) {
                    ASSERT_EQ(png.pixels[i].a, o.kind == Output::Straight8 ? alpha16 & 0xFF00 : alpha16) << i;
                }
            }
        }
    }
}

// An OpenEXR plate's own floats: kept where the star is not, the star's light added to them
// where it is, never cut at 1, in float and in half frames.
TEST_F(FrameAlphaTest, OpenExrPlateKeepsItsValuesAndGetsTheLightOnTop) {
    const std::vector<double> light = Light();
    // Left half opaque and bright; right half alpha 1/4 with colour above 1 and colour no
    // half float holds.
    std::vector<float> plate(size_t(W) * H * 4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float* p = &plate[(size_t(y) * W + size_t(x)) * 4];
            const bool opaque = x < W / 2 - 3;
            const float values[4] = {opaque ? 2.5f : 3.0f, 0.123456789f, opaque ? 1e-6f : 0.0f, opaque ? 1.0f : 0.25f};
            std::copy(values, values + 4, p);
        }
    WriteFloatExr(dir + "/plate.exr", plate);
    for (const int depth : {32, 16}) {
        SCOPED_TRACE("--depth " + std::to_string(depth));
        const ProgramRun run = Render("--plate plate.exr --depth " + std::to_string(depth) + " --out o.exr");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("clipped"), std::string::npos) << "colour is kept, so nothing is lost: " << run.err;
        const ExrFile out = ReadFloatExr(dir + "/o.exr");
        EXPECT_EQ(out.channels.at("R"), depth == 32 ? Imf::FLOAT : Imf::HALF);
        int lifted = 0;
        for (size_t i = 0; i < size_t(W) * H; ++i) {
            const double transparency = (255 - (plate[i * 4 + 3] == 1.0f ? 255 : 0x3F)) / 255.0;
            for (int c = 0; c < 4; ++c) {
                const float own = plate[i * 4 + size_t(c)];
                const double L = c < 3 ? light[i * 3 + size_t(c)] * transparency : 0.0;
                const float want = depth == 32 ? own : float(half(own));
                if (L == 0) {
                    ASSERT_EQ(out.rgba[i * 4 + size_t(c)], want) << i << " channel " << c;
                } else {
                    ++lifted;
                    const double tolerance = depth == 32 ? 2.0 / 65280 : (own + L / 65280) / 1024;
                    ASSERT_NEAR(out.rgba[i * 4 + size_t(c)], own + L / 65280, tolerance) << i << " channel " << c;
                }
            }
        }
        EXPECT_GT(lifted, 15) << "the star is behind the partly transparent half";
    }
}

// --plate-alpha says how the plate's colour relates to its alpha, whatever its format.
TEST_F(FrameAlphaTest, PlateAlphaOverridesTheFormatsConvention) {
    WritePlate("half.png", Uniform({0x6000, 0x3000, 0x1000, 0x7F80}));
    WritePlate("clear.png", Uniform({0x6000, 0x3000, 0x1000, 0}));
    std::vector<float> plate(size_t(W) * H * 4);
    for (size_t i = 0; i < plate.size(); i += 4) {
        const float values[4] = {0.375f, 0.1875f, 0.0625f, 0.5f};
        std::copy(values, values + 4, &plate[i]);
    }
    WriteFloatExr(dir + "/half.exr", plate);
    struct Case {
        const char* args;
        const char* out;
        float red;  // of a corner pixel, which the star does not reach, 1.0 = 0xFF00
    };
    const double s = 0x6000 / 65280.0;
    const Case cases[] = {
        {"--plate half.png --channels rgb", "o.png", float(s / 2)},
        {"--plate half.png --plate-alpha straight --channels rgb", "o.png", float(s / 2)},
        {"--plate half.png --plate-alpha premultiplied --channels rgb", "o.png", float(s)},
        {"--plate half.png --plate-alpha premultiplied", "o.png", float(s * 2)},
        {"--plate half.exr --depth 32", "o.exr", 0.375f},
        {"--plate half.exr --plate-alpha straight --depth 32", "o.exr", 0.1875f},
        {"--plate half.exr", "o.png", 0.75f},
        {"--plate half.exr --plate-alpha straight", "o.png", 0.375f},
        // Where alpha is 0 no straight colour shows: RGBA keeps the plate's, RGB is black.
        {"--plate clear.png", "o.png", float(s)},
        {"--plate clear.png --channels rgb", "o.png", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ProgramRun run = Render(std::string(c.args) + " --out " + c.out);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        if (std::string(c.out) == "o.exr")
            EXPECT_FLOAT_EQ(ReadFloatExr(dir + "/o.exr").rgba[0], c.red);
        else
            EXPECT_NEAR(Png(c.out).pixels[0].r, c.red * 65280.0, 0.5);
    }
}

// A plate's metadata goes into the frame: PNG text chunks of every kind, OpenEXR attributes
// of every type, and between the formats the texts; what the frame's format cannot hold is
// left out rather than failing the frame.
TEST_F(FrameAlphaTest, PlateMetadataGoesIntoTheFrame) {
    studio::Image png = Uniform({0x1000, 0x1000, 0x1000, 0xFF00});
    png.texts = {{"Camera", "Camera.001"}, {"Frame", "0007"}, {"Comment", "caf\xc3\xa9"}, {"RenderTime", "00:01.25"}};
    WritePlate("meta.png", png);
    // A second Comment and a key PNG does not allow, as other writers leave them.
    std::string bytes = Read(dir + "/meta.png");
    const auto chunk = [](const std::string& type, const std::string& data) {
        std::string c(4, '\0');
        const uint32_t n = uint32_t(data.size());
        for (int k = 0; k < 4; ++k) c[size_t(k)] = char(n >> (24 - 8 * k));
        std::string body = type + data;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
        std::string tail(4, '\0');
        for (int k = 0; k < 4; ++k) tail[size_t(k)] = char(crc >> (24 - 8 * k));
        return c + body + tail;
    };
    bytes.insert(bytes.size() - 12, chunk("tEXt", std::string("Comment\0second", 14)) +
                                        chunk("tEXt", std::string(" bad key\0x", 10)) +
                                        chunk("tEXt", std::string("Scene\0Sc\xe8ne", 11)));
    Write("meta.png", bytes);

    ASSERT_EQ(Render("--plate meta.png --out o.png").exitCode, 0);
    std::vector<std::string> keys;
    for (const Chunk& c : PngChunks(Read(dir + "/o.png")))
        if (!c.keyword.empty()) keys.push_back(c.type + " " + c.keyword);
    EXPECT_EQ(keys, (std::vector<std::string>{"tEXt Camera", "tEXt Frame", "iTXt Comment", "tEXt RenderTime",
                                              "iTXt Scene", "tEXt tervane.fingerprint"}));
    const studio::Image out = Png("o.png");
    ASSERT_NE(studio::FindText(out.texts, "Scene"), nullptr);
    EXPECT_EQ(*studio::FindText(out.texts, "Scene"), "Sc\xc3\xa8ne") << "Latin-1 comes back as UTF-8";
    EXPECT_EQ(*studio::FindText(out.texts, "Comment"), "caf\xc3\xa9");

    ASSERT_EQ(Render("--plate meta.png --out o.exr").exitCode, 0);
    const ExrFile fromPng = ReadFloatExr(dir + "/o.exr");
    ASSERT_NE(fromPng.header.findTypedAttribute<Imf::StringAttribute>("Frame"), nullptr);
    EXPECT_EQ(fromPng.header.findTypedAttribute<Imf::StringAttribute>("Frame")->value(), "0007");

    Imf::Header extra;
    extra.insert("cycles.View Layer.samples", Imf::StringAttribute("32"));
    extra.insert("Frame", Imf::IntAttribute(7));
    extra.insert("exposure", Imf::FloatAttribute(1.5f));
    extra.insert("offset", Imf::V2fAttribute(Imath::V2f(0.25f, -2.0f)));
    extra.insert("view", Imf::StringAttribute("left"));
    std::vector<float> plate(size_t(W) * H * 4, 1.0f);
    WriteFloatExr(dir + "/meta.exr", plate, extra);
    for (const char* args : {"--out o.exr", "--out o.exr --channels rgb --depth 32 --compression fast"}) {
        SCOPED_TRACE(args);
        const ProgramRun run = Render(std::string("--plate meta.exr ") + args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Imf::Header h = ReadFloatExr(dir + "/o.exr").header;
        ASSERT_NE(h.findTypedAttribute<Imf::StringAttribute>("cycles.View Layer.samples"), nullptr);
        EXPECT_EQ(h.findTypedAttribute<Imf::StringAttribute>("cycles.View Layer.samples")->value(), "32");
        ASSERT_NE(h.findTypedAttribute<Imf::IntAttribute>("Frame"), nullptr);
        EXPECT_EQ(h.findTypedAttribute<Imf::IntAttribute>("Frame")->value(), 7);
        ASSERT_NE(h.findTypedAttribute<Imf::FloatAttribute>("exposure"), nullptr);
        EXPECT_EQ(h.findTypedAttribute<Imf::FloatAttribute>("exposure")->value(), 1.5f);
        ASSERT_NE(h.findTypedAttribute<Imf::V2fAttribute>("offset"), nullptr);
        EXPECT_EQ(h.findTypedAttribute<Imf::V2fAttribute>("offset")->value(), Imath::V2f(0.25f, -2.0f));
        EXPECT_EQ(h.find("view"), h.end()) << "a view names a part of a multi-view file, not this frame";
    }
    ASSERT_EQ(Render("--plate meta.exr --out o.png").exitCode, 0);
    const studio::Image fromExr = Png("o.png");
    ASSERT_NE(studio::FindText(fromExr.texts, "cycles.View Layer.samples"), nullptr);
    EXPECT_EQ(*studio::FindText(fromExr.texts, "cycles.View Layer.samples"), "32");
    EXPECT_EQ(studio::FindText(fromExr.texts, "Frame"), nullptr) << "an integer attribute has no PNG form";
}

// The camera-ticks dry run over a whole range warns of exactly what the render would.
TEST_F(FrameAlphaTest, CameraTicksWarnAsTheRenderDoes) {
    Write("wide.gltf", R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}],
  "nodes": [{"name": "Wide", "camera": 0}],
  "cameras": [{"type": "perspective", "perspective": {"yfov": 0.7, "znear": 0.1, "aspectRatio": 1.7778}}]})");
    studio::Image plate(192, 108);
    WritePlate("hd.png", plate);
    WritePlate("sd.png", Uniform({0, 0, 0, 0}));
    struct Case {
        const char* args;
        bool warns;
    };
    const Case cases[] = {
        {"--size 1920x1080", false},
        {"--plate hd.png", false},
        {"--size 640x480", true},
        {"--plate sd.png", true},
        {"", true},  // the default 640 x 480
    };
    const auto warnings = [](const std::string& err) {
        std::string lines;
        for (size_t at = 0; (at = err.find("warning:", at)) != std::string::npos; ++at)
            lines += err.substr(at, err.find('\n', at) - at) + "\n";
        return lines;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string common = std::string("render --scene wide.gltf --frames 1-3 ") + c.args;
        const ProgramRun ticks = Run(common + " --camera-ticks");
        const ProgramRun render = Run(common + " --no-output");
        ASSERT_EQ(ticks.exitCode, 0) << ticks.err;
        ASSERT_EQ(render.exitCode, 0) << render.err;
        EXPECT_EQ(std::count(ticks.out.begin(), ticks.out.end(), '\n'), 3) << "one line a frame: " << ticks.out;
        EXPECT_EQ(warnings(ticks.err), warnings(render.err));
        EXPECT_EQ(warnings(ticks.err).find("aspectRatio") != std::string::npos, c.warns) << ticks.err;
    }
    // The plates of a range need not be there yet: Blender renders them after the dry run.
    const ProgramRun ahead =
        Run("render --scene wide.gltf --frames 1-3 --plate later_####.png --size 1920x1080 --camera-ticks");
    EXPECT_EQ(ahead.exitCode, 0) << ahead.err;
    EXPECT_EQ(ahead.err.find("warning"), std::string::npos) << ahead.err;
}

}  // namespace
