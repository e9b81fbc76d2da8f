// SPDX-License-Identifier: MIT
// The Windows DLL as a host meets it: its export table, its entry point, its resources read by
// the system's own loader, the descriptor, the settings block and whole renders.
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "loaded_module.h"
#include "resources/resource.h"
#include "studio/host/bitmap.h"
#include "studio/host/host.h"
#include "tests/support/module_strings.h"

namespace windows_test {
namespace {

// Loads the built DLL and checks it from outside: its headers and export names, descriptor
// answers, strings, dialogs and banner, settings bytes and rendered pixels. The module is loaded
// anew for each test, which stops at once if an export is missing. The render tests add a filter,
// a scene with one camera and a hidden window that counts progress messages. They change the raw
// settings block at byte offsets, then load it, set a source bitmap and render, in that order.
class WindowsModuleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(module.Complete()) << "cannot load " << ModulePath(); }
    LoadedModule module;
};

// A module handle is the address at which the image is mapped, and the DOS header there holds the
// offset of the NT headers: with base 0x10000000 and e_lfanew 0x80 they lie at 0x10000080.
const IMAGE_NT_HEADERS* NtHeaders(HMODULE module) {
    auto base = reinterpret_cast<const unsigned char*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
}

TEST_F(WindowsModuleTest, ExportsExactlyTheFourUndecoratedNamesAndEntersThroughDllMain) {
    auto base = reinterpret_cast<const unsigned char*>(module.instance);
    const IMAGE_NT_HEADERS* nt = NtHeaders(module.instance);
    ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
    EXPECT_TRUE(nt->FileHeader.Characteristics & IMAGE_FILE_DLL);
    EXPECT_NE(nt->OptionalHeader.AddressOfEntryPoint, 0u);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(dir.VirtualAddress, 0u);
    // Addresses in the headers are offsets from the image base. As the loader has already mapped
    // the sections, adding the base is enough, both here and for each entry of the name table.
    auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    auto names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::set<std::string> found;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) found.insert(reinterpret_cast<const char*>(base + names[i]));
    // The whole set is compared, so an additional export fails as surely as a missing one, and so
    // does a decorated form such as _LibVersion@0.
    const std::set<std::string> expected = {"LibDescription", "LibNumberClasses", "LibClassDesc", "LibVersion"};
    EXPECT_EQ(found, expected);
    EXPECT_EQ(GetProcAddress(module.instance, "DllMain"), nullptr) << "the entry routine is not an export";
    // The entry routine ran at load: the strings need the instance it kept.
    EXPECT_STREQ(module.describe(), "Stars image filter");
}

TEST_F(WindowsModuleTest, ExportsAndDescriptorAnswerTheirFixedValues) {
    EXPECT_EQ(module.numberClasses(), 1);
    EXPECT_EQ(module.version(), 0x07D00500u);
    // Asked twice, since a host may do so and must get the same answer.
    EXPECT_EQ(module.version(), 0x07D00500u);
    ClassDesc* d = module.classDesc(0);
    ASSERT_NE(d, nullptr);
    // The descriptor is one lasting object, not a new one for each call.
    EXPECT_EQ(module.classDesc(0), d);
    // With one class, 0 is the only valid index; the numbers on both sides of it answer null.
    EXPECT_EQ(module.classDesc(1), nullptr);
    EXPECT_EQ(module.classDesc(-1), nullptr);
    EXPECT_EQ(d->IsPublic(), 1);
    EXPECT_EQ(d->BeginCreate(nullptr), 0);
    EXPECT_EQ(d->EndCreate(nullptr), 0);
    EXPECT_STREQ(d->ClassName(), "Stars with real Motion Blur");
    EXPECT_EQ(d->SuperClassID(), 0xE00u);
    const Class_ID id = d->ClassID();
    EXPECT_EQ(id.a, 0x083F1A8Du);
    EXPECT_EQ(id.b, 0x74AF6094u);
    EXPECT_STREQ(d->Category(), "Image Filter");
    EXPECT_EQ(d->OkToCreate(nullptr), 1);
    EXPECT_EQ(d->HasClassParams(), 0);
    EXPECT_EQ(d->NumActionTables(), 0);
    EXPECT_EQ(d->GetActionTable(0), nullptr);
    EXPECT_EQ(d->GetParamBlockDesc(0), nullptr);
}

// The string table as windres compiled it, read by the system's LoadStringA.
TEST_F(WindowsModuleTest, StringTableHoldsElevenTexts) {
    for (const tervane_test::ModuleString& row : tervane_test::ModuleStrings) {
        SCOPED_TRACE(row.id);
        // The filler proves that the text compared below was written by the call and was not there
        // before.
        char text[256] = "untouched";
        const int n = LoadStringA(module.instance, row.id, text, sizeof text);
        // A null text marks an id that has no string in the table; LoadStringA answers 0 for it.
        if (row.text == nullptr) {
            EXPECT_EQ(n, 0);
        } else {
            EXPECT_EQ(n, static_cast<int>(std::strlen(row.text)));
            EXPECT_STREQ(text, row.text);
        }
    }
    // A short buffer is cut and terminated.
    char cut[6] = {};
    // Six bytes hold five characters and the terminator. The answer is the number of characters
    // copied, without the terminator.
    EXPECT_EQ(LoadStringA(module.instance, IDS_CLASS_NAME, cut, sizeof cut), 5);
    EXPECT_STREQ(cut, "Stars");
}

// The two dialog templates and the banner bitmap are resources of the DLL.
TEST_F(WindowsModuleTest, DialogTemplatesAndBannerAreResources) {
    const struct {
        int id;
        LPCSTR type;
        WORD width, height;  // dialog units
        WORD controls;
    } rows[] = {{IDD_ABOUT, RT_DIALOG, 220, 197, 10}, {IDD_SETUP, RT_DIALOG, 442, 254, 63}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        HRSRC found = FindResourceA(module.instance, MAKEINTRESOURCEA(row.id), row.type);
        ASSERT_NE(found, nullptr);
        // Points into the mapped DLL, so there is nothing to free and it is valid only while the
        // module stays loaded. The cast expects the classic template layout; an extended one
        // orders its fields differently and would fail the size checks.
        auto dialog = static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(module.instance, found)));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->cx, row.width);
        EXPECT_EQ(dialog->cy, row.height);
        // The count is part of the template, so adding a control to the dialog or removing one
        // means changing the row above.
        EXPECT_EQ(dialog->cdit, row.controls);
        EXPECT_TRUE(dialog->style & DS_MODALFRAME);
        EXPECT_TRUE(dialog->style & WS_CAPTION);
    }
    HRSRC banner = FindResourceA(module.instance, MAKEINTRESOURCEA(IDB_BANNER), RT_BITMAP);
    ASSERT_NE(banner, nullptr);
    // A bitmap resource starts directly with its info header; the file header of a .bmp on disk is
    // not stored.
    auto header = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(module.instance, banner)));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->biSize, 40u);
    EXPECT_EQ(header->biWidth, 320);
    EXPECT_EQ(header->biHeight, 69);
    EXPECT_EQ(header->biBitCount, 24);
    // Besides having the right header, the picture must also load through the system. This bitmap
    // belongs to the caller, hence the DeleteObject at the end.
    HBITMAP loaded = LoadBitmapA(module.instance, MAKEINTRESOURCEA(IDB_BANNER));
    ASSERT_NE(loaded, nullptr);
    BITMAP info{};
    ASSERT_NE(GetObjectA(loaded, sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 320);
    EXPECT_EQ(info.bmHeight, 69);
    DeleteObject(loaded);
}

TEST_F(WindowsModuleTest, CreatedFiltersAreIndependentWithTheirDefaults) {
    std::unique_ptr<ImageFilter> a(module.Create()), b(module.Create());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_STREQ(a->ShortDescription(), "Lumenfall Blur");
    EXPECT_EQ(a->Version(), 200u);
    EXPECT_EQ(a->Capability(), 6u);
    // Stops the test before SaveSettings can write a block of another size into the fixed buffers
    // below.
    ASSERT_EQ(a->SettingsSize(), 596u);
    unsigned char blockA[596], blockB[596];
    ASSERT_EQ(a->SaveSettings(blockA), 1);
    int32_t version = 0, seed = 0;
    // Fields are copied in and out by byte offset, which needs neither the settings type nor any
    // alignment: the version is at 0, the seed at 292 and a file name at 300.
    std::memcpy(&version, blockA, 4);
    std::memcpy(&seed, blockA + 292, 4);
    EXPECT_EQ(version, 200);
    EXPECT_EQ(seed, 12345);
    EXPECT_STREQ(reinterpret_cast<const char*>(blockA + 300), "earth.stb");
    const int32_t changed = 777;
    std::memcpy(blockA + 292, &changed, 4);
    ASSERT_EQ(a->LoadSettings(blockA), 1);
    unsigned char back[596];
    ASSERT_EQ(a->SaveSettings(back), 1);
    EXPECT_EQ(std::memcmp(back, blockA, sizeof back), 0) << "load and save give back the block";
    // Saved only after the other filter took seed 777, so state shared between the two would show
    // up here.
    ASSERT_EQ(b->SaveSettings(blockB), 1);
    std::memcpy(&seed, blockB + 292, 4);
    EXPECT_EQ(seed, 12345) << "changing one filter changed the other";
}

// The render window: counts the sub-frame stage's progress messages.
struct RenderWindow {
    RenderWindow() {
        // A window class name can be registered only once in the process, while each render test
        // makes its own window. The static runs the registration for the first and keeps its
        // result for the rest.
        static const bool registered = [] {
            WNDCLASSA c{};
            c.lpfnWndProc = Procedure;
            c.hInstance = GetModuleHandleA(nullptr);
            c.lpszClassName = "TervaneTestRender";
            return RegisterClassA(&c) != 0;
        }();
        EXPECT_TRUE(registered);
        window = CreateWindowExA(0, "TervaneTestRender", "render", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        EXPECT_NE(window, nullptr) << GetLastError();
        // Messages sent during creation arrive before this, so Procedure finds no object yet and
        // leaves them to the default handling.
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~RenderWindow() { DestroyWindow(window); }
    // Counts the two render messages and answers 0 to both. The tests run no message loop, so only
    // messages that are sent, not posted, are counted.
    static LRESULT CALLBACK Procedure(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
        auto self = reinterpret_cast<RenderWindow*>(GetWindowLongPtrA(w, GWLP_USERDATA));
        if (self && message == RenderProgressMessage) {
            ++self->progress;
            return 0;
        }
        if (self && message == RenderAbortMessage) {
            ++self->abortQueries;
            return 0;
        }
        return DefWindowProcA(w, message, wParam, lParam);
    }
    HWND window = nullptr;
    int progress = 0;
    int abortQueries = 0;
};

class WindowsRenderTest : public WindowsModuleTest {
protected:
    void SetUp() override {
        WindowsModuleTest::SetUp();
        filter.reset(module.Create());
        ASSERT_NE(filter, nullptr);
        // The host is shared by the tests, so each one starts by resetting it and adding the one
        // camera it needs.
        studio::TheHost().Reset();
        studio::TheHost().Root().AddChild("Orbit").MakeCamera(1.0f);
        ASSERT_EQ(filter->SaveSettings(block), 1);
        // The camera's name is stored as text from offset 4 and must match the node just added, or
        // the render fails as in the last test.
        std::strcpy(reinterpret_cast<char*>(block + 4), "Orbit");
    }
    void Set(int offset, int32_t value) { std::memcpy(block + offset, &value, 4); }

    // One frame of 96 x 64 at tick 800; answers the lit pixels.
    int Render(int fields, int expectResult) {
        // Loaded on every call, so changes made with Set or directly in the block take effect with
        // the next render.
        EXPECT_EQ(filter->LoadSettings(block), 1);
        studio::BitmapPtr frame(studio::NewBitmap(96, 64));
        auto* map = studio::MemoryBitmap::From(frame.get());
        RenderInfo info;
        info.fieldRendering = fields;
        info.renderTime0 = 800;
        info.renderTime1 = 880;
        map->AttachRenderInfo(info);
        filter->SetSource(frame.get());
        EXPECT_EQ(filter->Render(window.window), expectResult);
        int lit = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 96; ++x) lit += map->At(x, y).r != 0;
        return lit;
    }

    // Destroyed before the base class's module, so the DLL is still loaded when the filter goes.
    std::unique_ptr<ImageFilter> filter;
    // Holds nothing meaningful until SetUp has the filter save its defaults into it.
    unsigned char block[596];
    RenderWindow window;
};

TEST_F(WindowsRenderTest, FramesFieldsAndSubFramesDrawStars) {
    const struct {
        const char* what;
        int fields;
        int32_t subframeOn;
        int progress;
    } rows[] = {{"frame", 0, 0, 0}, {"two fields", 1, 0, 0}, {"six sub-frames", 0, 1, 6}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Offset 580 switches sub-frames on and 588 holds their number. The number is 6 in all
        // three rows, so the first two also show that it has no effect while the switch is off.
        Set(580, row.subframeOn);
        Set(588, 6);
        // The window serves all the rows, so without this the count of one would carry over into
        // the next.
        window.progress = 0;
        EXPECT_GT(Render(row.fields, 1), 50);
        EXPECT_EQ(window.progress, row.progress);
    }
    EXPECT_TRUE(studio::TheHost().LogEntries().empty());
}

TEST_F(WindowsRenderTest, SameSettingsRenderTheSamePixels) {
    // Loaded once for both renders, so anything the first leaves behind in the filter and the
    // second picks up shows as a difference.
    EXPECT_EQ(filter->LoadSettings(block), 1);
    std::vector<BMM_Color_64> frames[2];
    for (auto& pixels : frames) {
        studio::BitmapPtr frame(studio::NewBitmap(64, 48));
        auto* map = studio::MemoryBitmap::From(frame.get());
        RenderInfo info;
        info.renderTime0 = info.renderTime1 = 320;
        map->AttachRenderInfo(info);
        filter->SetSource(frame.get());
        ASSERT_EQ(filter->Render(window.window), 1);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) pixels.push_back(map->At(x, y));
    }
    // The comparison below takes its length from the first frame, so both must be equally long.
    ASSERT_EQ(frames[0].size(), frames[1].size());
    // Compares bytes, with no tolerance: one channel that differs by 1 in one pixel is enough to
    // fail.
    EXPECT_EQ(std::memcmp(frames[0].data(), frames[1].data(), frames[0].size() * sizeof(BMM_Color_64)), 0);
}

TEST_F(WindowsRenderTest, ReportsReachTheSharedHostsLog) {
    // A name that no node in the scene has, while the rest of the block stays valid.
    std::strcpy(reinterpret_cast<char*>(block + 4), "Elsewhere");
    // The second argument is the result expected of the filter, 0 for a failed render. The value
    // compared is the lit pixel count, so the frame must also have stayed dark.
    EXPECT_EQ(Render(0, 0), 0);
    ASSERT_EQ(studio::TheHost().LogEntries().size(), 1u);
    EXPECT_EQ(studio::TheHost().LogEntries()[0].title, "Lumenfall Error");
    EXPECT_EQ(studio::TheHost().LogEntries()[0].text, "Camera not found");
}

}  // namespace
}  // namespace windows_test
