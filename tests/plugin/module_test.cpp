// SPDX-License-Identifier: MIT
// The module as a host meets it: loaded from its file, reached through its exports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "host/classdesc.h"
#include "host/filter.h"
#include "host/module_contract.h"
#include "platform/win32.h"

namespace {

// Loads the built module through the platform's library calls and uses it only through exported
// functions, found by name. SetUp resolves the four entry points that the tests call; the class
// descriptor got from one of them creates the filters. The tests compare fixed answers, check that
// two filters share no settings, and compare the library's dynamic symbol table with the permitted
// names.
class LoadedModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        instance = LoadLibraryA(TERVANE_MODULE_PATH);
        ASSERT_NE(instance, nullptr) << "cannot load " << TERVANE_MODULE_PATH;
        describe = reinterpret_cast<LibDescriptionFunction*>(GetProcAddress(instance, LibDescriptionExport));
        numberClasses = reinterpret_cast<LibNumberClassesFunction*>(GetProcAddress(instance, LibNumberClassesExport));
        classDesc = reinterpret_cast<LibClassDescFunction*>(GetProcAddress(instance, LibClassDescExport));
        version = reinterpret_cast<LibVersionFunction*>(GetProcAddress(instance, LibVersionExport));
        ASSERT_TRUE(describe && numberClasses && classDesc && version);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when SetUp stopped at a failed assertion, so the handle
        // can still be null here.
        if (instance) FreeLibrary(instance);
    }
    // The caller owns the filter and must delete it while the library is loaded, because its code
    // lives there. Locals of a test body meet this, as they are destroyed before TearDown.
    ImageFilter* Create() { return static_cast<ImageFilter*>(classDesc(0)->Create(0)); }

    HINSTANCE instance = nullptr;
    LibDescriptionFunction* describe = nullptr;
    LibNumberClassesFunction* numberClasses = nullptr;
    LibClassDescFunction* classDesc = nullptr;
    LibVersionFunction* version = nullptr;
};

TEST_F(LoadedModuleTest, ExportsAnswerTheirFixedValues) {
    EXPECT_STREQ(describe(), "Stars image filter");
    EXPECT_EQ(numberClasses(), 1);
    EXPECT_EQ(version(), 0x07D00500u);
    EXPECT_EQ(version(), 0x07D00500u);
    ClassDesc* first = classDesc(0);
    ASSERT_NE(first, nullptr);
    // A repeated call must give the same descriptor, not a new one for each request.
    EXPECT_EQ(classDesc(0), first);
    EXPECT_EQ(classDesc(1), nullptr);
    EXPECT_EQ(classDesc(-1), nullptr);
}

// These calls go through the virtual table of an object built in another binary. The order of the
// virtual functions in the host header must therefore match the module's, or a call would land in
// the wrong slot.
TEST_F(LoadedModuleTest, DescriptorSlotsAnswerByPosition) {
    ClassDesc* d = classDesc(0);
    EXPECT_EQ(d->IsPublic(), 1);
    EXPECT_EQ(d->BeginCreate(nullptr), 0);
    EXPECT_EQ(d->EndCreate(nullptr), 0);
    EXPECT_STREQ(d->ClassName(), "Stars with real Motion Blur");
    EXPECT_EQ(d->SuperClassID(), 0xE00u);
    Class_ID id = d->ClassID();
    EXPECT_EQ(id.a, 0x083F1A8Du);
    EXPECT_EQ(id.b, 0x74AF6094u);
    EXPECT_STREQ(d->Category(), "Image Filter");
    EXPECT_EQ(d->OkToCreate(nullptr), 1);
    EXPECT_EQ(d->HasClassParams(), 0);
    // These two return nothing to compare; the test only needs them to come back when given null.
    d->EditClassParams(nullptr);
    d->EndEditClassParams(nullptr);
    EXPECT_EQ(d->NumActionTables(), 0);
    EXPECT_EQ(d->GetActionTable(0), nullptr);
    EXPECT_EQ(d->GetParamBlockDesc(0), nullptr);
}

TEST_F(LoadedModuleTest, CreatedFiltersAreIndependentWithDefaults) {
    std::unique_ptr<ImageFilter> a(Create()), b(Create());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_STREQ(a->ShortDescription(), "Lumenfall Blur");
    EXPECT_NE(a->AuthorName(), nullptr);
    EXPECT_NE(a->CopyrightMessage(), nullptr);
    EXPECT_EQ(a->Version(), 200u);
    EXPECT_EQ(a->Capability(), 6u);
    ASSERT_EQ(a->SettingsSize(), 596u);

    unsigned char blockA[596], blockB[596];
    ASSERT_EQ(a->SaveSettings(blockA), 1);
    int32_t seed = 777;
    // Byte 292 holds the seed. Filter a is loaded with 777 while b must still save the default
    // 12345, which shared storage would break.
    std::memcpy(blockA + 292, &seed, 4);
    ASSERT_EQ(a->LoadSettings(blockA), 1);
    ASSERT_EQ(b->SaveSettings(blockB), 1);
    int32_t seedB;
    std::memcpy(&seedB, blockB + 292, 4);
    EXPECT_EQ(seedB, 12345) << "changing one filter changed the other";
}

// Only the plug-in's own entry points and its resource table may be visible.
TEST_F(LoadedModuleTest, ModuleExportsOnlyItsEntryPoints) {
    std::string command = std::string("nm -D --defined-only ") + TERVANE_MODULE_PATH;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char kind, name[400];
        unsigned long long address;
        // The width 399 leaves room for the terminator in name[400]. Lines that do not yield all
        // three fields are skipped.
        if (std::sscanf(line, "%llx %c %399s", &address, &kind, name) == 3) names.insert(name);
    }
    // A nonzero status means that the command failed, so its output cannot be relied on as the
    // symbol list.
    ASSERT_EQ(pclose(pipe), 0);
    std::set<std::string> expected = {"LibDescription", "LibNumberClasses", "LibClassDesc",
                                      "LibVersion",     "DllMain",          "TervaneResources"};
    // Comparing whole sets catches a missing export as well as an extra one.
    EXPECT_EQ(names, expected);
}

}  // namespace
