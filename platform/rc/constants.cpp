// SPDX-License-Identifier: MIT
#include "platform/rc/constants.h"

#include <map>

#include "platform/win32.h"

namespace platform::rc {

namespace {

// The # operator takes the argument as spelled, before macro expansion, so the key stays
// "WS_CHILD" even where WS_CHILD is itself a macro, while the second use of the argument expands
// to its value. The cast brings whatever type the header gives the constant to the table's value
// type. A name the header lacks fails to compile here, and then needs a literal entry.
#define TERVANE_RC_NAME(name) \
    { #name, static_cast < int64_t>(name) }

// A function-local static is built on the first call, so a lookup made while other globals are
// being initialized still finds a complete table. The map holds one entry per key, so when a name
// moves from the literal list to the macro list, take the literal out.
const std::map<std::string, int64_t>& Numbers() {
    // Values are 64 bits wide so that styles with the top bit set, such as WS_POPUPWINDOW at
    // 0x80880000, stay positive. Several names may share a value (WS_MINIMIZE and WS_ICONIC), so
    // the table cannot be read backwards. Not every style is a separate bit: SS_ICON 3 combined
    // with SS_BLACKRECT 4 gives 7, which is SS_BLACKFRAME. DS_SHELLFONT at 0x48 does combine
    // flags, with DS_FIXEDSYS as its 0x8.
    static const std::map<std::string, int64_t> numbers = {
        // The values the module itself uses come from win32.h, so the two cannot disagree.
        TERVANE_RC_NAME(WS_OVERLAPPED),
        TERVANE_RC_NAME(WS_POPUP),
        TERVANE_RC_NAME(WS_CHILD),
        TERVANE_RC_NAME(WS_VISIBLE),
        TERVANE_RC_NAME(WS_DISABLED),
        TERVANE_RC_NAME(WS_CAPTION),
        TERVANE_RC_NAME(WS_BORDER),
        TERVANE_RC_NAME(WS_VSCROLL),
        TERVANE_RC_NAME(WS_HSCROLL),
        TERVANE_RC_NAME(WS_SYSMENU),
        TERVANE_RC_NAME(WS_GROUP),
        TERVANE_RC_NAME(WS_TABSTOP),
        TERVANE_RC_NAME(WS_EX_CLIENTEDGE),
        TERVANE_RC_NAME(DS_SETFONT),
        TERVANE_RC_NAME(DS_MODALFRAME),
        TERVANE_RC_NAME(DS_CENTER),
        TERVANE_RC_NAME(BS_PUSHBUTTON),
        TERVANE_RC_NAME(BS_DEFPUSHBUTTON),
        TERVANE_RC_NAME(BS_CHECKBOX),
        TERVANE_RC_NAME(BS_AUTOCHECKBOX),
        TERVANE_RC_NAME(BS_RADIOBUTTON),
        TERVANE_RC_NAME(BS_GROUPBOX),
        TERVANE_RC_NAME(BS_AUTORADIOBUTTON),
        TERVANE_RC_NAME(BS_TYPEMASK),
        TERVANE_RC_NAME(BS_PUSHLIKE),
        TERVANE_RC_NAME(SS_LEFT),
        TERVANE_RC_NAME(SS_CENTER),
        TERVANE_RC_NAME(SS_RIGHT),
        TERVANE_RC_NAME(SS_BITMAP),
        TERVANE_RC_NAME(SS_TYPEMASK),
        TERVANE_RC_NAME(SS_SUNKEN),
        TERVANE_RC_NAME(ES_LEFT),
        TERVANE_RC_NAME(ES_AUTOHSCROLL),
        TERVANE_RC_NAME(CBS_DROPDOWNLIST),
        TERVANE_RC_NAME(CBS_SORT),
        TERVANE_RC_NAME(TBS_HORZ),
        TERVANE_RC_NAME(TBS_BOTH),
        TERVANE_RC_NAME(TBS_NOTICKS),

        // Window styles.
        {"WS_MINIMIZE", 0x20000000},
        {"WS_ICONIC", 0x20000000},
        {"WS_CLIPSIBLINGS", 0x04000000},
        {"WS_CLIPCHILDREN", 0x02000000},
        {"WS_MAXIMIZE", 0x01000000},
        {"WS_DLGFRAME", 0x00400000},
        {"WS_THICKFRAME", 0x00040000},
        {"WS_SIZEBOX", 0x00040000},
        {"WS_MINIMIZEBOX", 0x00020000},
        {"WS_MAXIMIZEBOX", 0x00010000},
        {"WS_TILED", 0},
        {"WS_CHILDWINDOW", 0x40000000},
        {"WS_OVERLAPPEDWINDOW", 0x00CF0000},
        {"WS_TILEDWINDOW", 0x00CF0000},
        {"WS_POPUPWINDOW", 0x80880000},
        {"WS_EX_DLGMODALFRAME", 0x1},
        {"WS_EX_NOPARENTNOTIFY", 0x4},
        {"WS_EX_TOPMOST", 0x8},
        {"WS_EX_ACCEPTFILES", 0x10},
        {"WS_EX_TRANSPARENT", 0x20},
        {"WS_EX_TOOLWINDOW", 0x80},
        {"WS_EX_WINDOWEDGE", 0x100},
        {"WS_EX_CONTEXTHELP", 0x400},
        {"WS_EX_RIGHT", 0x1000},
        {"WS_EX_LEFT", 0},
        {"WS_EX_STATICEDGE", 0x20000},
        {"WS_EX_APPWINDOW", 0x40000},
        {"WS_EX_CONTROLPARENT", 0x10000},
        // Dialog styles.
        {"DS_ABSALIGN", 0x1},
        {"DS_SYSMODAL", 0x2},
        {"DS_3DLOOK", 0x4},
        {"DS_FIXEDSYS", 0x8},
        {"DS_NOFAILCREATE", 0x10},
        {"DS_LOCALEDIT", 0x20},
        {"DS_NOIDLEMSG", 0x100},
        {"DS_SETFOREGROUND", 0x200},
        {"DS_CONTROL", 0x400},
        {"DS_CENTERMOUSE", 0x1000},
        {"DS_CONTEXTHELP", 0x2000},
        {"DS_SHELLFONT", 0x48},
        // Buttons.
        {"BS_3STATE", 0x5},
        {"BS_AUTO3STATE", 0x6},
        {"BS_USERBUTTON", 0x8},
        {"BS_OWNERDRAW", 0xB},
        {"BS_LEFTTEXT", 0x20},
        {"BS_RIGHTBUTTON", 0x20},
        {"BS_TEXT", 0},
        {"BS_ICON", 0x40},
        {"BS_BITMAP", 0x80},
        {"BS_LEFT", 0x100},
        {"BS_RIGHT", 0x200},
        {"BS_CENTER", 0x300},
        {"BS_TOP", 0x400},
        {"BS_BOTTOM", 0x800},
        {"BS_VCENTER", 0xC00},
        {"BS_MULTILINE", 0x2000},
        {"BS_NOTIFY", 0x4000},
        {"BS_FLAT", 0x8000},
        // Statics.
        {"SS_ICON", 0x3},
        {"SS_BLACKRECT", 0x4},
        {"SS_GRAYRECT", 0x5},
        {"SS_WHITERECT", 0x6},
        {"SS_BLACKFRAME", 0x7},
        {"SS_GRAYFRAME", 0x8},
        {"SS_WHITEFRAME", 0x9},
        {"SS_SIMPLE", 0xB},
        {"SS_LEFTNOWORDWRAP", 0xC},
        {"SS_OWNERDRAW", 0xD},
        {"SS_ENHMETAFILE", 0xF},
        {"SS_ETCHEDHORZ", 0x10},
        {"SS_ETCHEDVERT", 0x11},
        {"SS_ETCHEDFRAME", 0x12},
        {"SS_NOPREFIX", 0x80},
        {"SS_NOTIFY", 0x100},
        {"SS_CENTERIMAGE", 0x200},
        {"SS_RIGHTJUST", 0x400},
        {"SS_REALSIZEIMAGE", 0x800},
        {"SS_ENDELLIPSIS", 0x4000},
        {"SS_PATHELLIPSIS", 0x8000},
        {"SS_WORDELLIPSIS", 0xC000},
        // Edits.
        {"ES_CENTER", 0x1},
        {"ES_RIGHT", 0x2},
        {"ES_MULTILINE", 0x4},
        {"ES_UPPERCASE", 0x8},
        {"ES_LOWERCASE", 0x10},
        {"ES_PASSWORD", 0x20},
        {"ES_AUTOVSCROLL", 0x40},
        {"ES_NOHIDESEL", 0x100},
        {"ES_OEMCONVERT", 0x400},
        {"ES_READONLY", 0x800},
        {"ES_WANTRETURN", 0x1000},
        {"ES_NUMBER", 0x2000},
        // Combo boxes.
        {"CBS_SIMPLE", 0x1},
        {"CBS_DROPDOWN", 0x2},
        {"CBS_OWNERDRAWFIXED", 0x10},
        {"CBS_OWNERDRAWVARIABLE", 0x20},
        {"CBS_AUTOHSCROLL", 0x40},
        {"CBS_OEMCONVERT", 0x80},
        {"CBS_HASSTRINGS", 0x200},
        {"CBS_NOINTEGRALHEIGHT", 0x400},
        {"CBS_DISABLENOSCROLL", 0x800},
        {"CBS_UPPERCASE", 0x2000},
        {"CBS_LOWERCASE", 0x4000},
        // Trackbars.
        {"TBS_AUTOTICKS", 0x1},
        {"TBS_VERT", 0x2},
        {"TBS_TOP", 0x4},
        {"TBS_BOTTOM", 0},
        {"TBS_LEFT", 0x4},
        {"TBS_RIGHT", 0},
        {"TBS_ENABLESELRANGE", 0x20},
        {"TBS_FIXEDLENGTH", 0x40},
        {"TBS_NOTHUMB", 0x80},
        {"TBS_TOOLTIPS", 0x100},
        // Command ids and font values.
        {"IDOK", 1},
        {"IDCANCEL", 2},
        {"IDABORT", 3},
        {"IDRETRY", 4},
        {"IDIGNORE", 5},
        {"IDYES", 6},
        {"IDNO", 7},
        {"IDCLOSE", 8},
        {"IDHELP", 9},
        {"FW_DONTCARE", 0},
        {"FW_THIN", 100},
        {"FW_LIGHT", 300},
        {"FW_NORMAL", 400},
        {"FW_MEDIUM", 500},
        {"FW_SEMIBOLD", 600},
        {"FW_BOLD", 700},
        {"FW_HEAVY", 900},
        {"ANSI_CHARSET", 0},
        {"DEFAULT_CHARSET", 1},
        {"SYMBOL_CHARSET", 2},
    };
    return numbers;
}

#undef TERVANE_RC_NAME

// Kept apart from Numbers because these names stand for window class names, which are text and
// cannot be combined like styles.
const std::map<std::string, std::string>& Strings() {
    // The keys are written out by hand, since TERVANE_RC_NAME casts to an integer. Both spellings
    // give the same narrow string.
    static const std::map<std::string, std::string> strings = {
        {"TRACKBAR_CLASSA", TRACKBAR_CLASSA},
        {"TRACKBAR_CLASS", TRACKBAR_CLASSA},
    };
    return strings;
}

}  // namespace

// Test the optional itself, not the number in it: WS_TILED, BS_TEXT and FW_DONTCARE are known
// names whose value is 0. Matching is exact and case-sensitive, so "IDOK" gives 1 and "idok" gives
// nothing.
std::optional<int64_t> NumericConstant(const std::string& name) {
    auto it = Numbers().find(name);
    if (it == Numbers().end()) return std::nullopt;
    return it->second;
}

// Returns a copy of the text. A numeric name such as "IDOK" gives nothing here, so a caller that
// accepts both kinds has to ask both functions.
std::optional<std::string> StringConstant(const std::string& name) {
    auto it = Strings().find(name);
    if (it == Strings().end()) return std::nullopt;
    return it->second;
}

}  // namespace platform::rc
