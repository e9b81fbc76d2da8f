// SPDX-License-Identifier: MIT
// Filling the setup dialog's camera list, through a real combo box.
#include <string>
#include <vector>

#include "camera_fixture.h"
#include "platform/win32.h"
#include "resources/resource.h"

namespace camera_test {
namespace {

// Runs the filter's ListCameras against a real sorted Win32 combo box and reads the result back
// with window messages. The fixture builds a parent window holding two combo boxes, and each test
// puts cameras into the scene, usually saves a camera name in the settings, and calls ListCameras
// with the parent window. What counts is the order of the entries, the selected index and the
// return value, which is 1 when the scene has a camera and 0 when it has none.
constexpr int CameraComboId = IDC_CAMERA_LIST;

class ListCamerasTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        // A window class name can be registered only once per process, while SetUp runs for each
        // test. The static runs the lambda the first time and keeps its answer for the later
        // tests.
        static const bool registered = [] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = DefWindowProcA;
            wc.lpszClassName = "CameraTestDialog";
            return RegisterClassA(&wc) != FALSE;
        }();
        ASSERT_TRUE(registered);
        dialog = CreateWindowExA(0, "CameraTestDialog", "Stars Control", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(dialog, nullptr);
        // Another control first, so the list is found by its id and not by position.
        ASSERT_NE(CreateWindowExA(0, "ComboBox", "", WS_CHILD | CBS_DROPDOWNLIST | CBS_SORT, 0, 0, 10, 10, dialog,
                                  reinterpret_cast<HMENU>(intptr_t{IDC_FOREGROUND}), nullptr, nullptr),
                  nullptr);
        combo = CreateWindowExA(0, "ComboBox", "", WS_CHILD | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_SORT, 282, 3, 156, 58,
                                dialog, reinterpret_cast<HMENU>(intptr_t{CameraComboId}), nullptr, nullptr);
        ASSERT_NE(combo, nullptr);
    }
    void TearDown() override {
        // Destroying the parent also destroys both child combo boxes, so combo needs no call of
        // its own.
        DestroyWindow(dialog);
        CameraTest::TearDown();
    }

    void AddCamera(studio::SceneNode& parent, const char* name) { parent.AddChild(name).MakeCamera(); }

    // The walk meets: beta, Alpha, (light Aardvark), gamma, [Rig: alpha, beta], Delta.
    void BuildScene() {
        // Six of the nodes built here are cameras. Names repeat, both exactly (beta) and by case
        // only (Alpha, alpha), and two cameras sit one level down, so a walk over the top level
        // alone would list four.
        AddCamera(Root(), "beta");
        AddCamera(Root(), "Alpha");
        Root().AddChild("Aardvark").MakeObject(studio::ObjectKind::Light);
        Root().AddChild("Mesh").MakeObject(studio::ObjectKind::Geometry);
        AddCamera(Root(), "gamma");
        studio::SceneNode& rig = Root().AddChild("Rig");
        AddCamera(rig, "alpha");
        AddCamera(rig, "beta");
        AddCamera(Root(), "Delta");
    }

    std::vector<std::string> Items() {
        std::vector<std::string> out;
        const LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            // CB_GETLBTEXT is not told the size of the buffer, so tests that call this keep their
            // names below 64 characters.
            char text[64] = {};
            SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            out.emplace_back(text);
        }
        return out;
    }
    std::string SelectedText() {
        char text[64] = {};
        GetWindowTextA(combo, text, sizeof text);
        return text;
    }
    void Save(const char* name) {
        // Clearing the whole field first leaves no tail of a longer name from the previous case
        // behind the new terminator.
        std::memset(filter.settings.cameraName, 0, sizeof filter.settings.cameraName);
        std::strcpy(filter.settings.cameraName, name);
    }

    HWND dialog = nullptr;
    HWND combo = nullptr;
};

TEST_F(ListCamerasTest, ListsEveryCameraSortedWithDuplicatesAndSelectsTheSavedName) {
    BuildScene();
    // The sorted indexes are alpha 0, Alpha 1, beta 2, beta 3, Delta 4, gamma 5. A saved name that
    // matches no entry falls back to index 0.
    struct Case {
        const char* saved;
        LRESULT selected;
        const char* shown;
    };
    // Equal names keep the places a Win32 list's search gives them: the later "alpha" first.
    const Case cases[] = {
        {"Delta", 4, "Delta"}, {"GAMMA", 5, "gamma"},  // the list's search ignores case
        {"alpha", 0, "alpha"},                         // the first of the equal entries
        {"beta", 2, "beta"},   {"Missing", 0, "alpha"},
        {"", 0, "alpha"},      {"Aardvark", 0, "alpha"},  // a light is not listed
        {"Rig", 0, "alpha"},
    };
    for (const Case& c : cases) {
        Save(c.saved);
        // The answer is 1 even for "Missing": it tells that cameras were listed, not that the
        // saved name was found. All cases share one combo box, so each pass also has to replace
        // the entries of the pass before.
        EXPECT_EQ(filter.ListCameras(dialog), 1) << c.saved;
        EXPECT_EQ(Items(), (std::vector<std::string>{"alpha", "Alpha", "beta", "beta", "Delta", "gamma"})) << c.saved;
        EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), c.selected) << c.saved;
        EXPECT_EQ(SelectedText(), c.shown) << c.saved;
        EXPECT_STREQ(filter.settings.cameraName, c.saved) << "listing changed the saved name";
    }
}

TEST_F(ListCamerasTest, ASavedNameWithoutTerminatorIsReadAsItsFirst255Characters) {
    const std::string longName(255, 'q');
    AddCamera(Root(), "a");
    AddCamera(Root(), longName.c_str());
    // No byte of the field is a terminator now. The 255 characters read match the listed name
    // apart from case and select index 1; a name of another length would fall back to "a" at index
    // 0.
    std::memset(filter.settings.cameraName, 'Q', sizeof filter.settings.cameraName);
    EXPECT_EQ(filter.ListCameras(dialog), 1);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 1);
}

TEST_F(ListCamerasTest, ASceneWithoutCamerasLeavesTheListEmptyAndUnselected) {
    // Left over from an earlier opening: listing starts from an empty list.
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Stale"));
    SendMessageA(combo, CB_SETCURSEL, 0, 0);
    Root().AddChild("Cam").MakeObject(studio::ObjectKind::Light);
    Root().AddChild("Empty");
    // The saved name belongs to a light, so a lookup by name alone would wrongly find something to
    // select.
    Save("Cam");
    EXPECT_EQ(filter.ListCameras(dialog), 0);
    EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR);

    // The same window then goes from empty to filled, and "Cam" is still the saved name, so index
    // 0 comes from the fallback.
    AddCamera(Root(), "Only");
    EXPECT_EQ(filter.ListCameras(dialog), 1);
    EXPECT_EQ(Items(), std::vector<std::string>{"Only"});
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 0);
}

TEST_F(ListCamerasTest, ListingTwiceDoesNotAccumulate) {
    BuildScene();
    filter.ListCameras(dialog);
    filter.ListCameras(dialog);
    EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 6);
}

}  // namespace
}  // namespace camera_test
