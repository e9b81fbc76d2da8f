// SPDX-License-Identifier: MIT
// Frames of a fixed set of scenes, rendered through the filter's render slot over the
// studio host, compared in every channel of every pixel with the images in data/.
// TERVANE_GOLDEN_RECORD=1 in the environment writes the images instead of comparing. The
// images are 16-bit RGBA PNG, every channel value as it was in the frame. Built twice: as
// golden_test, a program that exports the host's optional direct pixel access, and as
// golden_other_host_test, a host program without it.
//
// Sections:
//   Cases and plates  the frame size, one case, the plates, the recorded files
//   Another host      bitmaps and a manager with only the declared services
//   Fixture           the module fixture's sky, one render at a tick
//   Tests             settings between sub-frames, the pixel routes, every recorded frame
//   Recorded scenes   the table of cases, one image in data/ each
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "draw/canvas.h"
#include "platform/loader.h"
#include "plugin/module.h"
#include "plugin/stars_filter.h"
#include "studio/host/bitmap.h"
#include "studio/host/host.h"
#include "studio/image/image_io.h"
#include "studio/render/render_window.h"
#include "tests/support/module_fixture.h"

namespace {

// ---------------------------------------------------------------------------------------
// Cases and plates

constexpr bool programExports = TERVANE_PROGRAM_EXPORTS != 0;

constexpr int Width = 160;
constexpr int Height = 120;

enum class Plate {
    Clear,  // every channel 0: the stars on nothing
    Mixed,  // colour and alpha vary over the frame, alpha 0 to 0xFFFF
};

// One scene. The name is also the file name of the recorded image and the suffix of the test name,
// so it must be unique and made of letters, digits and underscores. The settings function changes
// only what differs from the fixture's defaults.
struct GoldenCase {
    const char* name;
    std::function<void(StarsSettings&)> settings;
    Plate plate = Plate::Clear;
    float pixelAspect = 1.0f;
    bool turning = false;  // the camera turns about 12 degrees per frame
    bool fields = false;   // two fields, in the given order
    int fieldOrder = 0;
    // Scenes that dither draw from the runtime's generator, so they need a seed to be repeatable.
    int seedRuntime = -1;  // seeds the runtime's generator first when not negative
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

// A plate whose alpha runs through transparent, partial, opaque and above-full values, so
// both compositing rules and the saturation of channels above 0xFF00 are exercised.
void PaintPlate(studio::MemoryBitmap& map, Plate plate) {
    // Relies on a new bitmap starting with every channel at 0.
    if (plate == Plate::Clear) return;
    for (int y = 0; y < map.Height(); ++y) {
        for (int x = 0; x < map.Width(); ++x) {
            BMM_Color_64& p = map.At(x, y);
            // At 160 x 120 the mask never cuts anything: the largest values are 159 x 409 = 65031
            // and 119 x 547 = 65093. A larger frame would make the ramps wrap around.
            p.r = static_cast<uint16_t>((x * 409) & 0xFFFF);
            p.g = static_cast<uint16_t>((y * 547) & 0xFFFF);
            p.b = static_cast<uint16_t>(((x + y) * 131) & 0xFFFF);
            static constexpr uint16_t alphas[] = {0, 0x0100, 0x4000, 0x8000, 0xC000, 0xFE00, 0xFF00, 0xFFFF};
            // Blocks of 20 x 15 pixels, eight each way. Every row of blocks is shifted by one
            // entry, so each alpha occurs in every row and every column of blocks.
            p.a = alphas[((x / 20) + (y / 15)) % 8];
        }
    }
}

std::string GoldenPath(const char* name) { return std::string(TERVANE_GOLDEN_DIR) + "/" + name + ".png"; }

// Copies the channels unchanged at 16 bits. The image owns its pixels and outlives the bitmap,
// which the render helpers count on.
studio::Image ToImage(studio::MemoryBitmap& map) {
    studio::Image image(map.Width(), map.Height());
    for (int y = 0; y < map.Height(); ++y)
        for (int x = 0; x < map.Width(); ++x) {
            const BMM_Color_64& p = map.At(x, y);
            image.At(x, y) = studio::Rgba16{p.r, p.g, p.b, p.a};
        }
    return image;
}

// ---------------------------------------------------------------------------------------
// Another host

// A bitmap whose storage offers what host/bitmap.h declares and nothing more, made by a bitmap
// manager of its own: what the module meets in a host that is not ours.
class OtherHostBitmap final : public Bitmap, public BitmapStorage {
public:
    OtherHostBitmap(int width, int height, float aspect)
        : width_(width), height_(height), aspect_(aspect), pixels_(size_t(width) * height) {}

    // Bitmap and storage are one object, so the storage lives exactly as long as the bitmap.
    BitmapStorage* Storage() override { return this; }
    int PutPixels(int x, int y, int count, const BMM_Color_64* pixels) override {
        // A run that would pass the right edge is refused whole, not clipped. Inside is tested
        // before width_ - x, so the subtraction works on a valid column and x + count, which could
        // overflow, is never formed.
        if (pixels == nullptr || count <= 0 || !Inside(x, y) || count > width_ - x) return 0;
        std::copy(pixels, pixels + count, &At(x, y));
        return count;
    }
    int Fill(int r, int g, int b, int a) override {
        const BMM_Color_64 c{uint16_t(r), uint16_t(g), uint16_t(b), uint16_t(a)};
        std::fill(pixels_.begin(), pixels_.end(), c);
        return 1;
    }
    void* ToDib(int depth, uint8_t* buffer, int) override {
        // Offers only a 24-bit image in memory it allocates itself; any other depth or a caller's
        // buffer gives null.
        if (depth != 24 || buffer != nullptr) return nullptr;
        // DIB rows are padded to multiples of four bytes: 5 pixels take 15 bytes and get 16, while
        // 160 pixels take 480 and need no padding.
        const size_t rowBytes = (size_t(width_) * 3 + 3) & ~size_t(3);
        // Header and pixels share one block. LPTR fills it with zeros, so the padding bytes are
        // defined, and whoever receives the block has to release it with LocalFree.
        auto* dib = static_cast<uint8_t*>(LocalAlloc(LPTR, sizeof(BITMAPINFOHEADER) + rowBytes * height_));
        if (dib == nullptr) return nullptr;
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = width_;
        // A positive height means that the rows are stored from the bottom up, which is why the
        // loop below reads them in reverse.
        header.biHeight = height_;
        header.biPlanes = 1;
        header.biBitCount = 24;
        std::memcpy(dib, &header, sizeof header);
        for (int row = 0; row < height_; ++row) {
            uint8_t* out = dib + sizeof header + size_t(row) * rowBytes;
            for (int x = 0; x < width_; ++x) {
                // Row 0 of the DIB is the lowest line of the frame. Each pixel is written blue,
                // green, red, keeping the high byte of the 16-bit channel: 0x1234 becomes 0x12.
                const BMM_Color_64& p = At(x, height_ - 1 - row);
                *out++ = uint8_t(p.b >> 8);
                *out++ = uint8_t(p.g >> 8);
                *out++ = uint8_t(p.r >> 8);
            }
        }
        return dib;
    }
    // The destructor is private, so this is the only way to end the object. It can live neither on
    // the stack nor under a plain delete from outside.
    void DeleteThis() override { delete this; }

    uint16_t StorageWidth() override { return uint16_t(width_); }
    uint16_t StorageHeight() override { return uint16_t(height_); }
    float StorageAspect() override { return aspect_; }
    int ReadPixel(int x, int y, int count, BMM_Color_64* out) override {
        if (out == nullptr || count <= 0 || !Inside(x, y)) return 0;
        // Clips at the right edge and reports how many pixels were read, where ReadRow refuses a
        // run that is too long.
        const int n = std::min(count, width_ - x);
        std::copy(&At(x, y), &At(x, y) + n, out);
        return n;
    }
    int ReadRow(int x, int y, int count, BMM_Color_64* out) override {
        if (out == nullptr || count <= 0 || !Inside(x, y) || count > width_ - x) return 0;
        std::copy(&At(x, y), &At(x, y) + count, out);
        // The result is a success flag and not the number of pixels, so callers compare it with 1.
        return 1;
    }
    int CopyPixelsFrom(Bitmap* from, int, BMM_Color_64, void*) override {
        BitmapStorage* source = from != nullptr ? from->Storage() : nullptr;
        // Only a source of equal size is accepted; nothing is scaled or cropped. The source is
        // read through its storage interface, so it may be any kind of bitmap, the studio's
        // included.
        if (source == nullptr || source->StorageWidth() != width_ || source->StorageHeight() != height_) return 0;
        for (int y = 0; y < height_; ++y)
            if (source->ReadRow(0, y, width_, &At(0, y)) != 1) return 0;
        return 1;
    }
    // Null until a test fills renderInfo. The pointer refers to the member itself, so later
    // changes to it are seen through the pointer.
    RenderInfo* GetRenderInfo() override { return renderInfo ? &*renderInfo : nullptr; }

    std::optional<RenderInfo> renderInfo;

private:
    ~OtherHostBitmap() = default;
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    // Rows lie one after another from the top. The index is formed in size_t, and callers check
    // the range first.
    BMM_Color_64& At(int x, int y) { return pixels_[size_t(y) * width_ + x]; }
    int width_;
    int height_;
    float aspect_;
    std::vector<BMM_Color_64> pixels_;
};

class OtherHostManager final : public BitmapManager {
public:
    // Keeps the manager it stands in for, because host services other than making bitmaps still
    // come from there.
    explicit OtherHostManager(BitmapManager* host) : host_(host) {}
    Bitmap* Create(BitmapInfo* info) override {
        if (info == nullptr || info->Type() != BMM_TRUE_64) return nullptr;
        // Counts the bitmaps handed out, so a test can tell whether the module asked this manager
        // for its scratch bitmap or made one some other way.
        ++created;
        return new OtherHostBitmap(info->Width(), info->Height(), info->Aspect());
    }
    Interface* HostInterface() override { return host_->HostInterface(); }
    int created = 0;

private:
    BitmapManager* host_;
};

// ---------------------------------------------------------------------------------------
// Fixture

class GoldenBase : public tervane_test::ModuleFixture {
protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        if (HasFatalFailure()) return;
        filter.settings.count = 5000;
        filter.settings.seed = 4711;
    }

    // One host render of a clear frame at tick t through the render slot.
    studio::Image RenderAt(TimeValue t, studio::RenderWindow& window) {
        // The owner deletes the frame on return, so the pixels are copied out by ToImage before
        // that.
        studio::BitmapPtr owner(studio::NewBitmap(Width, Height));
        auto* frame = static_cast<studio::MemoryBitmap*>(owner.get());
        RenderInfo info;
        // Both times are equal because no second field is rendered here.
        info.renderTime0 = info.renderTime1 = t;
        frame->AttachRenderInfo(info);
        filter.SetSource(frame);
        EXPECT_EQ(filter.Render(window.Handle()), 1);
        return ToImage(*frame);
    }
};

class GoldenTest : public GoldenBase, public ::testing::WithParamInterface<GoldenCase> {};

// ---------------------------------------------------------------------------------------
// Tests

// Host code runs between sub-frames (the progress and abort messages); settings it changes
// there must reach the next sub-frame's stars, as when every sub-frame builds its own sky.
TEST_F(GoldenBase, SubframeSeesSettingsChangedBetweenSubframes) {
    filter.settings.starSize = 1.5f;
    TurnCamera();
    studio::RenderWindow window;
    const studio::Image first = RenderAt(4800, window);
    // Rendered only for the check below: the same tick with the old seed. Without it the test
    // could pass even if the changed seed never reached the stars.
    const studio::Image sameSeed = RenderAt(4880, window);
    filter.settings.seed = 99;
    const studio::Image second = RenderAt(4880, window);
    ASSERT_NE(second.pixels, sameSeed.pixels) << "the two seeds must give different skies";

    // Two sub-frames 80 ticks apart, each weighing exactly one half.
    filter.settings.seed = 4711;
    filter.settings.subframeOn = 1;
    filter.settings.duration = 1.0f;
    filter.settings.subdivisions = 2;
    // The seed changes while the host is being told about sub-frame 1. Sub-frame 0 must therefore
    // show the old sky at tick 4800 and sub-frame 1 the new one at 4880, which are the two frames
    // rendered separately above.
    window.OnProgress([this](int subframe, int) {
        if (subframe == 1) filter.settings.seed = 99;
    });
    const studio::Image blended = RenderAt(4800, window);

    // Repeats the accumulation in float, with the cut to a whole number only at the end: 3 and 4
    // give 3.5 and then 3. Cutting each half first would give 1 + 2 = 3 here, but 1 + 1 = 2
    // instead of 3 for two threes.
    auto mix = [](uint16_t a, uint16_t b) {
        float sum = 0.0f;
        sum += static_cast<float>(a) * 0.5f;
        sum += static_cast<float>(b) * 0.5f;
        return static_cast<uint16_t>(sum);
    };
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            const studio::Rgba16& a = first.At(x, y);
            const studio::Rgba16& b = second.At(x, y);
            const studio::Rgba16 want{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
            ASSERT_EQ(blended.At(x, y), want) << "first difference at x " << x << ", y " << y;
        }
    }
}

// The module finds the direct pixel access exactly where the program exports it, so the
// routes below are the ones they are named after.
TEST(GoldenHost, DirectPixelsOnlyWhereTheProgramExportsThem) {
    // A null name asks for the running program itself, which is where the export has to be.
    HMODULE program = GetModuleHandleA(nullptr);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(GetProcAddress(program, DirectPixelsExport) != nullptr, programExports);
    studio::BitmapPtr owner(studio::NewBitmap(8, 4));
    auto* map = static_cast<studio::MemoryBitmap*>(owner.get());
    // When offered, the pointer must be the bitmap's own pixel storage and not a copy, since
    // drawing through a copy would never reach the frame.
    EXPECT_EQ(draw::HostDirectPixels(map), programExports ? map->Pixels().data() : nullptr);
    studio::OfferDirectPixels(false);
    EXPECT_EQ(draw::HostDirectPixels(map), nullptr);
    // The switch outlives this test, so it is put back for the ones that follow.
    studio::OfferDirectPixels(true);
}

TEST_P(GoldenTest, FrameMatchesRecording) {
    const GoldenCase& c = GetParam();
    // Applied on top of the fixture's defaults, so a scene mentions only its own differences.
    c.settings(filter.settings);
    if (c.turning) TurnCamera();

    // Once with the host's direct pixel access and once without, as on a host that does not
    // offer it: both must give the recorded frame.
    auto render = [&](bool direct) -> studio::Image {
        studio::OfferDirectPixels(direct);
        studio::BitmapPtr owner(studio::NewBitmap(Width, Height, c.pixelAspect));
        auto* frame = static_cast<studio::MemoryBitmap*>(owner.get());
        PaintPlate(*frame, c.plate);
        RenderInfo info;
        info.fieldRendering = c.fields ? 1 : 0;
        info.fieldOrder = c.fieldOrder;
        info.renderTime0 = 4800;
        // The second field is taken 80 ticks later, half a frame of 160. Without fields both times
        // are the same.
        info.renderTime1 = c.fields ? 4880 : 4800;
        frame->AttachRenderInfo(info);
        studio::RenderWindow window;
        // Seeded again before every render. Otherwise the second route would continue the random
        // sequence of the first, and dithered frames would differ for a reason unrelated to pixel
        // access.
        if (c.seedRuntime >= 0) std::srand(static_cast<unsigned>(c.seedRuntime));
        filter.SetSource(frame);
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions return without a value and
        // cannot be used in a function that returns an image.
        EXPECT_EQ(filter.Render(window.Handle()), 1);
        EXPECT_TRUE(studio::TheHost().LogEntries().empty());
        studio::OfferDirectPixels(true);
        return ToImage(*frame);
    };
    // And on another host's bitmaps, whose storage has only the declared services, sub-frames
    // included.
    auto renderOtherHost = [&]() -> studio::Image {
        // The plate is painted on a studio bitmap, as PaintPlate needs one, and then copied over
        // through the declared storage services.
        studio::BitmapPtr painted(studio::NewBitmap(Width, Height, c.pixelAspect));
        PaintPlate(*static_cast<studio::MemoryBitmap*>(painted.get()), c.plate);
        OtherHostManager manager(TheManager);
        BitmapManager* const studioManager = TheManager;
        // From here until the render is done, bitmaps requested through TheManager come from the
        // other host. The pointer is put back before this local manager goes out of scope.
        TheManager = &manager;
        BitmapInfo info;
        info.SetType(BMM_TRUE_64);
        info.SetWidth(Width);
        info.SetHeight(Height);
        info.SetAspect(c.pixelAspect);
        studio::BitmapPtr owner(manager.Create(&info));
        auto* frame = static_cast<OtherHostBitmap*>(owner.get());
        EXPECT_EQ(frame->CopyPixelsFrom(painted.get(), 0, BMM_Color_64{}, nullptr), 1);
        frame->renderInfo = RenderInfo{};
        frame->renderInfo->fieldRendering = c.fields ? 1 : 0;
        frame->renderInfo->fieldOrder = c.fieldOrder;
        frame->renderInfo->renderTime0 = 4800;
        frame->renderInfo->renderTime1 = c.fields ? 4880 : 4800;
        // Must be null even in the program that exports the access, because this bitmap is not one
        // of the studio's.
        EXPECT_EQ(draw::HostDirectPixels(frame), nullptr);
        studio::RenderWindow window;
        if (c.seedRuntime >= 0) std::srand(static_cast<unsigned>(c.seedRuntime));
        filter.SetSource(frame);
        EXPECT_EQ(filter.Render(window.Handle()), 1);
        TheManager = studioManager;
        EXPECT_TRUE(studio::TheHost().LogEntries().empty());
        if (filter.settings.subframeOn != 0) {
            // One is the frame created above, the other the bitmap in which sub-frames are drawn.
            EXPECT_EQ(manager.created, 2) << "the scratch bitmap comes from the host";
        }
        studio::Image image(Width, Height);
        std::vector<BMM_Color_64> row(Width);
        for (int y = 0; y < Height; ++y) {
            EXPECT_EQ(frame->ReadRow(0, y, Width, row.data()), 1);
            for (int x = 0; x < Width; ++x) image.At(x, y) = studio::Rgba16{row[x].r, row[x].g, row[x].b, row[x].a};
        }
        return image;
    };
    // All three routes are rendered before anything is compared, with the same filter object and
    // the same settings.
    const studio::Image got = render(true);
    const studio::Image perPixel = render(false);
    const studio::Image otherHost = renderOtherHost();
    const std::string path = GoldenPath(c.name);
    std::string error;
    const char* record = std::getenv("TERVANE_GOLDEN_RECORD");
    // Only the exact value 1 records. Any other value, or none, compares, so a stray setting
    // cannot overwrite the images.
    if (record != nullptr && std::strcmp(record, "1") == 0) {
        // Only the first route is written. The other two are not checked while recording, so a
        // normal run has to follow.
        ASSERT_TRUE(studio::WritePng(path, got, 16, error)) << error;
        GTEST_SKIP() << "recorded " << path;
    }

    studio::Image want;
    ASSERT_TRUE(studio::ReadPng(path, want, error)) << error;
    // Both sizes must agree before the loops below, which index the recorded image with the
    // frame's dimensions.
    ASSERT_EQ(want.width, got.width) << path;
    ASSERT_EQ(want.height, got.height) << path;

    // A frame that no star reached would prove nothing about the drawing.
    studio::BitmapPtr blank(studio::NewBitmap(Width, Height, c.pixelAspect));
    // The plate is painted afresh, without stars, to serve as the measure of what the rendering
    // changed.
    auto* plate = static_cast<studio::MemoryBitmap*>(blank.get());
    PaintPlate(*plate, c.plate);
    const studio::Image before = ToImage(*plate);
    int lit = 0;
    for (size_t i = 0; i < got.pixels.size(); ++i) lit += got.pixels[i] == before.pixels[i] ? 0 : 1;
    // 200 of the 19200 pixels is about one percent: enough to rule out an empty sky, low enough
    // for scenes of small dots.
    EXPECT_GT(lit, 200) << "too few pixels changed for a meaningful comparison";

    for (const studio::Image* image : {&got, &perPixel, &otherHost}) {
        // The route is recognised by the address of its image. In the program without the export
        // the first render cannot reach pixels directly either, so it carries another name there.
        const char* route = image == &got        ? (programExports ? "direct pixels" : "studio bitmaps")
                            : image == &perPixel ? "per-pixel services"
                                                 : "another host's bitmaps";
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                const studio::Rgba16& g = image->At(x, y);
                const studio::Rgba16& w = want.At(x, y);
                if (g == w) continue;
                // FAIL leaves the test, so the message shows the first difference of the first
                // route that deviates, and later routes are not looked at.
                FAIL() << c.name << " through the " << route << ": first difference at x " << x << ", y " << y
                       << ": got (" << g.r << ", " << g.g << ", " << g.b << ", " << g.a << "), recorded (" << w.r
                       << ", " << w.g << ", " << w.b << ", " << w.a << ")";
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Recorded scenes

const GoldenCase goldenCases[] = {
    {"dots", [](StarsSettings& s) { s.starSize = 0.6f; }},
    {"dots_wide_pixels", [](StarsSettings& s) { s.starSize = 0.6f; }, Plate::Clear, 1.333f},
    {"discs", [](StarsSettings& s) { s.starSize = 1.5f; }},
    {"discs_wide_pixels_log",
     [](StarsSettings& s) {
         s.starSize = 2.7f;
         s.logScale = 1;
         s.colours[1] = 0x00336699;
         s.colours[2] = 0xFF99CC00;
     },
     Plate::Clear, 1.333f},
    {"streaks",
     [](StarsSettings& s) {
         s.starSize = 1.5f;
         s.blurOn = 1;
         s.blurDimming = 40;
     },
     Plate::Clear, 1.0f, true},
    {"streaks_no_dimming",
     [](StarsSettings& s) {
         s.starSize = 0.6f;
         s.blurOn = 1;
         s.blurAmount = 100;
         s.blurDimming = 0;
     },
     Plate::Clear, 1.0f, true},
    {"fields_even_first",
     [](StarsSettings& s) {
         s.starSize = 1.5f;
         s.blurOn = 1;
     },
     Plate::Clear, 1.0f, true, true, 0},
    {"fields_odd_first_discs", [](StarsSettings& s) { s.starSize = 2.0f; }, Plate::Mixed, 1.0f, true, true, 1},
    {"subframes",
     [](StarsSettings& s) {
         // Ten sub-frames over one frame, while the camera turns, so many weighted frames are
         // summed and rounding in the sum would show.
         s.starSize = 1.5f;
         s.subframeOn = 1;
         s.duration = 1.0f;
         s.subdivisions = 10;
     },
     Plate::Clear, 1.0f, true},
    {"subframes_dither",
     [](StarsSettings& s) {
         // Dithering over a plate with varying alpha. The scene fixes the runtime seed, since its
         // recording could not be reproduced without one.
         s.starSize = 0.6f;
         s.subframeOn = 1;
         s.duration = 1.5f;
         s.subdivisions = 7;
         s.ditherPercent = 60;
     },
     Plate::Mixed, 1.0f, true, false, 0, 20240},
    {"subframes_streaks_dither",
     [](StarsSettings& s) {
         // Streaks, sub-frames and full dithering together, so that their interplay is recorded
         // and not just each one alone.
         s.starSize = 1.0f;
         s.blurOn = 1;
         s.subframeOn = 1;
         s.duration = 1.0f;
         s.subdivisions = 4;
         s.ditherPercent = 100;
     },
     Plate::Clear, 1.0f, true, false, 0, 7},
    {"plate_background",
     [](StarsSettings& s) {
         // This scene and the next one share the mixed plate and differ in the foreground setting,
         // so both ways of combining stars with an existing picture are held against a recording.
         s.starSize = 1.5f;
         s.foreground = 0;
     },
     Plate::Mixed},
    {"plate_foreground",
     [](StarsSettings& s) {
         s.starSize = 0.6f;
         s.foreground = 1;
     },
     Plate::Mixed},
};

// Each scene becomes a test of its own, named after the case, so a single one can be selected or
// recorded with a test filter.
INSTANTIATE_TEST_SUITE_P(Scenes, GoldenTest, ::testing::ValuesIn(goldenCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

}  // namespace
