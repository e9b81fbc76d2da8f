// SPDX-License-Identifier: MIT
#include "tests/platform/dialogs/dib_fixture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/dialog_model.h"
#include "platform/loader.h"
#include "platform/rc/compiler.h"
#include "tests/support/scratch_dir.h"

namespace dialogs_test {
namespace {

// Builds packed DIBs byte by byte, compiles a resource script held in a string into an instance,
// and supplies the dialog procedure and gtest fixture for tests that run those dialogs. RunProbe
// installs a driver and opens a template from ProbeInstance; the dialog's messages reach
// RecordingDialogProc, which logs them in Record and lets Behaviour().extra answer first. The log,
// the behaviour, the paint count and the pane colour are function-local statics shared by the
// whole process. DialogTest::SetUp therefore clears the log, the behaviour and the count before a
// test relies on them.
template <typename T>
void Append(std::vector<unsigned char>& bytes, const T& value) {
    const auto* p = reinterpret_cast<const unsigned char*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof value);
}

// biSizeImage stays zero from the value-initialisation, which BI_RGB permits. A negative height
// marks the rows as stored top row first.
BITMAPINFOHEADER InfoHeader(int width, int height, int bits, int clrUsed) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bits);
    h.biCompression = BI_RGB;
    h.biClrUsed = static_cast<DWORD>(clrUsed);
    return h;
}

// Rows go at the end of bytes, so the header and any colour table must already be there. The row
// handed to pixel counts from the bottom in either storage order, which lets one callback describe
// the same picture both ways.
void AppendRows(std::vector<unsigned char>& bytes, int width, int height, int bits, bool topDown,
                const std::function<void(std::vector<unsigned char>&, int x, int row)>& pixel) {
    // Rounds a row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, so 16 bytes of which the last is padding.
    const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    for (int stored = 0; stored < height; ++stored) {
        const int row = topDown ? height - 1 - stored : stored;  // counted from the bottom
        const size_t start = bytes.size();
        for (int x = 0; x < width; ++x) pixel(bytes, x, row);
        // Sizing from the row's start pads whatever is missing up to the stride. A callback that
        // appended more than the stride would have the excess cut off here.
        bytes.resize(start + stride, 0xEE);
    }
}

// The control ids must agree with the enum in the header, and the picture's file name with the one
// ProbeInstance writes. Template 200 needs the "TestPane" class registered before it opens; 201
// names a class that the fixture does not register.
const char* kScript = R"(#include <windows.h>
#include <commctrl.h>

200 DIALOG 10, 20, 200, 120
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Probe Controls"
FONT 8, "MS Sans Serif"
BEGIN
    LTEXT           "Label:", -1, 4, 4, 30, 8
    EDITTEXT        110, 40, 4, 60, 12, ES_AUTOHSCROLL
    AUTOCHECKBOX    "Use", 120, 4, 20, 30, 10
    CONTROL         "Live", 121, "Button", BS_AUTOCHECKBOX | BS_PUSHLIKE | WS_TABSTOP, 40, 20, 40, 14
    CHECKBOX        "Manual", 122, 90, 20, 40, 10
    AUTORADIOBUTTON "A1", 130, 4, 36, 20, 10, WS_GROUP
    AUTORADIOBUTTON "A2", 131, 30, 36, 20, 10
    RADIOBUTTON     "A3", 132, 56, 36, 20, 10
    AUTORADIOBUTTON "B1", 140, 4, 50, 20, 10, WS_GROUP
    AUTORADIOBUTTON "B2", 141, 30, 50, 20, 10
    GROUPBOX        "Frame", -1, 100, 30, 90, 40
    COMBOBOX        150, 100, 76, 80, 40, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL
    CONTROL         "Slider1", 160, TRACKBAR_CLASS, TBS_BOTH | TBS_NOTICKS | WS_TABSTOP, 4, 66, 90, 12
    CONTROL         300, -1, "Static", SS_BITMAP | SS_SUNKEN, 4, 80, 40, 20
    CONTROL         "", 170, "TestPane", 0, 50, 82, 20, 16
    PUSHBUTTON      "Apply", 180, 4, 100, 40, 14, WS_DISABLED
    DEFPUSHBUTTON   "OK", IDOK, 100, 100, 40, 14
    PUSHBUTTON      "Cancel", IDCANCEL, 150, 100, 40, 14
END

201 DIALOG 0, 0, 50, 30
STYLE WS_POPUP
BEGIN
    PUSHBUTTON      "Fine", 1, 1, 1, 10, 10
    CONTROL         "", 2, "NoSuchClass", 0, 1, 12, 10, 10
END

202 DIALOG 0, 0, 60, 30
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "OK Only"
FONT 8, "MS Sans Serif"
BEGIN
    DEFPUSHBUTTON   "OK", IDOK, 5, 5, 50, 14
END

300 BITMAP "picture.bmp"
)";

// Fits only a DIB with a 40-byte header and no colour table, because the pixel offset is fixed at
// 14 + 40 = 54. For the 5 x 3 picture the DIB is 40 + 3 * 16 = 88 bytes, giving a file of 102.
std::string BmpFile(const std::vector<unsigned char>& dib) {
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfSize = static_cast<DWORD>(sizeof file + dib.size());
    file.bfOffBits = static_cast<DWORD>(sizeof file + sizeof(BITMAPINFOHEADER));
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
    bytes.append(reinterpret_cast<const char*>(dib.data()), dib.size());
    return bytes;
}

LRESULT CALLBACK TestPaneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT) return DefWindowProcA(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    // BeginPaint validates the window's update region; a handler that skipped it would leave the
    // window still asking for paint.
    HDC dc = BeginPaint(window, &paint);
    platform::FillRect(dc, paint.rcPaint, PaneColour());
    EndPaint(window, &paint);
    ++PanePaints();
    return 0;
}

}  // namespace

// Red sits in the low byte, then green, then blue: x = 1, row = 2 gives red 35, green 87 and 0x99,
// so 0x995723. Red stays within its byte up to x = 8 and green up to row 6; past that they spill
// into the next channel.
COLORREF Shade(int x, int row) { return static_cast<COLORREF>((30 * x + 5) | (40 * row + 7) << 8 | 0x99 << 16); }
// Valid for k from 0 to 255. Green falls by one per step, so no two entries are equal; k = 1 gives
// red 3, green 254 and blue 0x5B, so 0x5BFE03.
COLORREF Palette(int k) { return static_cast<COLORREF>(((k * 3) & 0xFF) | (255 - k) << 8 | (k ^ 0x5A) << 16); }

std::vector<unsigned char> Dib24(int width, int height, bool topDown) {
    std::vector<unsigned char> bytes;
    // Only the sign of the height tells a reader the storage order; AppendRows still gets the
    // positive height.
    Append(bytes, InfoHeader(width, topDown ? -height : height, 24, 0));
    AppendRows(bytes, width, height, 24, topDown, [](std::vector<unsigned char>& out, int x, int row) {
        const COLORREF c = Shade(x, row);
        out.push_back(static_cast<unsigned char>(c >> 16));  // blue, green, red
        out.push_back(static_cast<unsigned char>(c >> 8));
        out.push_back(static_cast<unsigned char>(c));
    });
    return bytes;
}

std::vector<unsigned char> Dib8(int width, int height, int clrUsed) {
    // Zero in biClrUsed means a full table at 8 bits, so 256 entries must follow the header even
    // though the field says 0.
    const int colours = clrUsed != 0 ? clrUsed : 256;
    std::vector<unsigned char> bytes;
    Append(bytes, InfoHeader(width, height, 8, clrUsed));
    for (int k = 0; k < colours; ++k) {
        const COLORREF c = Palette(k);
        // The reserved byte is non-zero, so a reader that let it into the colour would no longer
        // match Palette.
        Append(bytes, RGBQUAD{static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c), 0xAB});
    }
    AppendRows(bytes, width, height, 8, false, [colours](std::vector<unsigned char>& out, int x, int row) {
        // The modulo keeps each index inside a short table: with 7 colours, x = 4 in row 3 wraps
        // to index 0.
        out.push_back(static_cast<unsigned char>((x + row) % colours));
    });
    return bytes;
}

std::vector<unsigned char> CoreDib8(int width, int height) {
    std::vector<unsigned char> bytes;
    BITMAPCOREHEADER h{sizeof(BITMAPCOREHEADER), static_cast<WORD>(width), static_cast<WORD>(height), 1, 8};
    Append(bytes, h);
    // The core header has no field for a colour count, so an 8-bit DIB of this kind carries the
    // full table. Its entries are three bytes with no reserved one, which puts the rows at 12 +
    // 768 = 780.
    for (int k = 0; k < 256; ++k) {
        const COLORREF c = Palette(k);
        bytes.push_back(static_cast<unsigned char>(c >> 16));
        bytes.push_back(static_cast<unsigned char>(c >> 8));
        bytes.push_back(static_cast<unsigned char>(c));
    }
    AppendRows(bytes, width, height, 8, false, [](std::vector<unsigned char>& out, int x, int row) {
        out.push_back(static_cast<unsigned char>((x + row) % 256));
    });
    return bytes;
}

::testing::AssertionResult SurfaceIs(HWND window, const Pixels& expected) {
    const platform::Surface* surface = platform::WindowSurface(window);
    if (surface == nullptr) return ::testing::AssertionFailure() << "no surface";
    // Checked first because the scan below visits surface pixels only; an expectation outside them
    // would otherwise be passed over and the test would succeed wrongly.
    for (const auto& [at, colour] : expected)
        if (at.first < 0 || at.second < 0 || at.first >= surface->width || at.second >= surface->height)
            return ::testing::AssertionFailure()
                   << "expected pixel outside the surface at " << at.first << "," << at.second;
    for (int y = 0; y < surface->height; ++y)
        for (int x = 0; x < surface->width; ++x) {
            auto it = expected.find({x, y});
            const COLORREF want = it != expected.end() ? it->second : 0xFFFFFF;
            const COLORREF got = surface->Pixel(x, y);
            if (got != want)
                return ::testing::AssertionFailure() << "first difference at " << x << "," << y << ": 0x" << std::hex
                                                     << got << " instead of 0x" << want;
        }
    return ::testing::AssertionSuccess();
}

std::ostream& operator<<(std::ostream& out, const Heard& heard) {
    // The stream keeps its base, so decimal is restored for whatever is printed next.
    return out << "{0x" << std::hex << heard.message << ", wParam 0x" << heard.wParam << ", lParam 0x" << heard.lParam
               << std::dec << "}";
}

HINSTANCE ProbeInstance() {
    static HINSTANCE instance = [] {
        // Static, so the table whose address goes to InstanceForResources stays in place for the
        // rest of the process. The scratch folder lives until CompileScript has returned, since
        // the script refers to the picture by file name.
        static platform::rc::CompileResult compiled = [] {
            const tervane_test::ScratchDir dir("dialogs");
            dir.Write("probe.rc", kScript);
            dir.Write("picture.bmp", BmpFile(Dib24(kPictureWidth, kPictureHeight)));
            return platform::rc::CompileScript(dir.Path() / "probe.rc");
        }();
        // Runs on the first call only. After a failed compile later calls just answer null, which
        // SetUp's own assertion turns into a failure of each further test.
        EXPECT_TRUE(compiled.ok) << compiled.error;
        return compiled.ok ? platform::InstanceForResources(compiled.table.data()) : nullptr;
    }();
    return instance;
}

std::vector<Heard>& Record() {
    static std::vector<Heard> record;
    return record;
}

ProbeBehaviour& Behaviour() {
    static ProbeBehaviour behaviour;
    return behaviour;
}

std::vector<Heard> Only(const std::vector<UINT>& kinds) {
    std::vector<Heard> out;
    for (const Heard& h : Record())
        if (std::find(kinds.begin(), kinds.end(), h.message) != kinds.end()) out.push_back(h);
    return out;
}

int& PanePaints() {
    static int paints = 0;
    return paints;
}

COLORREF& PaneColour() {
    static COLORREF colour = 0x123456;
    return colour;
}

INT_PTR CALLBACK RecordingDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Recorded before extra is asked, so messages that extra answers are in the log too.
    Record().push_back({message, wParam, lParam});
    if (Behaviour().extra) {
        const INT_PTR answer = Behaviour().extra(dialog, message, wParam, lParam);
        // Zero from extra means "not handled" and falls through to the default behaviour. A
        // non-zero answer to WM_INITDIALOG therefore leaves the combo box empty.
        if (answer != 0) return answer;
    }
    if (message == WM_INITDIALOG) {
        // Added out of alphabetical order, while the template gives the combo box CBS_SORT, so
        // list positions need not follow this order.
        for (const char* name : {"beta", "Alpha", "gamma"})
            SendDlgItemMessageA(dialog, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == platform::IdOk || LOWORD(wParam) == platform::IdCancel)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

INT_PTR RunProbe(const platform::HeadlessDisplay::Driver& driver, int templateId, HWND owner, LPARAM param) {
    // The driver has to be in place first, because DialogBoxParamA does not return until the
    // dialog has ended.
    platform::HeadlessDisplay::Default().SetDriver(driver);
    return DialogBoxParamA(ProbeInstance(), MAKEINTRESOURCEA(templateId), owner, RecordingDialogProc, param);
}

void DialogTest::SetUp() {
    // Registered once per process, as a second registration of the same class name would fail.
    static bool paneRegistered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = TestPaneProc;
        wc.lpszClassName = "TestPane";
        return RegisterClassA(&wc) != FALSE;
    }();
    ASSERT_TRUE(paneRegistered);
    ASSERT_NE(ProbeInstance(), nullptr);
    platform::SetDisplay(nullptr);
    platform::HeadlessDisplay::Default().Reset();
    Record().clear();
    Behaviour() = {};
    PanePaints() = 0;
    // Taken after the reset, so TearDown compares against the windows alive just before the test
    // body.
    baseline_ = platform::LiveWindowCount();
}

void DialogTest::TearDown() {
    platform::HeadlessDisplay::Default().Reset();
    // Drops extra, which may hold references to locals of the test that has just finished.
    Behaviour() = {};
    EXPECT_EQ(platform::LiveWindowCount(), baseline_) << "windows left behind";
}

}  // namespace dialogs_test
