// SPDX-License-Identifier: MIT
// The scene walk and camera lookup.
#include "camera/scene_walk.h"

#include <string>
#include <vector>

#include "camera_fixture.h"

namespace camera_test {
namespace {

// Records the names it is shown and stops the walk at one of them.
class RecordingVisitor final : public SceneVisitor {
public:
    explicit RecordingVisitor(std::string stop = {}) : stopAt(std::move(stop)) {}
    int Visit(INode* node) override {
        seen.emplace_back(node->NodeName());
        return seen.back() == stopAt ? 0 : 1;
    }
    std::string stopAt;
    std::vector<std::string> seen;
};

class SceneWalkTest : public CameraTest {
protected:
    // root -> A (A1, A2 (A2a)), B, C (C1)
    void BuildTree() {
        studio::SceneNode& a = Root().AddChild("A");
        a.AddChild("A1");
        a.AddChild("A2").AddChild("A2a");
        Root().AddChild("B");
        Root().AddChild("C").AddChild("C1");
    }
};

TEST_F(SceneWalkTest, VisitsParentsBeforeChildrenAndSiblingsInOrderUntilStopped) {
    BuildTree();
    struct Case {
        const char* stopAt;
        int answer;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"", 1, {"A", "A1", "A2", "A2a", "B", "C", "C1"}},
        {"A", 0, {"A"}},
        {"A2", 0, {"A", "A1", "A2"}},
        {"A2a", 0, {"A", "A1", "A2", "A2a"}},
        {"C1", 0, {"A", "A1", "A2", "A2a", "B", "C", "C1"}},
    };
    for (const Case& c : cases) {
        RecordingVisitor visitor(c.stopAt);
        EXPECT_EQ(WalkScene(&Root(), visitor), c.answer) << "stop at " << c.stopAt;
        EXPECT_EQ(visitor.seen, c.seen) << "stop at " << c.stopAt;
    }
}

TEST_F(SceneWalkTest, StartsBelowTheGivenNode) {
    BuildTree();
    RecordingVisitor visitor;
    EXPECT_EQ(WalkScene(Root().Find("A2"), visitor), 1);
    EXPECT_EQ(visitor.seen, std::vector<std::string>{"A2a"});

    RecordingVisitor leaf;
    EXPECT_EQ(WalkScene(Root().Find("B"), leaf), 1);
    EXPECT_TRUE(leaf.seen.empty());
    EXPECT_EQ(WalkScene(nullptr, leaf), 1);
    EXPECT_TRUE(leaf.seen.empty());
}

// Which node FindCamera answers, by path of names from the root.
class FindCameraTest : public CameraTest {
protected:
    // root
    //   Cam        light        (named like the camera, met first)
    //   Rig        no object
    //     Cam      geometry
    //     Arm      helper
    //       Cam    camera       <- the first camera named Cam in pre-order
    //   Cam        camera       (a later duplicate at the top level)
    //   Other      camera
    //   ""         camera       (empty name) only in the second scene
    void BuildScene(bool withEmptyName) {
        Root().AddChild("Cam").MakeObject(studio::ObjectKind::Light);
        studio::SceneNode& rig = Root().AddChild("Rig");
        rig.AddChild("Cam").MakeObject(studio::ObjectKind::Geometry);
        studio::SceneNode& arm = rig.AddChild("Arm");
        arm.MakeObject(studio::ObjectKind::Helper);
        nested = &arm.AddChild("Cam");
        nested->MakeCamera();
        topLevel = &Root().AddChild("Cam");
        topLevel->MakeCamera();
        other = &Root().AddChild("Other");
        other->MakeCamera();
        if (withEmptyName) {
            unnamed = &Root().AddChild("");
            unnamed->MakeCamera();
        }
    }
    studio::SceneNode* nested = nullptr;
    studio::SceneNode* topLevel = nullptr;
    studio::SceneNode* other = nullptr;
    studio::SceneNode* unnamed = nullptr;
};

TEST_F(FindCameraTest, AnswersTheFirstCameraOfThatNameInWalkOrder) {
    for (bool withEmptyName : {false, true}) {
        studio::TheHost().Reset();
        BuildScene(withEmptyName);
        struct Case {
            const char* name;
            INode* expected;
        };
        const Case cases[] = {
            {"Cam", nested},  // passes the light and the geometry named Cam, and the later duplicate
            {"Other", other},
            {"cam", nullptr},  // the host's string equality keeps case
            {"Cam ", nullptr},
            {"Rig", nullptr},  // a node without object
            {"Arm", nullptr},  // a helper
            {"Missing", nullptr},
            {"", withEmptyName ? unnamed : nullptr},
            {nullptr, withEmptyName ? unnamed : nullptr},  // the host reads a null text as empty
        };
        for (const Case& c : cases)
            EXPECT_EQ(filter.FindCamera(c.name), c.expected)
                << (c.name ? c.name : "(null)") << (withEmptyName ? " with" : " without") << " an unnamed camera";
    }
}

TEST_F(FindCameraTest, TheSavedNameOfANewFilterFindsNoCamera) {
    BuildScene(false);
    EXPECT_EQ(filter.FindCamera(SettingsText(filter.settings.cameraName).c_str()), nullptr);
    std::strcpy(filter.settings.cameraName, "Other");
    EXPECT_EQ(filter.FindCamera(SettingsText(filter.settings.cameraName).c_str()), other);
}

TEST_F(FindCameraTest, AnEmptySceneHasNoCamera) {
    EXPECT_EQ(filter.FindCamera("Cam"), nullptr);
    EXPECT_EQ(filter.FindCamera(""), nullptr);
}

}  // namespace
}  // namespace camera_test
