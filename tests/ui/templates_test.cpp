// SPDX-License-Identifier: MIT
// The setup and about templates and the banner bitmap as the compiled resources hold them: every control, in
// template order, with its id, class, text, place, size and kind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/loader.h"
#include "platform/resources.h"
#include "resources/resource.h"
#include "ui/dib.h"

// C linkage keeps the symbol's name unmangled, so it can be matched with a definition that uses C
// linkage too.
extern "C" const unsigned char TervaneResources[];

namespace {

// One expected control. Its style is checked only in the bits that mask selects, so other style
// bits may vary without failing the test.
struct Row {
    // -1 marks controls that have no id of their own, such as labels and group boxes. Many rows
    // share it, so a row is found by position and not by id.
    int id;
    const char* className;
    const char* text;  // null: the wording is ours, or the text is a bitmap id
    // In dialog units, as templates store them, not in pixels.
    int x, y, cx, cy;
    // A mask of 0 with bits of 0 passes for any style, which is how the custom controls are left
    // unchecked.
    DWORD mask;  // style bits that make the kind ...
    // Must lie within mask; a bit outside it could never match.
    DWORD bits;  // ... and their values
};

// Put in the mask of both buttons of a radio pair but in the bits of the first alone, so the test
// also fails if the second button starts a group of its own and breaks the pair.
constexpr DWORD Group = WS_GROUP;
// Button types are numbers held in the low bits, not separate flags, so the whole field has to be
// compared: testing a single bit would confuse one type with another.
constexpr DWORD ButtonKind = BS_TYPEMASK;
// The same holds for static controls: left, centre, right and bitmap are values of one field.
constexpr DWORD StaticKind = SS_TYPEMASK;
// Lies outside the type field, so rows that care about it add it to the mask.
constexpr DWORD Sunken = SS_SUNKEN;

// Row i is compared with control i, so a control added to the template needs its row at the same
// position. In the combo box row the mask 0x3 covers the whole list style field, since
// CBS_DROPDOWNLIST sets both of its bits. In the slider row 0x2 is the bit that TBS_VERT would
// set, so TBS_HORZ, which is 0, is really tested.
const Row setupRows[] = {
    {-1, "Button", "General", 222, 21, 216, 57, ButtonKind, BS_GROUPBOX},
    {-1, "Static", "Dimmest Star:", 234, 34, 48, 8, StaticKind, SS_RIGHT},
    {IDC_DIMMEST_EDIT, "CustEdit", "", 287, 34, 28, 10, 0, 0},
    {IDC_DIMMEST_SPIN, "SpinnerControl", "", 317, 34, 10, 10, 0, 0},
    {-1, "Static", "Brightest Star:", 234, 45, 48, 8, StaticKind, SS_RIGHT},
    {IDC_BRIGHTEST_EDIT, "CustEdit", "", 287, 45, 28, 10, 0, 0},
    {IDC_BRIGHTEST_SPIN, "SpinnerControl", "", 317, 45, 10, 10, 0, 0},
    {IDC_LINEAR, "Button", "Linear", 333, 45, 35, 10, ButtonKind | Group, BS_AUTORADIOBUTTON | Group},
    {IDC_LOGARITHMIC, "Button", "Logarithmic", 372, 45, 52, 10, ButtonKind | Group, BS_AUTORADIOBUTTON},
    {-1, "Static", "Star Size (Pixels):", 333, 34, 55, 8, StaticKind, SS_RIGHT},
    {IDC_STAR_SIZE_EDIT, "CustEdit", "", 391, 34, 28, 10, 0, 0},
    {IDC_STAR_SIZE_SPIN, "SpinnerControl", "", 421, 34, 10, 10, 0, 0},
    {-1, "Button", "Motion Blur", 222, 82, 216, 71, ButtonKind, BS_GROUPBOX},
    {IDC_BLUR_ON, "Button", "Use", 233, 94, 31, 10, ButtonKind, BS_AUTOCHECKBOX},
    {-1, "Static", "Amount:", 272, 94, 31, 8, StaticKind, SS_RIGHT},
    {IDC_AMOUNT_EDIT, "CustEdit", "", 308, 94, 28, 10, 0, 0},
    {IDC_AMOUNT_SPIN, "SpinnerControl", "", 338, 94, 10, 10, 0, 0},
    {-1, "Static", "Dimming:", 354, 94, 31, 8, StaticKind, SS_RIGHT},
    {IDC_DIMMING_EDIT, "CustEdit", "", 390, 94, 28, 10, 0, 0},
    {IDC_DIMMING_SPIN, "SpinnerControl", "", 420, 94, 10, 10, 0, 0},
    {-1, "Button", "Star Database", 222, 153, 216, 43, ButtonKind, BS_GROUPBOX},
    {IDC_RANDOM, "Button", "Random", 234, 165, 43, 10, ButtonKind | Group, BS_AUTORADIOBUTTON | Group},
    {IDC_CUSTOM, "Button", "Custom", 234, 178, 39, 10, ButtonKind | Group, BS_AUTORADIOBUTTON},
    {-1, "Static", "Seed:", 280, 166, 25, 8, StaticKind, SS_RIGHT},
    {IDC_SEED_EDIT, "CustEdit", "", 309, 166, 28, 10, 0, 0},
    {IDC_SEED_SPIN, "SpinnerControl", "", 339, 166, 10, 10, 0, 0},
    {-1, "Static", "Count:", 353, 166, 25, 8, StaticKind, SS_RIGHT},
    {IDC_COUNT_EDIT, "CustEdit", "", 382, 166, 34, 10, 0, 0},
    {IDC_COUNT_SPIN, "SpinnerControl", "", 418, 166, 10, 10, 0, 0},
    {IDC_FILE_NAME, "Edit", "", 285, 178, 146, 14, WS_BORDER | ES_AUTOHSCROLL, WS_BORDER | ES_AUTOHSCROLL},
    {1, "Button", "OK", 333, 234, 51, 15, ButtonKind, BS_DEFPUSHBUTTON},
    {2, "Button", "Cancel", 387, 234, 51, 15, ButtonKind, BS_PUSHBUTTON},
    {-1, "Button", "Compositing", 222, 199, 216, 30, ButtonKind, BS_GROUPBOX},
    {IDC_BACKGROUND, "Button", "Background", 258, 212, 55, 10, ButtonKind | Group, BS_AUTORADIOBUTTON | Group},
    {IDC_FOREGROUND, "Button", "Foreground", 350, 212, 52, 10, ButtonKind | Group, BS_AUTORADIOBUTTON},
    {IDC_CAMERA_LIST, "ComboBox", "", 282, 3, 156, 58, 0x3 | CBS_SORT | WS_VSCROLL,
     CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL},
    {-1, "Static", nullptr, 3, 3, 215, 44, StaticKind | Sunken, SS_BITMAP | Sunken},
    {IDC_SLIDER, "msctls_trackbar32", "Slider1", 3, 216, 216, 12, 0x2 | TBS_NOTICKS | TBS_BOTH,
     TBS_HORZ | TBS_NOTICKS | TBS_BOTH},
    {IDC_START_FRAME, "Static", "XXXX", 6, 207, 36, 8, StaticKind, SS_LEFT},
    {IDC_END_FRAME, "Static", "XXXX", 180, 207, 36, 8, StaticKind, SS_RIGHT},
    {IDC_CURRENT_FRAME, "Static", "Current Frame: XXXX", 60, 207, 96, 8, StaticKind, SS_CENTER},
    {IDC_PREVIEW, "Button", "Preview", 57, 234, 51, 15, ButtonKind, BS_PUSHBUTTON},
    {IDC_REAL_TIME, "Button", "Real Time", 3, 234, 51, 15, ButtonKind | BS_PUSHLIKE, BS_AUTOCHECKBOX | BS_PUSHLIKE},
    {-1, "Static", "Star Colors:", 243, 63, 37, 8, StaticKind, SS_LEFT},
    {IDC_COLOUR_1, "ColorSwatch", "", 285, 60, 27, 15, 0, 0},
    {IDC_COLOUR_2, "ColorSwatch", "", 324, 60, 27, 15, 0, 0},
    {IDC_COLOUR_3, "ColorSwatch", "", 367, 60, 27, 15, 0, 0},
    {IDC_COLOUR_4, "ColorSwatch", "", 405, 60, 27, 15, 0, 0},
    {-1, "Static", "Camera View:", 234, 6, 44, 8, StaticKind, SS_LEFT},
    {-1, "Button", "", 228, 108, 204, 39, ButtonKind, BS_GROUPBOX},
    {IDC_SUBFRAME_ON, "Button", "Use New Motion Blur", 234, 108, 83, 10, ButtonKind, BS_AUTOCHECKBOX},
    {-1, "Static", "Duration (frames):", 249, 120, 56, 8, StaticKind, SS_LEFT},
    {-1, "Static", "Duration Subdivisions:", 234, 132, 71, 8, StaticKind, SS_LEFT},
    {-1, "Static", "Dither %:", 357, 120, 29, 8, StaticKind, SS_LEFT},
    {IDC_DURATION_EDIT, "CustEdit", "", 308, 120, 28, 10, 0, 0},
    {IDC_DURATION_SPIN, "SpinnerControl", "", 338, 120, 10, 10, 0, 0},
    {IDC_SUBDIVISIONS_EDIT, "CustEdit", "", 308, 132, 28, 10, 0, 0},
    {IDC_SUBDIVISIONS_SPIN, "SpinnerControl", "", 338, 132, 10, 10, 0, 0},
    {IDC_DITHER_EDIT, "CustEdit", "", 390, 120, 28, 10, 0, 0},
    {IDC_DITHER_SPIN, "SpinnerControl", "", 420, 120, 10, 10, 0, 0},
    {IDC_PREVIEW_PANE, "PreviewControl", "", 3, 78, 216, 123, 0, 0},
    {-1, "Static", nullptr, 3, 50, 213, 24, StaticKind, SS_RIGHT},
    {-1, "Static", "(use high subdivisions)", 351, 132, 72, 8, StaticKind, SS_LEFT},
};

// An empty text and a null one ask for different things: the group boxes must have no caption at
// all, while the labels with null must have some wording.
const Row aboutRows[] = {
    {1, "Button", "OK", 165, 180, 50, 14, ButtonKind, BS_DEFPUSHBUTTON},
    {-1, "Static", nullptr, 3, 3, 215, 44, StaticKind | Sunken, SS_BITMAP | Sunken},
    {-1, "Static", "Lumenfall", 95, 57, 118, 9, StaticKind, SS_RIGHT},
    {-1, "Static", nullptr, 95, 66, 118, 9, StaticKind, SS_RIGHT},
    {-1, "Button", "", 3, 48, 213, 46, ButtonKind, BS_GROUPBOX},
    {-1, "Static", nullptr, 95, 74, 118, 9, StaticKind, SS_RIGHT},
    {-1, "Static", nullptr, 57, 83, 155, 9, StaticKind, SS_RIGHT},
    {-1, "Button", "", 3, 96, 213, 51, ButtonKind, BS_GROUPBOX},
    {-1, "Static", nullptr, 27, 108, 186, 33, StaticKind, SS_RIGHT},
    {-1, "Static", nullptr, 9, 150, 204, 24, StaticKind, SS_CENTER},
};

// Opens the compiled resources for each test and holds the row by row comparison that the setup
// and about tests share.
class TemplatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        instance = platform::InstanceForResources(TervaneResources);
        // A fatal failure here keeps the test body from running without an instance; TearDown is
        // still called.
        ASSERT_NE(instance, nullptr);
    }
    void TearDown() override { FreeLibrary(instance); }

    void ExpectControls(const platform::DialogTemplate& dialog, const Row* rows, size_t count) {
        // Stops on a wrong count, so the loop cannot index past either list. The ASSERT leaves
        // this helper, not the test that called it.
        ASSERT_EQ(dialog.controls.size(), count);
        for (size_t i = 0; i < count; ++i) {
            const Row& want = rows[i];
            const platform::DialogControl& got = dialog.controls[i];
            // With so many rows sharing the id -1, the index is what identifies the control in a
            // failure.
            SCOPED_TRACE(testing::Message() << "control " << i << " (id " << want.id << ")");
            EXPECT_EQ(got.id, want.id);
            EXPECT_EQ(got.className, want.className);
            // Text is checked in three ways: a given wording must match exactly, a null one must
            // merely not be empty, and a bitmap's is skipped here and compared as a resource id
            // further down.
            if (want.text != nullptr) {
                EXPECT_EQ(got.text, want.text);
            } else if ((want.bits & StaticKind) != SS_BITMAP) {
                EXPECT_FALSE(got.text.empty()) << "our wording is missing";
            }
            EXPECT_EQ(got.x, want.x);
            EXPECT_EQ(got.y, want.y);
            EXPECT_EQ(got.cx, want.cx);
            EXPECT_EQ(got.cy, want.cy);
            // For Logarithmic the mask is the button type plus WS_GROUP and the bits are the auto
            // radio type alone, so the row fails on another type and also when WS_GROUP is set.
            EXPECT_EQ(got.style & want.mask, want.bits) << std::hex << got.style;
            EXPECT_EQ(got.style & (WS_CHILD | WS_VISIBLE), DWORD(WS_CHILD | WS_VISIBLE));
            // The class has to be tested too, because the same low bits mean something else in
            // other classes. Making a std::string compares the characters instead of two pointers.
            if ((want.bits & StaticKind) == SS_BITMAP && want.className == std::string("Static")) {
                EXPECT_TRUE(got.textIsId);
                EXPECT_EQ(got.textId, IDB_BANNER);
            }
        }
    }

    HINSTANCE instance = nullptr;
};

TEST_F(TemplatesTest, SetupDialogHoldsEveryControlInOrder) {
    platform::DialogTemplate dialog;
    ASSERT_TRUE(platform::LoadDialogTemplate(instance, IDD_SETUP, dialog));
    EXPECT_EQ(dialog.caption, "Stars Control");
    EXPECT_EQ(dialog.cx, 442);
    EXPECT_EQ(dialog.cy, 254);
    EXPECT_EQ(dialog.fontName, "MS Sans Serif");
    EXPECT_EQ(dialog.pointSize, 8);
    const DWORD frame = DS_MODALFRAME | WS_CAPTION | WS_SYSMENU;
    // Asks that all these bits are set and lets others be set as well.
    EXPECT_EQ(dialog.style & frame, frame);
    // The template itself leaves the setup dialog hidden, unlike the about box, whose frame bits
    // include WS_VISIBLE.
    EXPECT_EQ(dialog.style & WS_VISIBLE, 0u);
    ExpectControls(dialog, setupRows, std::size(setupRows));
}

TEST_F(TemplatesTest, AboutBoxHoldsEveryControlInOrder) {
    platform::DialogTemplate dialog;
    ASSERT_TRUE(platform::LoadDialogTemplate(instance, IDD_ABOUT, dialog));
    EXPECT_EQ(dialog.caption, "About Stars");
    EXPECT_EQ(dialog.cx, 220);
    EXPECT_EQ(dialog.cy, 197);
    EXPECT_EQ(dialog.fontName, "MS Sans Serif");
    EXPECT_EQ(dialog.pointSize, 8);
    const DWORD frame = DS_MODALFRAME | WS_VISIBLE | WS_CAPTION | WS_SYSMENU;
    EXPECT_EQ(dialog.style & frame, frame);
    ExpectControls(dialog, aboutRows, std::size(aboutRows));
}

TEST_F(TemplatesTest, TheBannerIsA320By69TrueColourPicture) {
    const auto dib = platform::LoadBitmapResource(instance, IDB_BANNER);
    // 40 bytes is the size of a BITMAPINFOHEADER. Stopping on less keeps the header reads below
    // inside the data.
    ASSERT_GE(dib.size(), 40u);
    uint32_t headerSize = 0;
    int32_t width = 0;
    // Copied out rather than read through a cast pointer, which avoids alignment and aliasing
    // trouble. The header starts with its own size, and the width follows at byte 4.
    std::memcpy(&headerSize, dib.data(), 4);
    std::memcpy(&width, dib.data() + 4, 4);
    EXPECT_EQ(headerSize, 40u);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(DibRowCount(dib.data()), 69);
    // No colour table, so the pixels start right behind the header.
    EXPECT_EQ(DibColourCount(dib.data()), 0);
    // A row takes 320 * 3 = 960 bytes, already a multiple of 4, so it needs no padding. With 69
    // rows that is 66240 bytes, or 66280 with the header.
    EXPECT_EQ(dib.size(), 40u + 320 * 3 * 69);
    // A star field: mostly dark, with some bright pixels.
    const uint8_t* rows = DibBitsStart(dib.data());
    int bright = 0, dark = 0;
    // Since rows have no padding, the picture can be walked as one run of three-byte pixels.
    for (size_t i = 0; i + 2 < 320u * 3 * 69; i += 3) {
        // Ranges from 0 to 765, and the order of the three channels does not matter to it.
        const int sum = rows[i] + rows[i + 1] + rows[i + 2];
        // A comparison adds 1 or 0. Sums from 200 to 450 count as neither bright nor dark, so the
        // two totals need not add up to the number of pixels.
        bright += sum > 450;
        dark += sum < 200;
    }
    EXPECT_GT(bright, 100);
    // More than half of the 22080 pixels, that is more than 11040.
    EXPECT_GT(dark, 320 * 69 / 2);
}

}  // namespace
