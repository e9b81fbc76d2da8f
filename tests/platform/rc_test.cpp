// SPDX-License-Identifier: MIT
// The resource compiler, checked by what the platform reads back from its tables.
//
// Sections:
//   Compiling in the test                 a script compiled into a table and an instance over it
//   String tables and includes            texts, escapes, headers and conditionals
//   Dialogs                               every control form, IDC_STATIC, style rules, DIALOGEX
//   Bitmaps, errors, the module's script  BITMAP, located errors, tervane.rc itself
//   The compiler program                  the table it writes and how it fails
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "platform/loader.h"
#include "platform/rc/compiler.h"
#include "platform/resources.h"
#include "resources/resource.h"
#include "tests/platform/scratch.h"

namespace {

// ---------------------------------------------------------------------------------------
// Compiling in the test

using platform::DialogControl;
using platform::DialogTemplate;
using platform_test::ScratchDir;

// The styles a control gets without asking for them. An expected style leaves out WS_VISIBLE only
// where the script says NOT WS_VISIBLE, as control 1200 does.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// A compiled script and an instance whose resources are its table.
struct Compiled {
    platform::rc::CompileResult result;
    HINSTANCE instance = nullptr;
    // The instance was made from a pointer into result.table. A destructor body runs before the
    // members are destroyed, so FreeLibrary is called while those bytes still exist.
    ~Compiled() {
        if (instance) FreeLibrary(instance);
    }
};

// Compiles the text and, if that worked, opens an instance over the table. The result travels by
// unique_ptr because a copied Compiled would free the same instance a second time in its own
// destructor.
std::unique_ptr<Compiled> Compile(const ScratchDir& dir, const std::string& script) {
    auto compiled = std::make_unique<Compiled>();
    // The script is written under this one name, which is why the expected messages start with
    // "fixture.rc:". Files it includes or names must be written to the same folder before this
    // call.
    compiled->result = platform::rc::CompileScript(dir.Write("fixture.rc", script));
    // After a failed compile the instance stays null, so a test must check result.ok before it
    // reads any resource.
    if (compiled->result.ok) compiled->instance = platform::InstanceForResources(compiled->result.table.data());
    return compiled;
}

// Builds the string from the returned length, so a length of 0 gives "". An absent id therefore
// looks the same as an empty text, and the tests use "" to mean not found.
std::string LoadString(HINSTANCE instance, UINT id) {
    char buffer[256];
    int length = LoadStringA(instance, id, buffer, sizeof buffer);
    return std::string(buffer, length);
}

// ---------------------------------------------------------------------------------------
// String tables and includes

TEST(ResourceCompiler, StringTableTextsAndEscapes) {
    ScratchDir dir;
    // The raw literal passes backslashes and doubled quotes to the compiler untouched. Both
    // spellings of a quote, \" and "", must give the same text. In id 23 the backslash of \101
    // ends the hex escape \x41; hex 41 and octal 101 are both 65, so the text is "AA".
    auto compiled = Compile(dir, R"(// strings of every spelling
#include <windows.h>
#define IDS_DEFINED 17
STRINGTABLE DISCARDABLE
BEGIN
    1   "plain text"
    2   "say \"hi\""
    3   "say ""hi"""
    4   "two\nlines"
    5   "a\tb"
    6   "back\\slash"
    0x10 "hex id"
    IDS_DEFINED "via macro"
    20, "with comma // not a comment"
    21  /* a note
           over two lines */ "after a comment"
    22  L"wide prefix"
    23  "\x41\101"
END
STRINGTABLE { 30 "second table, braces" }
)");
    ASSERT_TRUE(compiled->result.ok) << compiled->result.error;
    // Ids are listed by value, not by spelling: 0x10 becomes 16 and IDS_DEFINED becomes 17. The //
    // inside the text of id 20 must survive, while the comment after id 21 must vanish although it
    // spans two lines.
    const std::map<UINT, std::string> expected = {
        {1, "plain text"},
        {2, "say \"hi\""},
        {3, "say \"hi\""},
        {4, "two\nlines"},
        {5, "a\tb"},
        {6, "back\\slash"},
        {16, "hex id"},
        {17, "via macro"},
        {20, "with comma // not a comment"},
        {21, "after a comment"},
        {22, "wide prefix"},
        {23, "AA"},
        {30, "second table, braces"},
    };
    for (const auto& [id, text] : expected) EXPECT_EQ(LoadString(compiled->instance, id), text) << "id " << id;
    // These ids border on used ones: 0 comes before the first, 7 follows 6, 15 precedes 16, 18
    // follows 17 and 31 follows 30. A lookup that is off by one would return a neighbour's text.
    for (UINT absent : {0u, 7u, 15u, 18u, 31u}) EXPECT_EQ(LoadString(compiled->instance, absent), "") << absent;
}

TEST(ResourceCompiler, LocalIncludeWithGuardsAndConditionals) {
    ScratchDir dir;
    // The script includes this header twice. On the second pass IDS_H is defined, so the whole
    // body must be skipped with the inner #ifdef, #else and #endif counted as nested. Taking the
    // inner #else for the outer one would define IDS_RC as 99.
    dir.Write("inc/ids.h", R"(#ifndef IDS_H
#define IDS_H
#define IDS_GREETING 40
#ifdef RC_INVOKED
#define IDS_RC 41
#else
#define IDS_RC 99
#endif
#endif
)");
    auto compiled = Compile(dir, R"(#include "inc/ids.h"
#include "inc/ids.h"
#include <commctrl.h>
#pragma code_page(1252)
STRINGTABLE
BEGIN
    IDS_GREETING "hello"
    IDS_RC "compiled as a resource script"
END
)");
    ASSERT_TRUE(compiled->result.ok) << compiled->result.error;
    EXPECT_EQ(LoadString(compiled->instance, 40), "hello");
    EXPECT_EQ(LoadString(compiled->instance, 41), "compiled as a resource script");
    // Id 99 would exist only if the #else branch had been taken, so its absence shows that
    // RC_INVOKED is defined during the compile.
    EXPECT_EQ(LoadString(compiled->instance, 99), "");
}

// ---------------------------------------------------------------------------------------
// Dialogs

struct ExpectedControl {
    const char* className;
    int id;
    const char* text;
    int textId;  // non-zero: the text is this resource id
    // The complete style: what the control keyword adds by itself, plus what the script asks for,
    // minus what it removes with NOT.
    DWORD style;
    DWORD exStyle;
    int x, y, cx, cy;
};

TEST(ResourceCompiler, DialogWithEveryControlForm) {
    ScratchDir dir;
    // The script mixes the ways to write a control. Keywords such as LTEXT imply a class and
    // default styles, while CONTROL names its class as a quoted string, a macro or a bare word.
    // EDIT_STYLE expands to several styles joined by |, and IDC_LOG needs arithmetic: 1010 + 1 =
    // 1011.
    auto compiled = Compile(dir, R"(#include <windows.h>
#include <commctrl.h>
#include <winres.h>
#define IDC_LINEAR 1010
#define IDC_LOG (IDC_LINEAR + 1)
#define EDIT_STYLE ES_AUTOHSCROLL | WS_GROUP

102 DIALOG DISCARDABLE 0, 0, 442, 254
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Stars Control"
FONT 8, "MS Sans Serif"
BEGIN
    LTEXT           "Left", -1, 1, 2, 3, 4
    RTEXT           "Right:", IDC_STATIC, 234, 34, 48, 8
    CTEXT           "Centre", 1043, 60, 207, 96, 8, NOT WS_GROUP
    PUSHBUTTON      "Cancel", IDCANCEL, 387, 234, 51, 15
    DEFPUSHBUTTON   "OK", IDOK, 333, 234, 51, 15
    GROUPBOX        "General", -1, 222, 21, 216, 57
    EDITTEXT        1008, 285, 178, 146, 14, EDIT_STYLE
    COMBOBOX        1015, 282, 3, 156, 58, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL
    AUTOCHECKBOX    "Use", 1009, 233, 94, 31, 10
    CHECKBOX        "Plain", 1100, 1, 1, 10, 10, NOT WS_TABSTOP | WS_DISABLED
    AUTORADIOBUTTON "Linear", IDC_LINEAR, 333, 45, 35, 10, WS_GROUP
    RADIOBUTTON     "Log", IDC_LOG, 372, 45, 52, 10, 0x0
    CONTROL         103, -1, "Static", SS_BITMAP | SS_SUNKEN, 3, 3, 215, 44
    CONTROL         "Slider1", 1022, TRACKBAR_CLASS, TBS_BOTH | TBS_NOTICKS | WS_TABSTOP, 3, 216, 216, 12
    CONTROL         "", 1030, "CustEdit", WS_TABSTOP, 287, 34, 28, 10, WS_EX_CLIENTEDGE
    CONTROL         "Real Time", 1024, "button", BS_AUTOCHECKBOX | BS_PUSHLIKE | WS_TABSTOP, 3, 234, 51, 15
    CONTROL         "x", 1200, BUTTON, BS_GROUPBOX | NOT WS_VISIBLE, 0x10, 0X20, -1, 1
END
)");
    ASSERT_TRUE(compiled->result.ok) << compiled->result.error;
    DialogTemplate dialog;
    ASSERT_TRUE(platform::LoadDialogTemplate(compiled->instance, 102, dialog));
    EXPECT_FALSE(dialog.extended);
    EXPECT_EQ(dialog.caption, "Stars Control");
    // The script's STYLE does not mention DS_SETFONT; the FONT statement adds it.
    EXPECT_EQ(dialog.style, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT);
    EXPECT_EQ(dialog.exStyle, 0u);
    EXPECT_EQ(dialog.x, 0);
    EXPECT_EQ(dialog.y, 0);
    EXPECT_EQ(dialog.cx, 442);
    EXPECT_EQ(dialog.cy, 254);
    EXPECT_EQ(dialog.fontName, "MS Sans Serif");
    EXPECT_EQ(dialog.pointSize, 8);

    // Rows follow script order, since controls are compared by position. CTEXT would carry
    // WS_GROUP by default, but NOT WS_GROUP removes it, leaving kChild | SS_CENTER. "button" and
    // BUTTON both come back as "Button". The last row checks hex coordinates, 0x10 and 0X20 as 16
    // and 32, and a negative width.
    const ExpectedControl expected[] = {
        {"Static", -1, "Left", 0, kChild | SS_LEFT | WS_GROUP, 0, 1, 2, 3, 4},
        {"Static", -1, "Right:", 0, kChild | SS_RIGHT | WS_GROUP, 0, 234, 34, 48, 8},
        {"Static", 1043, "Centre", 0, kChild | SS_CENTER, 0, 60, 207, 96, 8},
        {"Button", 2, "Cancel", 0, kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 387, 234, 51, 15},
        {"Button", 1, "OK", 0, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 333, 234, 51, 15},
        {"Button", -1, "General", 0, kChild | BS_GROUPBOX, 0, 222, 21, 216, 57},
        {"Edit", 1008, "", 0, kChild | ES_LEFT | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | WS_GROUP, 0, 285, 178, 146,
         14},
        {"ComboBox", 1015, "", 0, kChild | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL, 0, 282, 3, 156, 58},
        {"Button", 1009, "Use", 0, kChild | BS_AUTOCHECKBOX | WS_TABSTOP, 0, 233, 94, 31, 10},
        {"Button", 1100, "Plain", 0, kChild | BS_CHECKBOX | WS_DISABLED, 0, 1, 1, 10, 10},
        {"Button", 1010, "Linear", 0, kChild | BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 0, 333, 45, 35, 10},
        {"Button", 1011, "Log", 0, kChild | BS_RADIOBUTTON | WS_TABSTOP, 0, 372, 45, 52, 10},
        {"Static", -1, "", 103, kChild | SS_BITMAP | SS_SUNKEN, 0, 3, 3, 215, 44},
        {"msctls_trackbar32", 1022, "Slider1", 0, kChild | TBS_BOTH | TBS_NOTICKS | WS_TABSTOP, 0, 3, 216, 216, 12},
        {"CustEdit", 1030, "", 0, kChild | WS_TABSTOP, WS_EX_CLIENTEDGE, 287, 34, 28, 10},
        {"Button", 1024, "Real Time", 0, kChild | BS_AUTOCHECKBOX | BS_PUSHLIKE | WS_TABSTOP, 0, 3, 234, 51, 15},
        {"Button", 1200, "x", 0, WS_CHILD | BS_GROUPBOX, 0, 16, 32, -1, 1},
    };
    // This has to stop the test on a mismatch, because the loop below indexes both lists with the
    // same i.
    ASSERT_EQ(dialog.controls.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const DialogControl& got = dialog.controls[i];
        const ExpectedControl& want = expected[i];
        SCOPED_TRACE("control " + std::to_string(i) + " (" + want.text + ")");
        EXPECT_EQ(got.className, want.className);
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(got.text, want.text);
        // Only the SS_BITMAP control has a number, 103, in place of its text. It must come back as
        // an id with an empty string, not as the text "103".
        EXPECT_EQ(got.textIsId, want.textId != 0);
        EXPECT_EQ(got.textId, want.textId);
        EXPECT_EQ(got.style, want.style) << std::hex << got.style << " vs " << want.style;
        EXPECT_EQ(got.exStyle, want.exStyle);
        EXPECT_EQ((std::array{got.x, got.y, got.cx, got.cy}), (std::array{want.x, want.y, want.cx, want.cy}));
    }
}

// IDC_STATIC is a name of the resource headers only, as with a stock compiler.
TEST(ResourceCompiler, IdcStaticComesWithTheResourceHeaders) {
    const struct {
        const char* include;
        bool known;
    } cases[] = {{"<winres.h>", true},
                 {"<afxres.h>", true},
                 {"<WinRes.H>", true},
                 {"<windows.h>", false},
                 {"<commctrl.h>", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.include);
        ScratchDir dir;
        auto compiled = Compile(dir, std::string("#include ") + c.include +
                                         "\n7 DIALOG 0, 0, 10, 10\nBEGIN\n LTEXT \"a\", IDC_STATIC, 1, 2, 3, 4\nEND\n");
        ASSERT_EQ(compiled->result.ok, c.known) << compiled->result.error;
        if (!c.known) {
            EXPECT_EQ(compiled->result.error, "fixture.rc:4: unknown name 'IDC_STATIC'");
            continue;
        }
        DialogTemplate dialog;
        ASSERT_TRUE(platform::LoadDialogTemplate(compiled->instance, 7, dialog));
        ASSERT_EQ(dialog.controls.size(), 1u);
        EXPECT_EQ(dialog.controls[0].id, -1);
    }
}

TEST(ResourceCompiler, DialogStyleRules) {
    // CAPTION adds WS_CAPTION whether it stands before or after STYLE. NOT works from left to
    // right: it clears a WS_VISIBLE already set, but one that follows it stays. In 0x10000000 |
    // DS_CENTER & 0x800 the & binds tighter, so 0x800 is joined to 0x10000000 and both bits
    // remain; strict left-to-right evaluation would leave 0x800 alone.
    const struct {
        const char* statements;
        DWORD style;
    } cases[] = {
        {"", WS_POPUP | WS_BORDER | WS_SYSMENU},  // no STYLE: a stock compiler's default
        {"STYLE WS_POPUP\nCAPTION \"c\"", WS_POPUP | WS_CAPTION},
        {"CAPTION \"c\"\nSTYLE WS_POPUP", WS_POPUP | WS_CAPTION},
        {"STYLE WS_POPUP\nFONT 8, \"x\"", WS_POPUP | DS_SETFONT},
        {"STYLE WS_POPUP | WS_VISIBLE | NOT WS_VISIBLE", WS_POPUP},
        {"STYLE WS_POPUP | NOT WS_VISIBLE | WS_VISIBLE", WS_POPUP | WS_VISIBLE},
        {"STYLE (0x80000000L | 0x40) + 1 - 1", WS_POPUP | DS_SETFONT},
        {"STYLE 0x10000000 | DS_CENTER & 0x800", WS_VISIBLE | DS_CENTER},
        {"STYLE ~WS_POPUP & (WS_POPUP | WS_CHILD)", WS_CHILD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statements);
        ScratchDir dir;
        // No header is included here, yet the WS_ and DS_ names must resolve: unlike IDC_STATIC,
        // they are known to the compiler without one.
        auto compiled = Compile(dir, std::string("1 DIALOG 0, 0, 10, 10\n") + c.statements + "\nBEGIN\nEND\n");
        ASSERT_TRUE(compiled->result.ok) << compiled->result.error;
        DialogTemplate dialog;
        ASSERT_TRUE(platform::LoadDialogTemplate(compiled->instance, 1, dialog));
        EXPECT_EQ(dialog.style, c.style) << std::hex << dialog.style;
        EXPECT_TRUE(dialog.controls.empty());
    }
}

TEST(ResourceCompiler, ExtendedDialogFontAndStyles) {
    ScratchDir dir;
    // DIALOGEX allows a help id after the size, and controls allow one after the extended style,
    // here 42 and 43. The test only requires that they parse without disturbing the other fields;
    // it does not read them back.
    auto compiled = Compile(dir, R"(#include <windows.h>
5 DIALOGEX 1, 2, 30, 40, 0
STYLE WS_POPUP
EXSTYLE WS_EX_TOOLWINDOW
CAPTION "Ex"
FONT 9, "Tahoma", FW_BOLD, 1, DEFAULT_CHARSET
{
    CONTROL "a", 1, "Static", SS_LEFT, 1, 1, 5, 5, WS_EX_STATICEDGE, 42
    LTEXT "b", 2, 1, 8, 5, 5, SS_NOTIFY, 0, 43
}
)");
    ASSERT_TRUE(compiled->result.ok) << compiled->result.error;
    DialogTemplate dialog;
    ASSERT_TRUE(platform::LoadDialogTemplate(compiled->instance, 5, dialog));
    EXPECT_TRUE(dialog.extended);
    EXPECT_EQ(dialog.style, WS_POPUP | WS_CAPTION | DS_SETFONT);
    EXPECT_EQ(dialog.exStyle, 0x80u);  // WS_EX_TOOLWINDOW
    EXPECT_EQ((std::array{dialog.x, dialog.y, dialog.cx, dialog.cy}), (std::array{1, 2, 30, 40}));
    EXPECT_EQ(dialog.fontName, "Tahoma");
    EXPECT_EQ(dialog.pointSize, 9);
    // FW_BOLD is 700. The 1 after it in the FONT statement is the italic flag, and DEFAULT_CHARSET
    // is 1.
    EXPECT_EQ(dialog.weight, 700);
    EXPECT_TRUE(dialog.italic);
    EXPECT_EQ(dialog.charset, 1);
    ASSERT_EQ(dialog.controls.size(), 2u);
    EXPECT_EQ(dialog.controls[0].exStyle, 0x20000u);  // WS_EX_STATICEDGE
    // CONTROL adds nothing beyond kChild, whereas LTEXT on the next control also brings WS_GROUP,
    // although both make a left-aligned static.
    EXPECT_EQ(dialog.controls[0].style, kChild | SS_LEFT);
    EXPECT_EQ(dialog.controls[1].style, kChild | SS_LEFT | WS_GROUP | 0x100u);  // SS_NOTIFY
}

// ---------------------------------------------------------------------------------------
// Bitmaps, errors, the module's script

TEST(ResourceCompiler, BitmapIsThePackedDibOfTheFile) {
    ScratchDir dir;
    const std::string bmp = platform_test::TinyBmp(3, 2);
    dir.Write("art/tiny.bmp", bmp);
    auto compiled = Compile(dir, "103 BITMAP MOVEABLE PURE \"art/tiny.bmp\"\n");
    ASSERT_TRUE(compiled->result.ok) << compiled->result.error;
    auto dib = platform::LoadBitmapResource(compiled->instance, 103);
    // A packed DIB is the BMP file without its leading BITMAPFILEHEADER, so the resource is
    // shorter by exactly that much. The size must match before the memcmp below, which reads
    // dib.size() bytes from both buffers.
    ASSERT_EQ(dib.size(), bmp.size() - sizeof(BITMAPFILEHEADER));
    EXPECT_EQ(std::memcmp(dib.data(), bmp.data() + sizeof(BITMAPFILEHEADER), dib.size()), 0);
    BITMAPINFOHEADER header;
    // Copied out rather than cast, because the resource bytes need not be aligned for a
    // BITMAPINFOHEADER.
    std::memcpy(&header, dib.data(), sizeof header);
    EXPECT_EQ(header.biWidth, 3);
    EXPECT_EQ(header.biHeight, 2);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_TRUE(platform::LoadBitmapResource(compiled->instance, 104).empty());
}

TEST(ResourceCompiler, ErrorsNameFileAndLine) {
    const struct {
        const char* what;
        std::map<std::string, std::string> files;  // written beside the script
        const char* script;
        const char* message;  // {dir} stands for the scratch folder
    } cases[] = {
        {"unknown control keyword",
         {},
         "1 DIALOG 0,0,1,1\nBEGIN\n  SLIDER \"x\", 1, 0,0,1,1\nEND\n",
         "fixture.rc:3: unknown control class 'SLIDER'"},
        {"unknown unquoted class",
         {},
         "1 DIALOG 0,0,1,1\nBEGIN\n\n  CONTROL \"x\", 1, SLIDER, 0, 0,0,1,1\nEND\n",
         "fixture.rc:4: unknown control class 'SLIDER'"},
        {"unterminated string", {}, "STRINGTABLE\nBEGIN\n 1 \"abc\nEND\n", "fixture.rc:3: unterminated string"},
        {"unknown style name",
         {},
         "1 DIALOG 0,0,1,1\nSTYLE WS_POPUP | WS_NOPE\nBEGIN\nEND\n",
         "fixture.rc:2: unknown name 'WS_NOPE'"},
        {"end of file in a dialog",
         {},
         "1 DIALOG 0,0,1,1\nBEGIN\n LTEXT \"a\", 1, 0,0,1,1\n",
         "fixture.rc:3: unexpected end of file in DIALOG"},
        {"duplicate string id",
         {},
         "STRINGTABLE\nBEGIN\n 1 \"a\"\n 1 \"b\"\nEND\n",
         "fixture.rc:4: duplicate string id 1"},
        {"duplicate dialog id",
         {},
         "1 DIALOG 0,0,1,1 BEGIN END\n\n1 DIALOG 0,0,1,1 BEGIN END\n",
         "fixture.rc:3: duplicate dialog id 1"},
        // As with a stock compiler, IDC_STATIC comes from <winres.h> or <afxres.h>, not <windows.h>.
        {"IDC_STATIC without a resource header",
         {},
         "#include <windows.h>\n1 DIALOG 0,0,1,1\nBEGIN\n LTEXT \"a\", IDC_STATIC, 0,0,1,1\nEND\n",
         "fixture.rc:4: unknown name 'IDC_STATIC'"},
        {"unknown escape", {}, "STRINGTABLE { 1 \"a\\qb\" }", "fixture.rc:1: unknown escape '\\q' in string"},
        {"missing comma",
         {},
         "1 DIALOG 0,0,1,1\nBEGIN\n PUSHBUTTON \"OK\" 1, 0,0,1,1\nEND\n",
         "fixture.rc:3: expected ',' after the text, found number 1"},
        {"string id out of range",
         {},
         "STRINGTABLE { 70000 \"x\" }",
         "fixture.rc:1: string id 70000 out of range 0 to 65535"},
        {"coordinate out of range",
         {},
         "1 DIALOG 40000,0,1,1 BEGIN END",
         "fixture.rc:1: x 40000 out of range -32768 to 32767"},
        {"FONT extras in DIALOG",
         {},
         "1 DIALOG 0,0,1,1\nFONT 8, \"x\", 700\nBEGIN\nEND\n",
         "fixture.rc:2: FONT weight, italic and charset need DIALOGEX"},
        {"unknown dialog statement",
         {},
         "1 DIALOG 0,0,1,1\nMENU 3\nBEGIN\nEND\n",
         "fixture.rc:2: unknown dialog statement 'MENU'"},
        {"missing bitmap",
         {},
         "103 BITMAP \"missing.bmp\"\n",
         "fixture.rc:1: cannot open bitmap 'missing.bmp': No such file or directory"},
        {"not a bitmap",
         {{"junk.bmp", "this is no picture at all, only text"}},
         "\n103 BITMAP \"junk.bmp\"\n",
         "fixture.rc:2: 'junk.bmp' is not a BMP file"},
        {"unsupported resource type", {}, "1 ICON \"x.ico\"", "fixture.rc:1: unsupported resource type 'ICON'"},
        {"named resource",
         {},
         "ABOUT DIALOG 0,0,1,1",
         "fixture.rc:1: resource names must be numbers (or macros of numbers), not 'ABOUT'"},
        {"#if", {}, "#if 1\n#endif\n", "fixture.rc:1: #if is not supported; use #ifdef or #ifndef"},
        {"stray #endif", {}, "\n#endif\n", "fixture.rc:2: #endif without #ifdef"},
        {"missing #endif", {}, "#ifdef X\n", "fixture.rc:1: #ifdef without #endif"},
        {"unknown directive", {}, "#warning hi\n", "fixture.rc:1: unknown directive #warning"},
        {"function-like macro",
         {},
         "#define F(x) x\n",
         "fixture.rc:1: macro 'F' takes arguments; only plain #define NAME value is supported"},
        {"macro naming itself",
         {},
         "#define A A\nSTRINGTABLE { A \"x\" }",
         "fixture.rc:2: macro 'A' expands without end"},
        {"unterminated comment", {}, "\n/* open\n\n", "fixture.rc:2: unterminated comment"},
        {"stray character", {}, "STRINGTABLE { 1 \"a\" ; }", "fixture.rc:1: unexpected character ';'"},
        {"malformed number", {}, "STRINGTABLE { 12ab \"a\" }", "fixture.rc:1: malformed number '12ab'"},
        {"missing include",
         {},
         "#include \"nothere.h\"\n",
         "fixture.rc:1: cannot open '{dir}/nothere.h': No such file or directory"},
        {"error inside an include",
         {{"ids.h", "#define A 1\n#define B @\n"}},
         "#include \"ids.h\"\n",
         "ids.h:2: unexpected character '@'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case keeps files written for one case from being found by
        // another, such as those that expect a missing include or bitmap.
        ScratchDir dir;
        for (const auto& [name, bytes] : c.files) dir.Write(name, bytes);
        auto compiled = Compile(dir, c.script);
        EXPECT_FALSE(compiled->result.ok);
        std::string expected = c.message;
        // The folder's path is known only at run time, so it is filled in here; 5 is the length of
        // "{dir}". Only the first occurrence is replaced, which means a message may contain the
        // mark once.
        if (auto at = expected.find("{dir}"); at != std::string::npos) expected.replace(at, 5, dir.Path().string());
        EXPECT_EQ(compiled->result.error, expected);
    }
}

TEST(ResourceCompiler, ModuleScriptCompiles) {
    // MODULE_RESOURCES_RC is the path of the real script, so this compile reads it in place with
    // no scratch folder.
    auto result = platform::rc::CompileScript(MODULE_RESOURCES_RC);
    ASSERT_TRUE(result.ok) << result.error;
    // No Compiled owns this pair. The result has to stay in scope for as long as the instance made
    // from its table is used, and the instance is released by hand at the end.
    HINSTANCE instance = platform::InstanceForResources(result.table.data());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(LoadString(instance, IDS_CLASS_NAME), "Stars with real Motion Blur");
    EXPECT_EQ(LoadString(instance, IDS_LIB_DESCRIPTION), "Stars image filter");
    // Ids 0 and 12 are not in the script's string table, so they must answer the empty string
    // rather than a neighbour's text.
    EXPECT_EQ(LoadString(instance, 0), "");
    EXPECT_EQ(LoadString(instance, 12), "");
    EXPECT_TRUE(FreeLibrary(instance));
}

// ---------------------------------------------------------------------------------------
// The compiler program

// Runs a command and answers its exit status and everything it printed.
std::pair<int, std::string> RunCommand(const std::string& command) {
    // popen captures standard output only, so 2>&1 brings error messages into the same text. The
    // command goes through the shell unquoted, so callers must pass arguments that contain no
    // spaces or shell characters.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return {-1, "popen failed"};
    std::string output;
    char chunk[256];
    while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
    // The loop above reads until the pipe is empty and closed. Closing earlier could cut the
    // program off in the middle of its output and change the status seen here.
    int status = pclose(pipe);
    // Ending by a signal gives no exit code and is answered as -1, which cannot be mistaken for a
    // real exit status of 0 to 255.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(ResourceCompilerTool, WritesTheTableAsAnExportedArray) {
    ScratchDir dir;
    auto script =
        dir.Write("ok.rc", "STRINGTABLE { 1 \"one\" 2 \"two\" }\n1 DIALOG 0,0,5,5 BEGIN LTEXT \"t\", 3, 0,0,1,1 END\n");
    auto out = dir.Path() / "ok_resources.cpp";
    // Besides the script and -o, this passes --symbol, whose name must appear in the array
    // declaration searched for below.
    auto [status, printed] = RunCommand(std::string(TERVANE_RC_TOOL) + " " + script.string() + " -o " + out.string() +
                                        " --symbol Probe_Table1");
    ASSERT_EQ(status, 0) << printed;
    EXPECT_EQ(printed, "");
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    const std::string declaration =
        "extern \"C\" __attribute__((visibility(\"default\"))) const unsigned char Probe_Table1[] = {\n";
    ASSERT_NE(source.find(declaration), std::string::npos) << source;
    // The generated source must compile on its own, so it may not depend on any header.
    EXPECT_EQ(source.find("#include"), std::string::npos);
    std::vector<unsigned char> bytes;
    // Reads the array back from the text. Starting at the declaration skips any 0x before it, and
    // at + 4 steps over the 0xNN just read. For 0x54, substr takes "54" and stoi in base 16 gives
    // 84. This relies on every byte being written with two hex digits.
    for (size_t at = source.find("0x", source.find(declaration)); at != std::string::npos;
         at = source.find("0x", at + 4))
        bytes.push_back(static_cast<unsigned char>(std::stoi(source.substr(at + 2, 2), nullptr, 16)));
    // Compiling the same script in the test process must give the same bytes, which ties the
    // program's output to the CompileScript results checked by the other tests.
    EXPECT_EQ(bytes, platform::rc::CompileScript(script).table);
    // After a successful run no file named like the output plus .tmp may remain beside it.
    EXPECT_FALSE(std::filesystem::exists(out.string() + ".tmp"));
}

TEST(ResourceCompilerTool, FailsWithExitOneAndLocatedMessage) {
    ScratchDir dir;
    auto bad = dir.Write("bad.rc", "STRINGTABLE\nBEGIN\n  1 \"fine\"\n  2 oops\nEND\n");
    auto out = dir.Path() / "bad_resources.cpp";
    // The first case fails in the script, the others in the command line. Script errors start with
    // the script's name and line, command line errors with the program's name, and both exit with
    // 1.
    const struct {
        std::string arguments;
        std::string printed;  // what it prints first
    } cases[] = {
        {bad.string() + " -o " + out.string(), "bad.rc:4: expected the text of a string, found 'oops'\n"},
        {bad.string(), "tervane-rc: an input script and -o OUT.cpp are required\n"},
        {bad.string() + " -o " + out.string() + " --symbol 9lives", "tervane-rc: '9lives' is not a C identifier\n"},
        {bad.string() + " -o " + out.string() + " --verbose", "tervane-rc: unknown option --verbose\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        auto [status, printed] = RunCommand(std::string(TERVANE_RC_TOOL) + " " + c.arguments);
        EXPECT_EQ(status, 1);
        // Only the beginning is compared, so the program may print more after the message.
        EXPECT_EQ(printed.substr(0, c.printed.size()), c.printed);
        // All cases share this path, so a file left by one case would also fail the ones after it.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

}  // namespace
