// SPDX-License-Identifier: MIT
// The entry routine and the string table, with the module's objects linked in.
#include <gtest/gtest.h>

#include "platform/loader.h"
#include "plugin/module.h"

extern "C" const unsigned char TervaneResources[];

namespace {

class EntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        instance = platform::InstanceForResources(TervaneResources);
        ASSERT_NE(instance, nullptr);
        ASSERT_EQ(DllMain(instance, DLL_PROCESS_ATTACH, nullptr), 1);
    }
    void TearDown() override { DllMain(instance, DLL_PROCESS_DETACH, nullptr); }
    HINSTANCE instance = nullptr;
};

TEST_F(EntryTest, StringTableHoldsIdsOneToEleven) {
    struct Case {
        int id;
        const char* text;
    };
    const Case cases[] = {
        {0, nullptr},
        {IDS_CLASS_NAME, "Stars with real Motion Blur"},
        {IDS_CATEGORY, "Image Filter"},
        {IDS_LIB_DESCRIPTION, "Stars image filter"},
        {IDS_NOT_PERSPECTIVE, "Not a perspective view"},
        {IDS_NO_RENDER_INFO, "No rendering info"},
        {IDS_NO_STAR_DATABASE, "Can't locate star database file"},
        {IDS_BAD_STAR_DATABASE, "Error in star database file"},
        {IDS_ERROR_TITLE, "Lumenfall Error"},
        {IDS_CAMERA_NOT_FOUND, "Camera not found"},
        {IDS_OUT_OF_MEMORY, "Not enough memory"},
        {IDS_SHORT_DESCRIPTION, "Lumenfall Blur"},
        {12, nullptr},
        {15, nullptr},
    };
    for (const Case& c : cases) {
        const char* text = LoadResString(c.id);
        if (c.text)
            EXPECT_STREQ(text, c.text) << "id " << c.id;
        else
            EXPECT_EQ(text, nullptr) << "id " << c.id;
    }
}

TEST_F(EntryTest, EveryLoadOverwritesTheSharedBuffer) {
    const char* first = LoadResString(IDS_CLASS_NAME);
    const char* second = LoadResString(IDS_CAMERA_NOT_FOUND);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, stringBuffer);
    EXPECT_STREQ(stringBuffer, "Camera not found");
}

TEST_F(EntryTest, SecondAttachIsRefusedAndKeepsTheFirstHandle) {
    HINSTANCE other = platform::InstanceForResources(TervaneResources);
    EXPECT_EQ(DllMain(other, DLL_PROCESS_ATTACH, nullptr), 0);
    EXPECT_EQ(moduleInstance, instance);
    EXPECT_EQ(DllMain(instance, DLL_THREAD_ATTACH, nullptr), 1);
    EXPECT_EQ(DllMain(instance, DLL_THREAD_DETACH, nullptr), 1);
    EXPECT_EQ(moduleInstance, instance);
}

TEST_F(EntryTest, AfterDetachNoTextLoads) {
    ASSERT_EQ(DllMain(instance, DLL_PROCESS_DETACH, nullptr), 1);
    EXPECT_EQ(moduleInstance, nullptr);
    EXPECT_EQ(LoadResString(IDS_CLASS_NAME), nullptr);
    EXPECT_EQ(LibDescription(), nullptr);
    EXPECT_EQ(theClassDesc.ClassName(), nullptr);
}

}  // namespace
