// SPDX-License-Identifier: MIT
// The settings block and the error report, with the module's objects linked in.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/loader.h"
#include "plugin/module.h"
#include "plugin/stars_filter.h"
#include "studio/host/host.h"
#include "tests/support/attached_module.h"

namespace {

// Checks the 596-byte settings block byte by byte, and the filter's error reports and buffer
// release, on StarsFilter objects built directly in the test. The block tests go through
// SaveSettings and LoadSettings and compare raw offsets, so moving a field in the structure fails
// here. Only the error report test attaches the module, since its message comes from the string
// table.
struct Field {
    int offset;
    int32_t value;  // the int32 word of the default, or the float's bits
};

int32_t Word(const unsigned char* block, int offset) {
    int32_t v;
    // Copying the bytes avoids reading an int32 through a pointer that may be misaligned for it.
    std::memcpy(&v, block + offset, 4);
    return v;
}

int32_t FloatBits(float f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

TEST(SettingsBlock, NewFilterSavesTheDefaults) {
    StarsFilter filter;
    unsigned char block[596];
    // The filler makes bytes that SaveSettings fails to write stand out, even where the default is
    // zero.
    std::memset(block, 0xAB, sizeof block);
    ASSERT_EQ(filter.SaveSettings(block), 1);
    // The offsets jump where the two 256-byte names lie: the camera name fills 4 to 259 and the
    // file name 300 to 555. Both are checked separately below.
    const Field fields[] = {
        {0, 200},
        {260, 0},
        {264, 255},
        {268, 0},
        {272, FloatBits(1.5f)},
        {276, 1},
        {280, 75},
        {284, 40},
        {288, 0},
        {292, 12345},
        {296, 15000},
        {556, 0},
        {564, 0xFFFFFF},
        {568, 0xFFFFFF},
        {572, 0xFFFFFF},
        {576, 0xFFFFFF},
        {580, 0},
        {584, FloatBits(1.5f)},
        {588, 10},
        {592, 0},
    };
    for (const Field& f : fields) EXPECT_EQ(Word(block, f.offset), f.value) << "offset " << f.offset;
    EXPECT_EQ(block[4], 0) << "empty camera name";
    EXPECT_STREQ(reinterpret_cast<const char*>(block + 300), "earth.stb");
    EXPECT_EQ(filter.SettingsSize(), 596u);
    EXPECT_EQ(filter.SaveSettings(nullptr), 0);
    EXPECT_EQ(filter.LoadSettings(nullptr), 0);
}

TEST(SettingsBlock, LoadKeepsEveryByteForTheNextSave) {
    unsigned char block[596];
    // Neighbouring bytes differ, so a shifted or skipped byte shows. The value wraps at 256: byte
    // 36 is 255 and byte 37 is 6. The version is then set to 200, as LoadSettings refuses other
    // values.
    for (int i = 0; i < 596; ++i) block[i] = static_cast<unsigned char>(i * 7 + 3);
    int32_t version = 200;
    std::memcpy(block, &version, 4);
    // Names without any terminator inside their 256 bytes.
    std::memset(block + 4, 'c', 256);
    std::memset(block + 300, 'f', 256);
    StarsFilter filter;
    ASSERT_EQ(filter.LoadSettings(block), 1);
    unsigned char saved[596];
    ASSERT_EQ(filter.SaveSettings(saved), 1);
    EXPECT_EQ(std::memcmp(block, saved, 596), 0);
    // Readers see the names end after 255 characters.
    EXPECT_EQ(std::strlen(SettingsText(filter.settings.cameraName).c_str()), 255u);
    EXPECT_EQ(std::strlen(SettingsText(filter.settings.fileName).c_str()), 255u);

    StarsFilter second;
    ASSERT_EQ(second.LoadSettings(saved), 1);
    // Comparing the structure itself with the block shows that its memory layout is the saved
    // format, with no conversion between them.
    EXPECT_EQ(std::memcmp(&second.settings, block, 596), 0);
}

TEST(SettingsBlock, OtherVersionsAreRefusedUnchanged) {
    for (int32_t version : {199, 201, 0, -200}) {
        StarsFilter filter;
        // A seed other than the default 12345 also exposes a refused load that resets the
        // settings.
        filter.settings.seed = 99;
        unsigned char before[596];
        std::memcpy(before, &filter.settings, 596);
        unsigned char block[596];
        std::memset(block, 0x5A, sizeof block);
        std::memcpy(block, &version, 4);
        EXPECT_EQ(filter.LoadSettings(block), 0) << "version " << version;
        EXPECT_EQ(std::memcmp(before, &filter.settings, 596), 0) << "version " << version;
    }
}

TEST(ReportError, MakesOneTitledEntry) {
    HINSTANCE instance = tervane_test::AttachModule();
    ASSERT_NE(instance, nullptr);
    studio::TheHost().Reset();
    StarsFilter filter;
    filter.ReportError(IDS_CAMERA_NOT_FOUND);
    // The log is held by reference, so the second report below shows up in it without another
    // call.
    const auto& log = studio::TheHost().LogEntries();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, 1);
    EXPECT_EQ(log[0].showDialog, 1);
    EXPECT_EQ(log[0].title, "Lumenfall Error");
    EXPECT_EQ(log[0].text, "Camera not found");
    filter.ReportError(13);  // no such text: an empty one
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].text, "");
    tervane_test::DetachModule(instance);
}

TEST(FreeStarBuffers, IsSafeOnANeverRenderedFilter) {
    StarsFilter filter;
    filter.starCount = 12;
    filter.FreeStarBuffers();
    // The second call meets pointers that are already null. The star count stays 12 throughout, so
    // it must not be taken as a sign that buffers exist.
    filter.FreeStarBuffers();
    EXPECT_EQ(filter.stars, nullptr);
    EXPECT_EQ(filter.projNow, nullptr);
    EXPECT_EQ(filter.projPrev, nullptr);
    EXPECT_EQ(filter.starCount, 12);
}

}  // namespace
