// SPDX-License-Identifier: MIT
// The entry routine and the string table, with the module's objects linked in.
#include <gtest/gtest.h>

#include "platform/loader.h"
#include "plugin/module.h"
#include "tests/support/module_strings.h"

// Drives the module's entry routine and its string loading without loading a library file. The
// fixture obtains an instance handle for the TervaneResources table, attaches with it before a
// test and detaches afterwards. The tests then read the module's globals, moduleInstance and
// stringBuffer, which outlive one test, so that detach is what lets the next attach succeed.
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
    for (const tervane_test::ModuleString& row : tervane_test::ModuleStrings) {
        const char* text = LoadResString(int(row.id));
        // A null text marks an id without a string. That branch compares pointers, so an empty
        // string would not pass for a missing one.
        if (row.text)
            EXPECT_STREQ(text, row.text) << "id " << row.id;
        else
            EXPECT_EQ(text, nullptr) << "id " << row.id;
    }
}

TEST_F(EntryTest, EveryLoadOverwritesTheSharedBuffer) {
    const char* first = LoadResString(IDS_CLASS_NAME);
    const char* second = LoadResString(IDS_CAMERA_NOT_FOUND);
    // This compares addresses, not characters: first now reads as the second text, so a caller
    // must copy a text before loading another.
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
    // TearDown detaches once more after this and ignores the answer.
    ASSERT_EQ(DllMain(instance, DLL_PROCESS_DETACH, nullptr), 1);
    EXPECT_EQ(moduleInstance, nullptr);
    EXPECT_EQ(LoadResString(IDS_CLASS_NAME), nullptr);
    EXPECT_EQ(LibDescription(), nullptr);
    EXPECT_EQ(theClassDesc.ClassName(), nullptr);
}

}  // namespace
