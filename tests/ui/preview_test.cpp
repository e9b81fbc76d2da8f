// SPDX-License-Identifier: MIT
// The preview pane and the preview render: what the pane shows, which frame is rendered,
// and when "Real Time" renders.
#include "ui/preview.h"

#include <cstring>
#include <string>
#include <vector>

#include "ui_fixture.h"

namespace ui_test {
namespace {

// The two colours of the sunken frame round the pane. White is also what the inside shows when
// there is no image to draw.
constexpr COLORREF Grey = 0x00808080;
constexpr COLORREF White = 0x00FFFFFF;

using PreviewTest = UiTest;

// The pane's pixel for a preview bitmap pixel: the high byte of each channel.
COLORREF Shown(const BMM_Color_64& p) {
    // The low byte of each channel is dropped, so a channel of 0x7FFF shows as 0x7F. Red goes to
    // the lowest byte, as in every COLORREF.
    return static_cast<COLORREF>(p.r >> 8) | static_cast<COLORREF>(p.g >> 8) << 8 |
           static_cast<COLORREF>(p.b >> 8) << 16;
}

// Compares the image area of the pane with the preview bitmap; answers the stars seen.
int ExpectPaneShowsPreview(HWND pane) {
    studio::MemoryBitmap* preview = studio::MemoryBitmap::From(targetBitmap);
    EXPECT_NE(preview, nullptr);
    // The ASSERT macros return without a value and can't be used in a function that answers an
    // int, so the null case is left by hand.
    if (preview == nullptr) return 0;
    EXPECT_EQ(preview->Width(), PreviewWidth);
    EXPECT_EQ(preview->Height(), PreviewHeight);
    int lit = 0;
    for (int y = 0; y < PreviewHeight; ++y) {
        for (int x = 0; x < PreviewWidth; ++x) {
            const COLORREF want = Shown(preview->At(x, y));
            // The image begins PreviewInset pixels in from the pane's top left corner; the frame
            // lies outside it.
            const COLORREF got = platform::SurfacePixel(pane, x + PreviewInset, y + PreviewInset);
            if (got != want) {
                ADD_FAILURE() << "first difference at bitmap (" << x << ", " << y << "): pane " << std::hex << got
                              << ", bitmap " << want;
                // Stops at the first difference, so that a wrong picture gives one message and not
                // one for each pixel.
                return lit;
            }
            // Counts the pixels that are not black. A caller needs this because a black pane
            // matches a black bitmap and proves nothing by itself.
            lit += want != 0;
        }
    }
    return lit;
}

// Looks at the image area only, so the frame's grey and white don't count against it.
bool PaneImageIsBlack(HWND pane) {
    for (int y = 0; y < PreviewHeight; ++y)
        for (int x = 0; x < PreviewWidth; ++x)
            if (platform::SurfacePixel(pane, x + PreviewInset, y + PreviewInset) != 0) return false;
    return true;
}

// Samples the middle of each side and the two corners whose colour is plain. It measures from the
// surface's own size, which may be larger than the image and its insets, so the frame must follow
// the window's edge and not the image's.
void ExpectBorder(HWND pane) {
    const platform::Surface* surface = platform::WindowSurface(pane);
    ASSERT_NE(surface, nullptr);
    const int w = surface->width, h = surface->height;
    ASSERT_GE(w, PreviewWidth + 2 * PreviewInset);
    ASSERT_GE(h, PreviewHeight + 2 * PreviewInset);
    // Sunken: shadow along the top and left, light along the bottom and right.
    EXPECT_EQ(platform::SurfacePixel(pane, 0, 0), Grey);
    EXPECT_EQ(platform::SurfacePixel(pane, w / 2, 0), Grey);
    EXPECT_EQ(platform::SurfacePixel(pane, 0, h / 2), Grey);
    EXPECT_EQ(platform::SurfacePixel(pane, w / 2, h - 1), White);
    EXPECT_EQ(platform::SurfacePixel(pane, w - 1, h / 2), White);
    EXPECT_EQ(platform::SurfacePixel(pane, w - 1, h - 1), White);
}

TEST_F(PreviewTest, TheFirstPaintShowsTheFramedBlackPane) {
    RunSetup([&](HWND dialog) {
        HWND pane = GetDlgItem(dialog, IdPane);
        ExpectBorder(pane);
        EXPECT_TRUE(PaneImageIsBlack(pane));
        platform::Click(dialog, IdCancel);
    });
}

TEST_F(PreviewTest, PreviewRendersTheSliderFrameAndThePaneShowsIt) {
    filter.settings.blurOn = 0;
    RunSetup([&](HWND dialog) {
        EXPECT_TRUE(platform::DragTrackbar(dialog, IdSlider, 5));
        // Cleared after the drag, so that the queries checked below are those of the Preview click
        // alone.
        camera->ClearQueries();
        EXPECT_TRUE(platform::Click(dialog, IdPreview));
        // The frame's view and the one a frame before it.
        EXPECT_EQ(camera->GetCamera()->fovQueries, (std::vector<TimeValue>{640, 800}));
        // A frame is 160 ticks long, so slider position 5 is tick 5 × 160 = 800, and the view a
        // frame earlier is at 640. With blurOn at 0 both times are the frame's own.
        EXPECT_EQ(filter.time0, 800);
        EXPECT_EQ(filter.time1, 800);
        EXPECT_EQ(filter.fieldRendering, 0);
        EXPECT_EQ(filter.fieldOrder, 1);
        EXPECT_EQ(filter.aspect, 1.333f);
        EXPECT_EQ(hostRender, 0);
        HWND pane = GetDlgItem(dialog, IdPane);
        // The pane is read without a repaint being asked for here: the click itself must have
        // brought the new picture to it.
        EXPECT_GT(ExpectPaneShowsPreview(pane), 50) << "too few stars to tell the pane from black";
        ExpectBorder(pane);

        // The next preview starts from black: a camera turned away shows other stars only.
        camera->SetRotation(studio::QuatFromAxisAngle(Point3(0, 1, 0), 3.0f));
        EXPECT_TRUE(platform::Click(dialog, IdPreview));
        ExpectPaneShowsPreview(pane);
        platform::Click(dialog, IdCancel);
    });
    // A preview that succeeds reports nothing to the user.
    EXPECT_EQ(Log().size(), 0u);
}

// Renders counted by the camera's field-of-view queries: two views each.
class RealTimeTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        filter.settings.blurOn = 0;
        filter.settings.count = 200;
    }
    // Holds only while a render asks for exactly two views, so the settings must not turn on
    // anything that renders more than once; sub-frames would add two queries each.
    size_t Renders() const { return camera->GetCamera()->fovQueries.size() / 2; }
};

// The steps run in order in a single dialog and build on each other: the first checks Real Time
// and the rest rely on its staying checked.
TEST_F(RealTimeTest, RealTimeRendersOnEveryCommandSliderMoveAndValueChange) {
    RunSetup([&](HWND dialog) {
        struct Step {
            const char* what;
            std::function<bool()> act;
            size_t renders;
        };
        // The third field is the number of renders the step must cause. Preview counts two: like
        // any command it renders because Real Time is checked, and it also renders for its own
        // sake.
        const Step steps[] = {
            {"checking Real Time", [&] { return platform::Click(dialog, IdRealTime); }, 1},
            // A drag reports the thumb three times: moving, let go, and the end of the drag.
            {"a slider move", [&] { return platform::DragTrackbar(dialog, IdSlider, 7); }, 3},
            {"a spinner click", [&] { return Spin(dialog, IDC_DIMMEST_SPIN, 1); }, 1},
            {"a typed value", [&] { return platform::TypeText(dialog, IDC_BRIGHTEST_EDIT, "100"); }, 1},
            {"a colour pick", [&] { return PickColour(dialog, IDC_COLOUR_3, 0x00336699); }, 1},
            {"another command", [&] { return platform::Click(dialog, IdBlurOn); }, 1},
            {"Preview", [&] { return platform::Click(dialog, IdPreview); }, 2},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            // The queries pile up through the whole dialog, so each step is judged by the
            // difference it makes.
            const size_t before = Renders();
            EXPECT_TRUE(step.act());
            EXPECT_EQ(Renders() - before, step.renders);
            EXPECT_TRUE(Checked(dialog, IdRealTime));
        }
        EXPECT_EQ(ItemText(dialog, IdCurrentFrame), "Current Frame:7");
        // The drag to 7 still sets the frame after all the later steps, each of which rendered at
        // tick 1120.
        EXPECT_EQ(filter.time0, 7 * 160);

        // Unchecking is a command too, seen while still checked.
        const size_t before = Renders();
        EXPECT_TRUE(platform::Click(dialog, IdRealTime));
        EXPECT_EQ(Renders(), before);
        EXPECT_FALSE(Checked(dialog, IdRealTime));
        platform::Click(dialog, IdCancel);
    });
}

// The camera is lost by renaming its node, which makes the lookup by name fail while the dialog
// stays open, and found again by giving the name back.
TEST_F(RealTimeTest, AFailingPreviewUnchecksRealTimeExceptAfterASliderMove) {
    RunSetup([&](HWND dialog) {
        // The list still offers "Cam", but the scene no longer has it.
        auto lose = [&] { camera->SetName("Gone"); };
        auto find = [&] { camera->SetName("Cam"); };
        struct Case {
            const char* what;
            std::function<bool()> act;
            bool staysChecked;
            size_t reports;
        };
        // The last field counts error reports. The drag gives three notices, and as Real Time
        // stays checked each of them renders, fails and reports; in the other cases a single
        // failure clears the box.
        const Case cases[] = {
            {"a command", [&] { return platform::Click(dialog, IdForeground); }, false, 1},
            {"a spinner change", [&] { return Spin(dialog, IDC_BRIGHTEST_SPIN, -1); }, false, 1},
            {"a colour change", [&] { return PickColour(dialog, IDC_COLOUR_1, 0x00010101); }, false, 1},
            {"a slider move", [&] { return platform::DragTrackbar(dialog, IdSlider, 3); }, true, 3},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // The camera must be back before the box is clicked, because checking Real Time
            // renders at once and would uncheck itself on failure.
            find();
            EXPECT_TRUE(platform::Click(dialog, IdRealTime));
            ASSERT_TRUE(Checked(dialog, IdRealTime));
            // Emptied just before the camera is lost, so that the reports counted belong to the
            // action alone.
            studio::TheHost().ClearLog();
            lose();
            EXPECT_TRUE(c.act());
            EXPECT_EQ(Checked(dialog, IdRealTime), c.staysChecked);
            ASSERT_EQ(Log().size(), c.reports);
            EXPECT_EQ(Log()[0].title, "Lumenfall Error");
            EXPECT_EQ(Log()[0].text, "Camera not found");
            // Only the slider case arrives here still checked. Every round has to end unchecked,
            // since the next one's click toggles the box.
            if (Checked(dialog, IdRealTime)) platform::Click(dialog, IdRealTime);  // a failing command clears it
            EXPECT_FALSE(Checked(dialog, IdRealTime));
        }
        // Checking Real Time renders at once; failing, it unchecks itself.
        studio::TheHost().ClearLog();
        // The camera is still lost from the last round above.
        EXPECT_TRUE(platform::Click(dialog, IdRealTime));
        EXPECT_FALSE(Checked(dialog, IdRealTime));
        EXPECT_EQ(Log().size(), 1u);
        find();
        platform::Click(dialog, IdCancel);
    });
}

// The scene does have a node called "Cam", but it is a light: the right name alone must not pass
// for a camera.
TEST_F(PreviewTest, ASceneWithoutCamerasReportsPaintsBlackAndAnswersZero) {
    studio::TheHost().Reset();
    studio::TheHost().Root().AddChild("Cam").MakeObject(studio::ObjectKind::Light);
    RunSetup([&](HWND dialog) {
        EXPECT_TRUE(platform::Click(dialog, IdPreview));
        ASSERT_EQ(Log().size(), 1u);
        EXPECT_EQ(Log()[0].kind, 1);
        EXPECT_EQ(Log()[0].title, "Lumenfall Error");
        EXPECT_EQ(Log()[0].text, "Camera not found");
        HWND pane = GetDlgItem(dialog, IdPane);
        EXPECT_TRUE(PaneImageIsBlack(pane));
        ExpectBorder(pane);
        // Called directly to see the answer that a click on the button hides.
        EXPECT_EQ(filter.RenderPreview(dialog), 0);
        // The flag must be cleared on the failing path too; left at 1, it would make every later
        // preview return without rendering.
        EXPECT_EQ(previewBusy, 0);
        platform::Click(dialog, IdOk);
    });
    // OK with no camera to choose from leaves the name in the settings as it was.
    EXPECT_STREQ(filter.settings.cameraName, "Cam");
}

// A refused preview gives the same answer as one that worked, 1, so the camera's empty query list
// is what shows that nothing was rendered. The flag is set by hand here and has to be put back
// before the dialog goes on.
TEST_F(PreviewTest, APreviewDuringAPreviewAnswersOneAndRendersNothing) {
    RunSetup([&](HWND dialog) {
        camera->ClearQueries();
        previewBusy = 1;
        EXPECT_EQ(filter.RenderPreview(dialog), 1);
        EXPECT_TRUE(camera->transformQueries.empty());
        previewBusy = 0;
        platform::Click(dialog, IdCancel);
    });
}

// A window of the test's own that keeps the messages it is sent, holding the few controls a
// preview reads, so that a preview can be run into it outside a dialog.
class ProbeTest : public UiTest {
protected:
    // Shared by the tests of this class, as the static window procedure fills it; SetUp empties
    // it.
    static std::vector<UINT>& Heard() {
        static std::vector<UINT> heard;
        return heard;
    }
    static LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // Lower numbers are the system's own messages, such as paint and size, which the window
        // gets whether or not a stage sends it anything.
        if (message >= WM_USER) Heard().push_back(message);
        return DefWindowProcA(window, message, wParam, lParam);
    }
    void SetUp() override {
        UiTest::SetUp();
        static const bool registered = [] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = ProbeProc;
            wc.lpszClassName = "UiTestProbe";
            return RegisterClassA(&wc) != FALSE;
        }();
        ASSERT_TRUE(registered);
        // Needed before the PreviewControl window is created below, as no dialog has been opened
        // here.
        RegisterPreviewClass(instance);
        probe = CreateWindowExA(0, "UiTestProbe", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                                nullptr);
        ASSERT_NE(probe, nullptr);
        auto child = [&](const char* cls, int id, DWORD style, int w, int h) {
            HWND c = CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE | style, 0, 0, w, h, probe,
                                     reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), instance, nullptr);
            EXPECT_NE(c, nullptr) << cls;
            return c;
        };
        child("Button", IdRandom, BS_AUTORADIOBUTTON, 10, 10);
        child("Button", IdSubframeOn, BS_AUTOCHECKBOX, 10, 10);
        child("ComboBox", IdCameraList, CBS_DROPDOWNLIST | CBS_SORT, 10, 10);
        child(TRACKBAR_CLASSA, IdSlider, 0, 100, 10);
        pane = child("PreviewControl", IdPane, 0, 324, 200);
        CheckDlgButton(probe, IdRandom, BST_CHECKED);
        CheckDlgButton(probe, IdSubframeOn, BST_CHECKED);
        // The camera name is the list's only entry, so index 0 selects it.
        SendDlgItemMessageA(probe, IdCameraList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Cam"));
        SendDlgItemMessageA(probe, IdCameraList, CB_SETCURSEL, 0, 0);
        SendDlgItemMessageA(probe, IdSlider, TBM_SETPOS, TRUE, 5);
        // One frame of 160 ticks split in four gives sub-frames 40 ticks apart. The slider at 5
        // puts the first at tick 800.
        filter.settings.subframeOn = 1;
        filter.settings.subdivisions = 4;
        filter.settings.duration = 1.0f;
        filter.settings.blurOn = 0;
        filter.settings.count = 200;
        Heard().clear();
    }
    void TearDown() override {
        // Destroys the children as well, among them the pane, whose window class belongs to the
        // module. It comes before the base TearDown, which detaches that module.
        DestroyWindow(probe);
        UiTest::TearDown();
    }
    HWND probe = nullptr;
    HWND pane = nullptr;
};

TEST_F(ProbeTest, TheSubframeStageOfAPreviewSendsNoMessage) {
    // No dialog is open to make the bitmap, so the test makes it and deletes it at the end.
    CreatePreviewBitmap();
    // The probe does hear the stage when the host renders through it.
    hostRender = 1;
    // Without this run the empty log further down would prove nothing, because a probe that hears
    // no messages at all would pass too.
    ASSERT_EQ(filter.RenderStage(probe), 1);
    EXPECT_FALSE(Heard().empty()) << "the probe cannot hear the stage's messages";

    Heard().clear();
    camera->ClearQueries();
    EXPECT_EQ(filter.RenderPreview(probe), 1);
    EXPECT_TRUE(Heard().empty());
    // The test left the flag at 1, so the preview must have cleared it itself.
    EXPECT_EQ(hostRender, 0);
    // Four sub-frames 40 ticks apart from frame 5, each with the view a frame before it.
    EXPECT_EQ(camera->GetCamera()->fovQueries, (std::vector<TimeValue>{640, 800, 680, 840, 720, 880, 760, 920}));
    // Compared before the bitmap is deleted, since it is read through targetBitmap.
    ExpectPaneShowsPreview(pane);
    DeletePreviewBitmap();
}

TEST_F(ProbeTest, WithoutAPreviewBitmapOrItsDibThePaneShowsOnlyItsBorder) {
    studio::BitmapPtr storageless(studio::NewStoragelessBitmap());
    Bitmap* targets[] = {nullptr, storageless.get()};
    for (Bitmap* target : targets) {
        SCOPED_TRACE(target == nullptr ? "no bitmap" : "no DIB");
        // The pane is made anew for each target, so that nothing painted in the round before can
        // be taken for this round's picture.
        DestroyWindow(pane);
        pane = CreateWindowExA(0, "PreviewControl", "", WS_CHILD | WS_VISIBLE, 0, 0, 324, 200, probe,
                               reinterpret_cast<HMENU>(static_cast<intptr_t>(IdPane)), instance, nullptr);
        ASSERT_NE(pane, nullptr);
        // The pane draws from this global, which only borrows the bitmap; storageless stays the
        // owner.
        targetBitmap = target;
        // Painted as the display paints it: a pending WM_PAINT to the class's procedure.
        InvalidateRect(pane, nullptr, TRUE);
        EXPECT_GE(platform::DeliverPendingPaints(), 1);
        ExpectBorder(pane);
        // One point just inside the frame and one near the middle: the inside is left white, not
        // black as with an empty preview bitmap.
        EXPECT_EQ(platform::SurfacePixel(pane, 2, 2), White) << "nothing drawn inside";
        EXPECT_EQ(platform::SurfacePixel(pane, 160, 100), White);
    }
    // Cleared before storageless frees its bitmap at the end of the test, so that the global
    // doesn't point to a dead one.
    targetBitmap = nullptr;
}

}  // namespace
}  // namespace ui_test
