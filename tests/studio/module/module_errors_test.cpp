// SPDX-License-Identifier: MIT
// The host's side of the module's contract, against the built module: which reported texts it
// takes for which of the module's errors, and the path limit it applies when it says where the
// module looked.
#include "studio/module/module_errors.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "host/module_contract.h"
#include "resources/resource.h"
#include "studio/module/loaded_module.h"

namespace {

class ModuleErrorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        module = studio::LoadedModule::Open(TERVANE_MODULE_PATH, error);
        ASSERT_NE(module, nullptr) << error;
    }
    std::string Text(unsigned id) const {
        char text[256] = {};
        return LoadStringA(module->Instance(), id, text, sizeof text) > 0 ? std::string(text) : std::string();
    }
    std::unique_ptr<studio::LoadedModule> module;
};

TEST_F(ModuleErrorsTest, ReportedTextsAreTakenForTheirIdsAndOthersForNone) {
    const studio::ModuleErrors errors(module->Instance());
    struct Case {
        std::string text;
        std::optional<ModuleText> id;
    };
    const Case cases[] = {
        {"Can't locate star database file", ModuleText::StarFileMissing},
        {"Error in star database file", ModuleText::StarFileDamaged},
        {"Camera not found", ModuleText::CameraNotFound},
        // The module's other texts: its title and the errors the host has nothing to add to.
        {Text(IDS_ERROR_TITLE), std::nullopt},
        {Text(IDS_NOT_PERSPECTIVE), std::nullopt},
        {Text(IDS_NO_RENDER_INFO), std::nullopt},
        {Text(IDS_OUT_OF_MEMORY), std::nullopt},
        // Near misses and nothing.
        {"Camera not found ", std::nullopt},
        {"camera not found", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(errors.Recognise(c.text), c.id);
    }
    // Each id the host may recognise has its text in the module's table, and that text is it.
    for (ModuleText id : RecognisedModuleTexts) {
        const std::string text = Text(static_cast<unsigned>(id));
        ASSERT_FALSE(text.empty()) << static_cast<unsigned>(id);
        EXPECT_EQ(errors.Recognise(text), id) << text;
    }
    // Without a module there is no table to read the texts from.
    EXPECT_EQ(studio::ModuleErrors(nullptr).Recognise("Camera not found"), std::nullopt);
}

// A map folder is listed as searched exactly when the module would try it: folder and name
// within ModulePathSize - 1 characters.
TEST_F(ModuleErrorsTest, FoldersPastThePathLimitAreNamedSkipped) {
    const studio::ModuleErrors errors(module->Instance());
    studio::ModuleErrorContext context;
    // Both parts under the 160 bytes the host's messages quote in full.
    context.starFile = std::string(146, 's') + ".stb";
    const std::string fits(ModulePathSize - 1 - context.starFile.size(), 'f');
    const std::string over(ModulePathSize - context.starFile.size(), 'o');
    context.mapPaths = {fits, over};
    const std::string detail = errors.Detail(Text(IDS_NO_STAR_DATABASE), context);
    EXPECT_EQ(detail, "the star database file \"" + context.starFile + "\" is in none of: the current folder, \"" +
                          fits + "\" (1 folders skipped: with the name they pass 255 characters)");
    EXPECT_EQ(errors.Detail(Text(IDS_OUT_OF_MEMORY), context), "");
}

}  // namespace
