// SPDX-License-Identifier: MIT
// The setup dialog as a user works it: what every control shows on opening, what OK stores,
// what Cancel keeps, and the camera list.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ui_fixture.h"

namespace ui_test {
namespace {

using SetupDialogTest = UiTest;

// The ten spinners: their ids, kind and range, and the setting each edits.
struct SpinnerRow {
    // Goes into the failure trace, so a failed check says which spinner it was about.
    const char* name;
    int spinnerId;
    // The edit the spinner must report as its own, and the one the tests type into.
    int editId;
    bool isFloat;
    // Both limits are compared exactly, as doubles. The fractional one is written as a float
    // literal because 0.001f widened to double is not the same number as 0.001.
    double minimum;
    double maximum;
};
// The order matters: the spinner test pairs row i with entry i of its list of expected texts, so a
// row added or moved here has to be added or moved there too.
const SpinnerRow spinnerRows[] = {
    {"dimmest", IDC_DIMMEST_SPIN, IDC_DIMMEST_EDIT, false, 0, 255},
    {"brightest", IDC_BRIGHTEST_SPIN, IDC_BRIGHTEST_EDIT, false, 0, 255},
    {"starSize", IDC_STAR_SIZE_SPIN, IDC_STAR_SIZE_EDIT, true, 0.001f, 3.0f},
    {"blurAmount", IDC_AMOUNT_SPIN, IDC_AMOUNT_EDIT, false, 0, 100},
    {"blurDimming", IDC_DIMMING_SPIN, IDC_DIMMING_EDIT, false, 0, 100},
    {"seed", IDC_SEED_SPIN, IDC_SEED_EDIT, false, 0, 99999},
    {"count", IDC_COUNT_SPIN, IDC_COUNT_EDIT, false, 1, 1000000},
    {"duration", IDC_DURATION_SPIN, IDC_DURATION_EDIT, true, 0.0f, 10.0f},
    {"subdivisions", IDC_SUBDIVISIONS_SPIN, IDC_SUBDIVISIONS_EDIT, false, 2, 50},
    {"ditherPercent", IDC_DITHER_SPIN, IDC_DITHER_EDIT, false, 0, 100},
};

// Compares raw bytes, so whatever lies behind a string's terminator counts as well. Two blocks
// that read the same field by field can still differ here, which is how stray writes are caught.
bool SameBlock(const StarsSettings& a, const StarsSettings& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The value 2 shows that anything but 0 counts as on: it checks the second radio button of each
// pair, and OK then stores 1, not 2.
TEST_F(SetupDialogTest, RadioPairsAndCheckBoxesShowTheSettingsAndOkStoresZeroOrOne) {
    for (int value : {0, 1, 2}) {
        SCOPED_TRACE(value);
        filter.settings.logScale = value;
        filter.settings.useFile = value;
        filter.settings.foreground = value;
        filter.settings.blurOn = value;
        filter.settings.subframeOn = value;
        // The lambda gets the open dialog, works its controls and ends it; the result tells how it
        // ended, 1 for OK and 0 for Cancel.
        const int result = RunSetup([&](HWND dialog) {
            EXPECT_EQ(Checked(dialog, IdLinear), value == 0);
            EXPECT_EQ(Checked(dialog, IdLogarithmic), value != 0);
            EXPECT_EQ(Checked(dialog, IdRandom), value == 0);
            EXPECT_EQ(Checked(dialog, IdCustom), value != 0);
            EXPECT_EQ(Checked(dialog, IdBackground), value == 0);
            EXPECT_EQ(Checked(dialog, IdForeground), value != 0);
            EXPECT_EQ(Checked(dialog, IdBlurOn), value != 0);
            EXPECT_EQ(Checked(dialog, IdSubframeOn), value != 0);
            EXPECT_FALSE(Checked(dialog, IdRealTime)) << "Real Time starts unchecked";
            // Enter has to act as the OK button, so the result is 1 and the settings are written.
            EXPECT_TRUE(platform::PressEnter(dialog));
        });
        EXPECT_EQ(result, 1);
        const int stored = value != 0 ? 1 : 0;
        EXPECT_EQ(filter.settings.logScale, stored);
        EXPECT_EQ(filter.settings.useFile, stored);
        EXPECT_EQ(filter.settings.foreground, stored);
        EXPECT_EQ(filter.settings.blurOn, stored);
        EXPECT_EQ(filter.settings.subframeOn, stored);
    }
}

// Each spinner goes through three edits that build on one another. For subdivisions, with a range
// of 2 to 50, "101" comes back as "50", "-1" as "2", and "many" leaves "2" on show.
TEST_F(SetupDialogTest, SpinnersShowTheirValuesAndKeepTypedValuesInsideTheirRanges) {
    StarsSettings& s = filter.settings;
    // Ten different values, each inside its range and off its minimum, so a control bound to the
    // wrong field shows the wrong text.
    s.dimmest = 12;
    s.brightest = 240;
    s.starSize = 1.25f;
    s.blurAmount = 60;
    s.blurDimming = 33;
    s.seed = 4242;
    s.count = 777;
    s.duration = 2.5f;
    s.subdivisions = 17;
    s.ditherPercent = 9;
    const StarsSettings before = s;
    // In the order of spinnerRows. Fractions are expected without trailing zeros.
    const char* shown[] = {"12", "240", "1.25", "60", "33", "4242", "777", "2.5", "17", "9"};
    const int result = RunSetup([&](HWND dialog) {
        for (size_t i = 0; i < std::size(spinnerRows); ++i) {
            const SpinnerRow& row = spinnerRows[i];
            SCOPED_TRACE(row.name);
            auto view = studio::InspectSpinner(GetDlgItem(dialog, row.spinnerId));
            // Has to stop here on failure, since the optional is dereferenced next. A failed
            // ASSERT leaves the lambda but not the test, and skips the Cancel click at the
            // lambda's end.
            ASSERT_TRUE(view.has_value());
            EXPECT_EQ(view->isFloat, row.isFloat);
            EXPECT_EQ(view->minimum, row.minimum);
            EXPECT_EQ(view->maximum, row.maximum);
            EXPECT_EQ(view->edit, GetDlgItem(dialog, row.editId)) << "bound to the wrong edit";
            EXPECT_EQ(SpinnerShows(dialog, row.spinnerId), shown[i]);

            // A value typed past either end comes back as that end.
            const std::string top = studio::SpinnerText(row.maximum, row.isFloat);
            // The limits are turned into text as isFloat asks, because the edit's content is
            // compared as a string.
            const std::string bottom = studio::SpinnerText(row.minimum, row.isFloat);
            // Twice the maximum plus one lies above the range in every row: 255 gives "511", and
            // 3.0 is cut to 3 and gives "7".
            EXPECT_TRUE(
                platform::TypeText(dialog, row.editId, std::to_string(static_cast<long long>(row.maximum) * 2 + 1)));
            EXPECT_EQ(ItemText(dialog, row.editId), top);
            // No row has a minimum below 0, so -1 is under the range for all ten.
            EXPECT_TRUE(platform::TypeText(dialog, row.editId, "-1"));
            EXPECT_EQ(ItemText(dialog, row.editId), bottom);
            // Text that is no number puts the value back on show.
            EXPECT_TRUE(platform::TypeText(dialog, row.editId, "many"));
            // The step before left the value at the minimum, so that is the text that has to
            // return.
            EXPECT_EQ(ItemText(dialog, row.editId), bottom);
        }
        // By now every spinner has moved to its minimum, so the unchanged block below proves that
        // Cancel drops real edits.
        EXPECT_TRUE(platform::Click(dialog, IdCancel));
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(SameBlock(filter.settings, before));
}

TEST_F(SetupDialogTest, SwatchesShowTheColoursAndTheEditShowsTheFileName) {
    // Exchanging the lowest and the third byte would turn the first colour into the third and
    // 0x00123456 into 0x00563412, so a wrong channel order shows.
    const uint32_t colours[4] = {0x000000FF, 0x0000FF00, 0x00FF0000, 0x00123456};
    std::memcpy(filter.settings.colours, colours, sizeof colours);
    std::strcpy(filter.settings.fileName, "deep/sky.stb");
    RunSetup([&](HWND dialog) {
        for (int k = 0; k < 4; ++k) {
            // Relies on the four colour ids being consecutive.
            HWND swatch = GetDlgItem(dialog, IDC_COLOUR_1 + k);
            const platform::Surface* surface = platform::WindowSurface(swatch);
            ASSERT_NE(surface, nullptr);
            // The centre pixel keeps clear of anything drawn along the swatch's edge.
            EXPECT_EQ(platform::SurfacePixel(swatch, surface->width / 2, surface->height / 2), colours[k]) << k;
        }
        EXPECT_EQ(ItemText(dialog, IdFileName), "deep/sky.stb");
        platform::PressEscape(dialog);
    });
}

// A click on a source button writes useFile at once instead of waiting for OK. With useFile 0 the
// seed and count controls open enabled and the file name disabled; clicking Custom reverses both
// and stores 1, and that 1 outlives Cancel. The second round goes the other way.
TEST_F(SetupDialogTest, TheStarSourceEnablesItsControlsAndSwitchesAtOnce) {
    const int randomIds[] = {IDC_SEED_SPIN, IDC_SEED_EDIT, IDC_COUNT_SPIN,
                             IDC_COUNT_EDIT};  // seed and count spinners with their edits
    for (int useFile : {0, 1}) {
        SCOPED_TRACE(useFile);
        filter.settings.useFile = useFile;
        RunSetup([&](HWND dialog) {
            for (int id : randomIds) EXPECT_EQ(Enabled(dialog, id), useFile == 0) << id;
            EXPECT_EQ(Enabled(dialog, IdFileName), useFile != 0);

            EXPECT_TRUE(platform::Click(dialog, useFile == 0 ? IdCustom : IdRandom));
            EXPECT_EQ(filter.settings.useFile, useFile == 0 ? 1 : 0) << "the source is taken before OK";
            for (int id : randomIds) EXPECT_EQ(Enabled(dialog, id), useFile != 0) << id;
            EXPECT_EQ(Enabled(dialog, IdFileName), useFile == 0);
            platform::Click(dialog, IdCancel);
        });
        EXPECT_EQ(filter.settings.useFile, useFile == 0 ? 1 : 0) << "Cancel does not undo the source";
    }
}

TEST_F(SetupDialogTest, TheSliderRunsOverTheAnimationRangeInFrames) {
    struct Case {
        TimeValue start, end;
        int ticksPerFrame;
        // Ticks divided by ticksPerFrame with the fraction dropped: 479 / 160 is 2.99 and gives 2,
        // 1000 / 160 is 6.25 and gives 6.
        int firstFrame, lastFrame;
    };
    const Case cases[] = {
        {0, 16000, 160, 0, 100},
        {1600, 8000, 160, 10, 50},
        {479, 1000, 160, 2, 6},  // truncated, not rounded
        {0, 9600, 320, 0, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        // Range and tick rate are set before the dialog opens, because the slider and the labels
        // must show them right from the start.
        studio::TheHost().SetAnimationRange(Interval(c.start, c.end));
        studio::TheHost().SetTicksPerFrame(c.ticksPerFrame);
        // Queries recorded earlier would spoil the two checks below that the list is empty.
        camera->ClearQueries();
        RunSetup([&](HWND dialog) {
            const platform::TrackbarState* slider = platform::TrackbarOf(GetDlgItem(dialog, IdSlider));
            ASSERT_NE(slider, nullptr);
            EXPECT_EQ(slider->minimum, c.firstFrame);
            EXPECT_EQ(slider->maximum, c.lastFrame);
            EXPECT_EQ(ItemText(dialog, IdStartFrame), std::to_string(c.firstFrame));
            EXPECT_EQ(ItemText(dialog, IdEndFrame), std::to_string(c.lastFrame));
            EXPECT_EQ(ItemText(dialog, IdCurrentFrame), "Current Frame:" + std::to_string(c.firstFrame));
            EXPECT_TRUE(camera->transformQueries.empty()) << "nothing is rendered on opening";

            // Whole division: 2 to 6 gives 4, and 0 to 100 gives 50. The middle differs from the
            // first frame in every case, so the label has to change.
            const int middle = (c.firstFrame + c.lastFrame) / 2;
            EXPECT_TRUE(platform::DragTrackbar(dialog, IdSlider, middle));
            EXPECT_EQ(ItemText(dialog, IdCurrentFrame), "Current Frame:" + std::to_string(middle));
            EXPECT_TRUE(camera->transformQueries.empty()) << "without Real Time a move renders nothing";
            platform::Click(dialog, IdCancel);
        });
    }
}

TEST_F(SetupDialogTest, ChangingEveryControlAndPressingOkStoresEveryField) {
    // A second camera gives the list something other than the current name to pick.
    studio::TheHost().Root().AddChild("Zoom").MakeCamera();
    const StarsSettings before = filter.settings;
    const int result = RunSetup([&](HWND dialog) {
        // All inside their spinners' ranges, so each text must be stored as typed, without
        // clamping. Seed and count are typed before the click on Custom below, which disables
        // their edits.
        const std::pair<int, const char*> typed[] = {
            {IDC_DIMMEST_EDIT, "5"}, {IDC_BRIGHTEST_EDIT, "200"}, {IDC_STAR_SIZE_EDIT, "0.75"},
            {IDC_AMOUNT_EDIT, "20"}, {IDC_DIMMING_EDIT, "80"},    {IDC_SEED_EDIT, "31"},
            {IDC_COUNT_EDIT, "500"}, {IDC_DURATION_EDIT, "3.5"},  {IDC_SUBDIVISIONS_EDIT, "24"},
        };
        for (auto [id, text] : typed) EXPECT_TRUE(platform::TypeText(dialog, id, text)) << id;
        EXPECT_TRUE(Spin(dialog, IDC_DITHER_SPIN, 3));  // dither 0 -> 3
        EXPECT_TRUE(platform::Click(dialog, IdLogarithmic));
        EXPECT_TRUE(platform::Click(dialog, IdBlurOn));  // on -> off
        EXPECT_TRUE(platform::Click(dialog, IdCustom));
        // Has to follow the click on Custom, as the file name edit is disabled while the source is
        // Random.
        EXPECT_TRUE(platform::TypeText(dialog, IdFileName, "milky.stb"));
        EXPECT_TRUE(platform::Click(dialog, IdForeground));
        EXPECT_TRUE(platform::PickComboItem(dialog, IdCameraList, 1));  // "Cam", "Zoom"
        const COLORREF picked[4] = {0x00010203, 0x00A0B0C0, 0x000000FF, 0x00FFFFFE};
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(PickColour(dialog, IDC_COLOUR_1 + k, picked[k]));
        EXPECT_TRUE(platform::Click(dialog, IdSubframeOn));
        EXPECT_TRUE(platform::Click(dialog, IdOk));
    });
    EXPECT_EQ(result, 1);

    // Starts from the settings as they were, so any field not assigned below must be unchanged.
    // The strcpy calls leave the bytes behind the new terminators alone, and the dialog has to do
    // the same to pass the block compare.
    StarsSettings expected = before;
    std::strcpy(expected.cameraName, "Zoom");
    expected.dimmest = 5;
    expected.brightest = 200;
    expected.logScale = 1;
    expected.starSize = 0.75f;
    expected.blurOn = 0;
    expected.blurAmount = 20;
    expected.blurDimming = 80;
    expected.useFile = 1;
    expected.seed = 31;
    expected.count = 500;
    std::strcpy(expected.fileName, "milky.stb");
    expected.foreground = 1;
    const uint32_t colours[4] = {0x00010203, 0x00A0B0C0, 0x000000FF, 0x00FFFFFE};
    std::memcpy(expected.colours, colours, sizeof colours);
    expected.subframeOn = 1;
    expected.duration = 3.5f;
    expected.subdivisions = 24;
    expected.ditherPercent = 3;
    // These single checks name a wrong field directly; the block compare after them can tell only
    // that something differs.
    EXPECT_STREQ(filter.settings.cameraName, "Zoom");
    EXPECT_EQ(filter.settings.dimmest, 5);
    EXPECT_EQ(filter.settings.starSize, 0.75f);
    EXPECT_EQ(filter.settings.duration, 3.5f);
    EXPECT_EQ(filter.settings.ditherPercent, 3);
    EXPECT_TRUE(SameBlock(filter.settings, expected)) << "a field was missed or another byte changed";
}

TEST_F(SetupDialogTest, TheFileNameIsReadBackAsAtMost254Characters) {
    // Makes the dialog open with the file name edit enabled.
    filter.settings.useFile = 1;
    const std::string typed(300, 'f');
    RunSetup([&](HWND dialog) {
        EXPECT_TRUE(platform::TypeText(dialog, IdFileName, typed));
        platform::Click(dialog, IdOk);
    });
    // Reading the field as a C string also checks the terminator: it must stand right behind the
    // 254th of the 300 typed characters.
    EXPECT_EQ(std::string(filter.settings.fileName), std::string(254, 'f'));
}

// The star source and the camera list are left untouched here, because both are stored as soon as
// they are changed and would survive Cancel.
TEST_F(SetupDialogTest, CancelEscapeAndTheCloseBoxWithoutPreviewChangeNothing) {
    filter.settings.blurOn = 1;
    // Taken once for all three endings: each round must leave the settings as found, so the next
    // one starts from the same block.
    const StarsSettings before = filter.settings;
    const std::function<bool(HWND)> endings[] = {
        [](HWND d) { return platform::Click(d, IdCancel); },
        [](HWND d) { return platform::PressEscape(d); },
        [](HWND d) { return platform::CloseBox(d); },
    };
    for (size_t e = 0; e < std::size(endings); ++e) {
        SCOPED_TRACE(e);
        const int result = RunSetup([&](HWND dialog) {
            for (const SpinnerRow& row : spinnerRows) Spin(dialog, row.spinnerId, 2);
            EXPECT_TRUE(platform::TypeText(dialog, IDC_DIMMEST_EDIT, "99"));
            platform::Click(dialog, IdLogarithmic);
            platform::Click(dialog, IdBlurOn);
            platform::Click(dialog, IdForeground);
            platform::Click(dialog, IdSubframeOn);
            PickColour(dialog, IDC_COLOUR_2, 0x00445566);
            platform::DragTrackbar(dialog, IdSlider, 40);
            EXPECT_TRUE(endings[e](dialog));
        });
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(SameBlock(filter.settings, before));
    }
}

// Preview reads the controls into the settings, and Cancel does not take that back. Dimmest is 40
// when Preview is clicked and 50 afterwards, so 40 must remain.
TEST_F(SetupDialogTest, CancelAfterAPreviewKeepsWhatThePreviewRead) {
    RunSetup([&](HWND dialog) {
        platform::TypeText(dialog, IDC_DIMMEST_EDIT, "40");
        platform::Click(dialog, IdForeground);
        EXPECT_TRUE(platform::Click(dialog, IdPreview));
        platform::TypeText(dialog, IDC_DIMMEST_EDIT, "50");
        platform::TypeText(dialog, IDC_BRIGHTEST_EDIT, "60");
        platform::Click(dialog, IdCancel);
    });
    EXPECT_EQ(filter.settings.dimmest, 40);
    EXPECT_EQ(filter.settings.foreground, 1);
    EXPECT_EQ(filter.settings.brightest, 255) << "changed after the preview: not read";
}

// Builds a scene with three cameras at different depths among objects that are no cameras, for the
// tests of what the list holds and selects.
class CameraListTest : public UiTest {
protected:
    void SetUp() override {
        // Has to come first: the lines below change the host's scene and the camera that the base
        // fixture provides.
        UiTest::SetUp();
        studio::TheHost().Root().SetName("root");
        camera->SetName("beta");
        studio::TheHost().Root().AddChild("Alpha").MakeCamera();
        // A light whose name would sort ahead of the cameras, so listing it by mistake would
        // change the first entry.
        studio::TheHost().Root().AddChild("aardvark").MakeObject(studio::ObjectKind::Light);
        // Lies one level deeper, under a node that is no camera itself, so the search has to go
        // through the whole tree.
        studio::TheHost().Root().AddChild("Rig").AddChild("gamma").MakeCamera();
    }
};

TEST_F(CameraListTest, TheSavedNameIsSelectedIgnoringCaseOrElseTheFirstEntry) {
    struct Case {
        const char* saved;
        const char* shown;
    };
    // "aardvark" is in the scene but is a light, so it falls back to the first entry just as an
    // unknown or empty name does.
    const Case cases[] = {
        {"beta", "beta"}, {"GAMMA", "gamma"}, {"missing", "Alpha"}, {"", "Alpha"}, {"aardvark", "Alpha"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        std::strcpy(filter.settings.cameraName, c.saved);
        RunSetup([&](HWND dialog) {
            HWND list = GetDlgItem(dialog, IdCameraList);
            std::vector<std::string> items;
            for (LRESULT i = 0; i < SendMessageA(list, CB_GETCOUNT, 0, 0); ++i) {
                // CB_GETLBTEXT is not told the buffer's size, so this must hold the longest name
                // in the scene plus its terminator.
                char text[64] = {};
                SendMessageA(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
                items.emplace_back(text);
            }
            EXPECT_EQ(items, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
            EXPECT_EQ(WindowText(list), c.shown);
            platform::Click(dialog, IdOk);
        });
        // The stored name takes the list's spelling: "GAMMA" becomes "gamma", and "missing" is
        // replaced by "Alpha".
        EXPECT_STREQ(filter.settings.cameraName, c.shown) << "OK stores the list's entry";
    }
}

TEST_F(CameraListTest, PickingACameraTakesItAtOnceAndCancelKeepsIt) {
    RunSetup([&](HWND dialog) {
        // Index 2 is "gamma" in the sorted list of Alpha, beta and gamma.
        EXPECT_TRUE(platform::PickComboItem(dialog, IdCameraList, 2));
        EXPECT_STREQ(filter.settings.cameraName, "gamma");
        platform::Click(dialog, IdCancel);
    });
    EXPECT_STREQ(filter.settings.cameraName, "gamma");
}

TEST_F(SetupDialogTest, ACameraNameLongerThanTheFieldIsCutTo255Characters) {
    // 255 just fits and is kept whole, 256 is the first length to lose a character, and 1000 is
    // far past the field.
    for (size_t length : {255u, 256u, 300u, 1000u}) {
        SCOPED_TRACE(length);
        studio::TheHost().Reset();
        // Sorts ahead of the row of x's, so the long name is entry 1. It is also the saved name,
        // which makes picking entry 1 a real change.
        studio::TheHost().Root().AddChild("a").MakeCamera();
        const std::string name(length, 'x');
        studio::TheHost().Root().AddChild(name).MakeCamera();
        std::strcpy(filter.settings.cameraName, "a");
        filter.settings.dimmest = 7;  // the field right behind the name
        RunSetup([&](HWND dialog) {
            EXPECT_TRUE(platform::PickComboItem(dialog, IdCameraList, 1));
            EXPECT_EQ(filter.settings.dimmest, 7) << "written past the name";
            EXPECT_EQ(std::string(filter.settings.cameraName), name.substr(0, 255));
            platform::Click(dialog, IdOk);
        });
        // Checked again because the name is written twice, once on the pick and once on OK.
        EXPECT_EQ(std::string(filter.settings.cameraName), name.substr(0, 255));
        EXPECT_EQ(filter.settings.dimmest, 7);
    }
}

TEST_F(SetupDialogTest, ASceneWithoutCamerasKeepsTheSavedNameOnOk) {
    studio::TheHost().Reset();
    // The light bears the saved camera's name, so it must be its kind and not its name that keeps
    // it off the list.
    studio::TheHost().Root().AddChild("Cam").MakeObject(studio::ObjectKind::Light);
    RunSetup([&](HWND dialog) {
        EXPECT_EQ(SendDlgItemMessageA(dialog, IdCameraList, CB_GETCOUNT, 0, 0), 0);
        // CB_ERR means that no entry is selected, so OK has no name to store.
        EXPECT_EQ(SendDlgItemMessageA(dialog, IdCameraList, CB_GETCURSEL, 0, 0), CB_ERR);
        platform::Click(dialog, IdOk);
    });
    EXPECT_STREQ(filter.settings.cameraName, "Cam");
}

TEST_F(SetupDialogTest, BothDialogsAnswerMinusOneWhenTheyCannotBeCreated) {
    DllMain(instance, DLL_PROCESS_DETACH, nullptr);  // no instance: no templates
    // Counted before the two calls, so a window left behind by a failed creation would show.
    const int live = platform::LiveWindowCount();
    EXPECT_EQ(filter.ShowSetup(nullptr), -1);
    EXPECT_EQ(filter.ShowAbout(nullptr), -1);
    EXPECT_EQ(platform::LiveWindowCount(), live);
}

}  // namespace
}  // namespace ui_test
