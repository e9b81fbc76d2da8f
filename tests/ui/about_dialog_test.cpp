// SPDX-License-Identifier: MIT
// The about box: what it shows and the three ways to close it.
#include <functional>
#include <string>

#include "ui/dib.h"
#include "ui_fixture.h"

namespace ui_test {
namespace {

using AboutDialogTest = UiTest;

// Runs the about box once for each ending, with a display reset and a new driver each time, so
// that no ending can lean on what the last one left behind. The answer is 1 whichever way the box
// is closed, so a caller can't tell the endings apart.
TEST_F(AboutDialogTest, EndsWithOneFromOkEscapeAndTheCloseBox) {
    const std::pair<const char*, std::function<bool(HWND)>> endings[] = {
        {"OK", [](HWND d) { return platform::Click(d, IdOk); }},
        {"Enter", [](HWND d) { return platform::PressEnter(d); }},
        {"Escape", [](HWND d) { return platform::PressEscape(d); }},
        {"close box", [](HWND d) { return platform::CloseBox(d); }},
    };
    for (const auto& [what, end] : endings) {
        SCOPED_TRACE(what);
        platform::HeadlessDisplay::Default().Reset();
        platform::HeadlessDisplay::Default().SetDriver([&](HWND dialog) { EXPECT_TRUE(end(dialog)); });
        EXPECT_EQ(filter.ShowAbout(nullptr), 1);
        EXPECT_EQ(platform::HeadlessDisplay::Default().ForcedEnds(), 0);
        // The window count must be back at the fixture's own figure after each ending; a box that
        // ended without destroying its windows would show here.
        EXPECT_EQ(platform::LiveWindowCount(), liveWindows);
    }
}

TEST_F(AboutDialogTest, ShowsTheCaptionTitleAndBanner) {
    platform::HeadlessDisplay::Default().SetDriver([&](HWND dialog) {
        EXPECT_EQ(WindowText(dialog), "About Stars");
        const platform::Window* box = platform::FindWindowObject(dialog);
        ASSERT_NE(box, nullptr);
        bool title = false;
        int pictures = 0;
        // The title is looked for by text alone, in a child of whatever class, while the picture
        // must be a static control of the bitmap type.
        for (const platform::Window* child : box->children) {
            title = title || child->text == "Lumenfall";
            // The mask strips the other static style bits, so that a bitmap control with extra
            // flags set still counts.
            if (child->className == "Static" && (child->style & SS_TYPEMASK) == SS_BITMAP) {
                ++pictures;
                const auto dib = platform::StaticPicture(child->handle);
                // The helpers below read the 40-byte header, so the block must hold at least that
                // much first.
                ASSERT_GE(dib.size(), 40u);
                // The banner: 320 × 69 at 24 bits.
                EXPECT_EQ(DibRowCount(dib.data()), 69);
                EXPECT_EQ(DibColourCount(dib.data()), 0);
                // A row is 320 × 3 = 960 bytes, already a multiple of four, so no padding is
                // added: 40 + 960 × 69 = 66280 bytes, with no colour table between header and
                // rows.
                EXPECT_EQ(dib.size(), 40u + 320 * 3 * 69);
            }
        }
        EXPECT_TRUE(title);
        EXPECT_EQ(pictures, 1);
        platform::Click(dialog, IdOk);
    });
    EXPECT_EQ(filter.ShowAbout(nullptr), 1);
}

}  // namespace
}  // namespace ui_test
