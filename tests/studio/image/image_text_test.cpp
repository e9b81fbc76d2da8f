// SPDX-License-Identifier: MIT
// Texts in frame files: what the writers put in is what the readers, ours and the format
// libraries' own, find; texts neither format can hold are refused before any file appears.
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStringAttribute.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "studio/image/image_io.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using studio::Compression;
using studio::Image;
using studio::ImageText;

// The low bytes are mostly not zero and many values are not exact in half: 14000 in the last pixel
// comes back from OpenEXR as 14001. This is why the pixels are compared for 16-bit PNG alone.
Image SmallImage() {
    Image image(5, 3);
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = {std::uint16_t(i * 1000), std::uint16_t(i * 7), 0xFF00, std::uint16_t(i * 300)};
    return image;
}

// The keys are deliberately out of alphabetical order, so a reader that sorts can be told from one
// that keeps file order. An empty value and one of 5000 characters test the two ends of the
// length.
const std::vector<ImageText> texts = {
    {"tervane:fingerprint", "v1 settings=crc32:0a1b2c3d frame=17"},
    {"Camera", "Cam\xc3\xa9ra \xe2\x98\x85"},  // UTF-8 beyond Latin-1
    {"Empty", ""},
    {"Long", std::string(5000, 'x')},
};

// One way of writing a frame. The depth, not the name's extension, decides which writer is called.
struct Target {
    const char* name;
    int depth;  // 0: OpenEXR
    Compression compression;
};
const Target targets[] = {
    {"f.png", 16, Compression::Default}, {"f.png", 16, Compression::Small}, {"f.png", 8, Compression::Fast},
    {"f.exr", 0, Compression::Default},  {"f.exr", 0, Compression::Fast},
};

// Gives both writers one signature so that the tests can loop over targets; a depth of 0 selects
// OpenEXR.
bool Write(const fs::path& path, const Image& image, const Target& t, std::string& error) {
    return t.depth ? studio::WritePng(path, image, t.depth, error, t.compression)
                   : studio::WriteExr(path, image, error, t.compression);
}

// What libpng itself finds: key, value and whether the chunk says UTF-8 (iTXt).
struct PngText {
    std::string key, value;
    bool international;
};
// png_read_info stops at the first image data, so texts stored later are not in the result. A file
// that cannot be opened and one libpng rejects at once both give an empty list, which the caller's
// size check catches.
std::vector<PngText> LibpngTexts(const fs::path& path) {
    std::vector<PngText> found;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return found;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // An error inside libpng jumps back here with a value other than 0, skips the reading and
    // still reaches the two release calls below.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        png_textp t = nullptr;
        // The array that t points to belongs to info, so the strings are copied into found before
        // info is destroyed.
        const int n = png_get_text(png, info, &t, nullptr);
        for (int i = 0; i < n; ++i)
            found.push_back({t[i].key, t[i].text, t[i].compression == PNG_ITXT_COMPRESSION_NONE});
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return found;
}

// Each file is read twice, by ReadPlate and by the format's own library, so writer and reader
// cannot agree on a private misreading of the format.
TEST(ImageText, WrittenTextsAreReadBackByOurReaderAndTheFormatsOwn) {
    tervane_test::ScratchDir dir("image-text");
    for (const Target& t : targets) {
        SCOPED_TRACE(std::string(t.name) + " depth " + std::to_string(t.depth) + " compression " +
                     std::to_string(int(t.compression)));
        Image image = SmallImage();
        image.texts = texts;
        const fs::path path = dir.Path() / t.name;
        std::string error;
        ASSERT_TRUE(Write(path, image, t, error)) << error;

        Image back;
        ASSERT_TRUE(studio::ReadPlate(path, back, error)) << error;
        std::vector<ImageText> expected = texts;
        // OpenEXR keeps header attributes ordered by name, so its texts come back sorted by key;
        // PNG keeps the order written. In byte order capitals come first: Camera, Empty, Long,
        // tervane:fingerprint.
        if (!t.depth)
            std::sort(expected.begin(), expected.end(),
                      [](const ImageText& a, const ImageText& b) { return a.key < b.key; });
        EXPECT_EQ(back.texts, expected);
        if (t.depth == 16) {
            EXPECT_EQ(back.pixels, image.pixels) << "texts changed the pixels";
        }

        if (t.depth) {
            // Before the image data, where libpng's read_info sees them; only the UTF-8 one as iTXt.
            const std::vector<PngText> found = LibpngTexts(path);
            // Must hold before the loop, which uses the indices of texts on found.
            ASSERT_EQ(found.size(), texts.size());
            for (std::size_t i = 0; i < texts.size(); ++i) {
                EXPECT_EQ(found[i].key, texts[i].key);
                EXPECT_EQ(found[i].value, texts[i].value);
                EXPECT_EQ(found[i].international, texts[i].key == "Camera") << texts[i].key;
            }
        } else {
            Imf::InputFile file(path.c_str());
            for (const ImageText& text : texts) {
                // The lookup gives null both when the name is absent and when the attribute has
                // another type, so the check on the next line covers both before the pointer is
                // used.
                const auto* a = file.header().findTypedAttribute<Imf::StringAttribute>(text.key);
                ASSERT_NE(a, nullptr) << text.key;
                EXPECT_EQ(a->value(), text.value);
            }
        }
    }
}

// OpenEXR headers always carry attributes of their own, and this makes sure that none of them is
// handed out as a text.
TEST(ImageText, FramesWithoutTextsReadBackWithNone) {
    tervane_test::ScratchDir dir("image-text");
    for (const Target& t : targets) {
        const fs::path path = dir.Path() / t.name;
        std::string error;
        ASSERT_TRUE(Write(path, SmallImage(), t, error)) << error;
        Image back;
        ASSERT_TRUE(studio::ReadPlate(path, back, error)) << error;
        EXPECT_TRUE(back.texts.empty()) << t.name << " gave " << back.texts.size() << " texts";
    }
}

// A refusal must name the path first, then the reason, and must leave the folder empty. All cases
// share one folder, so a file left by one would fail the later ones too.
TEST(ImageText, TextsNeitherFormatHoldsAreRefusedAndNoFileAppears) {
    tervane_test::ScratchDir dir("image-text");
    struct Case {
        std::vector<ImageText> texts;
        const char* reason;
        // Set where the key clashes with an attribute of the OpenEXR header; PNG targets skip
        // those cases.
        bool exrOnly;
    };
    // 80 characters is one over the limit. The value with a NUL is built with an explicit length
    // of 3, since a plain literal would end at the NUL and be valid.
    const Case cases[] = {
        {{{"", "v"}}, "1 to 79 characters", false},
        {{{std::string(80, 'k'), "v"}}, "1 to 79 characters", false},
        {{{"line\nbreak", "v"}}, "not printable Latin-1", false},
        {{{"tab\there", "v"}}, "not printable Latin-1", false},
        {{{" lead", "v"}}, "leading, trailing or doubled space", false},
        {{{"two  spaces", "v"}}, "leading, trailing or doubled space", false},
        {{{"k", std::string("a\0b", 3)}}, "NUL byte", false},
        {{{"k", "1"}, {"k", "2"}}, "comes twice", false},
        {{{"compression", "none"}}, "attribute OpenEXR itself writes", true},
        {{{"dataWindow", "0"}}, "attribute OpenEXR itself writes", true},
    };
    for (const Case& c : cases) {
        for (const Target& t : targets) {
            if (c.exrOnly && t.depth) continue;
            SCOPED_TRACE(std::string(t.name) + ": " + c.reason);
            Image image = SmallImage();
            image.texts = c.texts;
            const fs::path path = dir.Path() / t.name;
            std::string error;
            EXPECT_FALSE(Write(path, image, t, error));
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
            // rfind with position 0 can match only at the start, so this asks whether the message
            // begins with the path.
            EXPECT_EQ(error.rfind(path.string(), 0), 0u) << error;
            EXPECT_TRUE(fs::is_empty(dir.Path())) << "a file was left";
        }
    }
    // The OpenEXR names are ordinary names in PNG.
    Image image = SmallImage();
    // Comes after the loop because this write succeeds, and its file would break the empty-folder
    // checks.
    image.texts = {{"compression", "none"}};
    std::string error;
    EXPECT_TRUE(studio::WritePng(dir.Path() / "c.png", image, 16, error)) << error;
}

// The file is built with libpng to hold what this test needs: a compressed text before the image
// data and a plain one after it.
TEST(ImageText, PngTextsAfterTheImageDataAndCompressedOnesAreRead) {
    tervane_test::ScratchDir dir("image-text");
    const fs::path path = dir.Path() / "late.png";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A second info struct carries the late text: png_write_end writes its texts after the image
    // data, while those in info go out with the header.
    png_infop end = png_create_info_struct(png);
    // Volatile because it changes between setjmp and a possible longjmp; an ordinary local would
    // have no certain value after the jump.
    volatile bool written = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, 2, 1, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        // Writable arrays, because the key and text fields of png_text are pointers to non-const
        // char.
        char early[] = "early", one[] = "1", late[] = "late", two[] = "2";
        png_text before{};
        before.compression = PNG_TEXT_COMPRESSION_zTXt;
        before.key = early;
        before.text = one;
        png_set_text(png, info, &before, 1);
        png_write_info(png, info);
        png_byte row[6] = {1, 2, 3, 4, 5, 6};
        png_write_row(png, row);
        png_text after{};
        after.compression = PNG_TEXT_COMPRESSION_NONE;
        after.key = late;
        after.text = two;
        png_set_text(png, end, &after, 1);
        png_write_end(png, end);
        written = true;
    }
    png_destroy_info_struct(png, &end);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    // Checked only after the structs are destroyed and the file is closed, so a failure leaks
    // neither.
    ASSERT_TRUE(written);
    Image back;
    std::string error;
    ASSERT_TRUE(studio::ReadPng(path, back, error)) << error;
    // Texts are expected in file order, those before the image data first.
    EXPECT_EQ(back.texts, (std::vector<ImageText>{{"early", "1"}, {"late", "2"}}));
}

}  // namespace
