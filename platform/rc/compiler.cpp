// SPDX-License-Identifier: MIT
// Parser of resource scripts: STRINGTABLE, DIALOG/DIALOGEX and BITMAP, read the way a stock
// Windows resource compiler reads them, so the same file builds there too.
//
// Sections:
//   Forms and words           default styles, the short control statements, class names, memory flags
//   The parser                the script's statements in turn
//   Tokens                    words, punctuation, commas and strings
//   Expressions and styles    numbers, names and operators; styles; what is skipped
//   Blocks and string tables  BEGIN/END, STRINGTABLE, a resource by its type
//   Dialogs                   DIALOG and DIALOGEX with their controls
//   Bitmaps                   BITMAP: the packed DIB of a BMP file
//   Compiling                 a script file into its resource table, or the first error
#include "platform/rc/compiler.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "platform/rc/constants.h"
#include "platform/rc/lexer.h"
#include "platform/win32.h"

namespace platform::rc {

namespace {

// ---------------------------------------------------------------------------------------
// Forms and words

constexpr uint32_t kDefaultDialogStyle = WS_POPUP | WS_BORDER | WS_SYSMENU;
constexpr uint32_t kChildStyle = WS_CHILD | WS_VISIBLE;
// The most bytes a 16-bit length can count. ExpectString and ClassName refuse anything longer, so
// the texts and class names that reach the Script stay within it.
constexpr size_t kMaxCountedString = 0xFFFF;

// The short control statements and the styles a stock compiler gives them before the
// script's own style is applied (WS_CHILD | WS_VISIBLE come on top of these).
struct ControlForm {
    // Matched by Control through SameWord, so the script may write it in either case.
    const char* keyword;
    const char* className;
    uint32_t style;
    // False when the statement starts directly with the id. Control would otherwise insist on a
    // string and a comma first, and refuse EDITTEXT 5, 0, 0, 50, 12.
    bool hasText;
};
constexpr ControlForm kControlForms[] = {
    {"LTEXT", "Static", SS_LEFT | WS_GROUP, true},
    {"RTEXT", "Static", SS_RIGHT | WS_GROUP, true},
    {"CTEXT", "Static", SS_CENTER | WS_GROUP, true},
    {"PUSHBUTTON", "Button", BS_PUSHBUTTON | WS_TABSTOP, true},
    {"DEFPUSHBUTTON", "Button", BS_DEFPUSHBUTTON | WS_TABSTOP, true},
    {"GROUPBOX", "Button", BS_GROUPBOX, true},
    {"CHECKBOX", "Button", BS_CHECKBOX | WS_TABSTOP, true},
    {"AUTOCHECKBOX", "Button", BS_AUTOCHECKBOX | WS_TABSTOP, true},
    {"RADIOBUTTON", "Button", BS_RADIOBUTTON | WS_TABSTOP, true},
    {"AUTORADIOBUTTON", "Button", BS_AUTORADIOBUTTON | WS_TABSTOP, true},
    {"EDITTEXT", "Edit", ES_LEFT | WS_BORDER | WS_TABSTOP, false},
    {"COMBOBOX", "ComboBox", 0x1 /* CBS_SIMPLE */ | WS_TABSTOP, false},
};

// Window class names are case-insensitive; the predefined ones are handed on in one spelling.
constexpr const char* kPredefinedClasses[] = {"Button",  "Edit",      "Static",           "ComboBox",
                                              "ListBox", "ScrollBar", "msctls_trackbar32"};

// These words are accepted so that older scripts still build; SkipMemoryFlags drops them and they
// leave no trace in the Script.
constexpr const char* kMemoryFlags[] = {"DISCARDABLE", "MOVEABLE",   "FIXED",  "PURE",     "IMPURE",
                                        "PRELOAD",     "LOADONCALL", "SHARED", "NONSHARED"};

// The lengths must agree first: that keeps EDIT from matching EDITTEXT and keeps the loop inside
// both strings. The casts matter because toupper is undefined for a negative char.
bool SameWord(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Words a token for the "found ..." half of an error message. End needs its own words because it
// has no text worth quoting.
std::string Describe(const Token& t) {
    switch (t.kind) {
    case TokenKind::End:
        return "end of file";
    case TokenKind::Number:
        return "number " + t.text;
    case TokenKind::String:
        return "string \"" + t.text + "\"";
    case TokenKind::Name:
        return "'" + t.text + "'";
    case TokenKind::Punct:
        return "'" + t.text + "'";
    }
    return "?";
}

// ---------------------------------------------------------------------------------------
// The parser

class Parser {
public:
    // The lexer is held by reference and must outlive the parser. The folder is the one that
    // bitmap file names are resolved against.
    Parser(Lexer& lexer, std::filesystem::path folder) : in_(lexer), folder_(std::move(folder)) {}

    Script Run() {
        while (in_.Peek().kind != TokenKind::End) {
            const Token& t = in_.Peek();
            // The two keywords are tested before ids, because to the lexer they are plain names
            // too and the id check below would refuse them as not numeric.
            if (IsWord(t, "STRINGTABLE")) {
                in_.Next();
                StringTable();
            } else if (IsWord(t, "LANGUAGE")) {
                in_.Next();
                SkipLanguage();
            } else if (t.kind == TokenKind::Name && !NumericConstant(t.text)) {
                // Has to come before the next branch, which takes any name as the start of an id
                // expression. Here the message can say what is wrong with the name itself.
                Lexer::Fail(t.where, "resource names must be numbers (or macros of numbers), not '" + t.text + "'");
            } else if (t.kind == TokenKind::Number || t.kind == TokenKind::Name || IsPunct(t, "(")) {
                Resource();
            } else {
                Lexer::Fail(t.where, "unexpected " + Describe(t));
            }
        }
        // Moves the result out, so a Parser is good for one Run.
        return std::move(script_);
    }

private:
    // -----------------------------------------------------------------------------------
    // Tokens

    static bool IsWord(const Token& t, const char* word) { return t.kind == TokenKind::Name && SameWord(t.text, word); }
    static bool IsPunct(const Token& t, const char* p) { return t.kind == TokenKind::Punct && t.text == p; }

    void ExpectComma(const char* after) {
        Token t = in_.Next();
        if (!IsPunct(t, ","))
            Lexer::Fail(t.where, std::string("expected ',' after ") + after + ", found " + Describe(t));
    }
    // Drives the optional trailing fields: without a comma nothing is consumed, so a caller can
    // ask again for the next field and simply get false once more.
    bool AcceptComma() {
        if (!IsPunct(in_.Peek(), ",")) return false;
        in_.Next();
        return true;
    }
    std::string ExpectString(const char* what) {
        Token t = in_.Next();
        if (t.kind != TokenKind::String)
            Lexer::Fail(t.where, std::string("expected ") + what + ", found " + Describe(t));
        if (t.text.size() > kMaxCountedString) Lexer::Fail(t.where, "string longer than 65535 bytes");
        return t.text;
    }

    // -----------------------------------------------------------------------------------
    // Expressions and styles

    // Expressions: numbers, names, ( ), unary - and ~, binary + - & |.
    int64_t Expr() {
        // Each level calls the next tighter one: | binds loosest, then &, then + and -, then the
        // unary signs. So 1 | 6 & 3 + 1 is 1 | (6 & 4), which is 5.
        int64_t value = AndExpr();
        while (IsPunct(in_.Peek(), "|")) {
            in_.Next();
            value |= AndExpr();
        }
        return value;
    }
    // Style calls this level directly, since it must stop in front of a | and handle that
    // separator itself.
    int64_t AndExpr() {
        int64_t value = AddExpr();
        while (IsPunct(in_.Peek(), "&")) {
            in_.Next();
            value &= AddExpr();
        }
        return value;
    }
    // The loop groups from the left: 10 - 3 - 2 is (10 - 3) - 2, which is 5. Recursing on the
    // right side would give 9.
    int64_t AddExpr() {
        int64_t value = Unary();
        for (;;) {
            if (IsPunct(in_.Peek(), "+")) {
                in_.Next();
                value += Unary();
            } else if (IsPunct(in_.Peek(), "-")) {
                in_.Next();
                value -= Unary();
            } else {
                return value;
            }
        }
    }
    // A sign applies to the single operand after it, so -1 + 2 is 1. Parentheses start again at
    // the loosest level.
    int64_t Unary() {
        Token t = in_.Next();
        if (IsPunct(t, "-")) return -Unary();
        // Values are 64 bits wide here, while scripts expect 32-bit complements. The mask makes ~0
        // equal 0xFFFFFFFF instead of -1, so it still counts as a 32-bit value.
        if (IsPunct(t, "~")) return ~Unary() & 0xFFFFFFFF;
        if (IsPunct(t, "(")) {
            int64_t value = Expr();
            Token close = in_.Next();
            if (!IsPunct(close, ")")) Lexer::Fail(close.where, "expected ')', found " + Describe(close));
            return value;
        }
        if (t.kind == TokenKind::Number) return t.number;
        if (t.kind == TokenKind::Name) {
            if (auto value = NumericConstant(t.text)) return *value;
            // Known string names get a message of their own, as "unknown name" would send the
            // reader looking for a missing definition.
            if (StringConstant(t.text)) Lexer::Fail(t.where, "'" + t.text + "' is a string, not a number");
            Lexer::Fail(t.where, "unknown name '" + t.text + "'");
        }
        Lexer::Fail(t.where, "expected a number, found " + Describe(t));
    }

    // Both bounds are allowed. The test is made on the 64-bit value, before the callers cast to
    // narrower types, so 65536 as a string id is refused instead of wrapping to 0.
    int64_t Ranged(const char* what, int64_t low, int64_t high) {
        // Taken before the expression is read, so that the message points at its first token and
        // not at whatever follows it.
        Location where = in_.Peek().where;
        int64_t value = Expr();
        if (value < low || value > high)
            Lexer::Fail(where, std::string(what) + " " + std::to_string(value) + " out of range " +
                                   std::to_string(low) + " to " + std::to_string(high));
        return value;
    }
    // The range of a signed 16-bit number, for positions and sizes alike; a negative width passes.
    int Coordinate(const char* what) { return static_cast<int>(Ranged(what, -32768, 32767)); }

    // A style: terms OR-ed onto `base` left to right, "NOT term" clearing bits instead, as a stock
    // compiler reads "WS_TABSTOP | NOT WS_VISIBLE".
    uint32_t Style(uint32_t base) {
        // With a base of WS_CHILD | WS_VISIBLE | WS_TABSTOP (0x50010000), the script text "NOT
        // WS_VISIBLE" leaves 0x40010000. Order counts: a bit cleared by one term can be set again
        // by a later one.
        uint32_t style = base;
        for (;;) {
            bool clear = IsWord(in_.Peek(), "NOT");
            if (clear) in_.Next();
            Location where = in_.Peek().where;
            // A plain term may contain &, + and -, but stops at |, which separates terms. NOT
            // takes one operand only, so a compound one needs parentheses: NOT (A | B).
            int64_t term = clear ? Unary() : AndExpr();
            // Negative terms down to the smallest 32-bit integer are let through, and the cast
            // below turns them into their bit pattern: -1 becomes 0xFFFFFFFF.
            if (term < std::numeric_limits<int32_t>::min() || term > 0xFFFFFFFFll)
                Lexer::Fail(where, "style value out of 32 bits");
            auto bits = static_cast<uint32_t>(term);
            style = clear ? style & ~bits : style | bits;
            if (!IsPunct(in_.Peek(), "|")) return style;
            in_.Next();
        }
    }

    void SkipMemoryFlags() {
        while (in_.Peek().kind == TokenKind::Name &&
               std::any_of(std::begin(kMemoryFlags), std::end(kMemoryFlags),
                           [&](const char* flag) { return SameWord(in_.Peek().text, flag); }))
            in_.Next();
    }

    // LANGUAGE takes names from headers we do not model; its value does not matter to us.
    void SkipLanguage() {
        // Takes exactly one token on each side of the comma, whatever it is. Expr would fail here
        // on any language name that NumericConstant does not know.
        in_.Next();
        ExpectComma("the language");
        in_.Next();
    }

    // -----------------------------------------------------------------------------------
    // Blocks and string tables

    void OpenBlock(const char* what) {
        Token t = in_.Next();
        if (!IsWord(t, "BEGIN") && !IsPunct(t, "{"))
            Lexer::Fail(t.where, std::string("expected BEGIN of ") + what + ", found " + Describe(t));
    }
    // Serves as the loop condition of a block: false leaves the token for the body to read, true
    // has consumed the END. The end-of-file test comes first, so that an unclosed block is
    // reported as such and not as a bad entry.
    bool CloseBlock(const char* what) {
        const Token& t = in_.Peek();
        if (t.kind == TokenKind::End) Lexer::Fail(t.where, std::string("unexpected end of file in ") + what);
        if (!IsWord(t, "END") && !IsPunct(t, "}")) return false;
        in_.Next();
        return true;
    }

    // Optional statements may stand between the keyword and BEGIN, in any order and number. They
    // are parsed to get past them, and their values are dropped.
    void StringTable() {
        SkipMemoryFlags();
        for (;;) {
            if (IsWord(in_.Peek(), "LANGUAGE")) {
                in_.Next();
                SkipLanguage();
            } else if (IsWord(in_.Peek(), "CHARACTERISTICS") || IsWord(in_.Peek(), "VERSION")) {
                in_.Next();
                Expr();
            } else {
                break;
            }
        }
        OpenBlock("STRINGTABLE");
        while (!CloseBlock("STRINGTABLE")) {
            Location where = in_.Peek().where;
            // Zero is a valid string id, whereas Resource starts its ids at 1.
            auto id = static_cast<uint32_t>(Ranged("string id", 0, 0xFFFF));
            // The comma is optional: both 7 "text" and 7, "text" are read.
            AcceptComma();
            std::string text = ExpectString("the text of a string");
            // All STRINGTABLE blocks of a script share this one map, so an id repeated in a later
            // block is an error too. emplace keeps the first entry and reports the clash instead
            // of overwriting.
            if (!script_.strings.emplace(id, std::move(text)).second)
                Lexer::Fail(where, "duplicate string id " + std::to_string(id));
        }
    }

    // Reads the id, the type word and then the body. Ids are unique per type only: dialog 1 and
    // bitmap 1 can stand side by side. A duplicate is noticed after its body has been parsed,
    // which is why the place of the id is saved first.
    void Resource() {
        Location where = in_.Peek().where;
        auto id = static_cast<uint32_t>(Ranged("resource id", 1, 0xFFFF));
        Token type = in_.Next();
        if (IsWord(type, "DIALOG") || IsWord(type, "DIALOGEX")) {
            DialogTemplate dialog = Dialog(IsWord(type, "DIALOGEX"));
            if (!script_.dialogs.emplace(id, std::move(dialog)).second)
                Lexer::Fail(where, "duplicate dialog id " + std::to_string(id));
        } else if (IsWord(type, "BITMAP")) {
            auto bits = Bitmap();
            if (!script_.bitmaps.emplace(id, std::move(bits)).second)
                Lexer::Fail(where, "duplicate bitmap id " + std::to_string(id));
        } else if (type.kind == TokenKind::Name) {
            Lexer::Fail(type.where, "unsupported resource type '" + type.text + "'");
        } else {
            Lexer::Fail(type.where, "expected a resource type after the id, found " + Describe(type));
        }
    }

    // -----------------------------------------------------------------------------------
    // Dialogs

    DialogTemplate Dialog(bool extended) {
        DialogTemplate dialog;
        dialog.extended = extended;
        SkipMemoryFlags();
        dialog.x = Coordinate("x");
        ExpectComma("x");
        dialog.y = Coordinate("y");
        ExpectComma("y");
        dialog.cx = Coordinate("width");
        ExpectComma("width");
        dialog.cy = Coordinate("height");
        if (extended && AcceptComma()) Expr();  // help id: no help system here
        // Presence is tracked apart from the values, as STYLE 0 and CAPTION "" are both
        // meaningful: the first suppresses the default style, the second still brings the caption
        // bar.
        bool haveStyle = false, haveCaption = false, haveFont = false;
        uint32_t style = 0;
        for (;;) {
            const Token& t = in_.Peek();
            // BEGIN is only peeked at, since OpenBlock below consumes it.
            if (IsWord(t, "BEGIN") || IsPunct(t, "{")) break;
            Token statement = in_.Next();
            if (IsWord(statement, "STYLE")) {
                style = Style(0);
                haveStyle = true;
            } else if (IsWord(statement, "EXSTYLE")) {
                dialog.exStyle = Style(0);
            } else if (IsWord(statement, "CAPTION")) {
                dialog.caption = ExpectString("the caption text");
                haveCaption = true;
            } else if (IsWord(statement, "FONT")) {
                dialog.pointSize = static_cast<int>(Ranged("point size", 1, 0xFFFF));
                ExpectComma("the point size");
                dialog.fontName = ExpectString("the font's name");
                haveFont = true;
                // Plain DIALOG has no room for these fields, so the comma is refused here, before
                // the optional reads below could accept it.
                if (IsPunct(in_.Peek(), ",") && !extended)
                    Lexer::Fail(in_.Peek().where, "FONT weight, italic and charset need DIALOGEX");
                // The fields can be left off from the right only. FONT 8, "Name", 700, 1 sets
                // weight and italic, and leaves charset as DialogTemplate initialised it.
                if (AcceptComma()) dialog.weight = static_cast<int>(Ranged("font weight", 0, 1000));
                if (AcceptComma()) dialog.italic = Ranged("italic flag", 0, 255) != 0;
                if (AcceptComma()) dialog.charset = static_cast<int>(Ranged("character set", 0, 255));
            } else if (IsWord(statement, "LANGUAGE")) {
                SkipLanguage();
            } else if (IsWord(statement, "CHARACTERISTICS") || IsWord(statement, "VERSION")) {
                Expr();
            } else if (statement.kind == TokenKind::End) {
                Lexer::Fail(statement.where, "unexpected end of file in DIALOG");
            } else {
                Lexer::Fail(statement.where, "unknown dialog statement " + Describe(statement));
            }
        }
        // A stock compiler adds the caption bar for CAPTION and the font flag for FONT.
        dialog.style =
            (haveStyle ? style : kDefaultDialogStyle) | (haveCaption ? WS_CAPTION : 0) | (haveFont ? DS_SETFONT : 0);
        OpenBlock("DIALOG");
        while (!CloseBlock("DIALOG")) {
            // Tested before each control is read: 65535 are accepted and the next one fails, so
            // the count fits in 16 bits.
            if (dialog.controls.size() == 0xFFFF) Lexer::Fail(in_.Peek().where, "more than 65535 controls");
            dialog.controls.push_back(Control(extended));
        }
        return dialog;
    }

    // Handles the short statements such as LTEXT, whose class and starting style come from
    // kControlForms; CONTROL has a different field order and goes to GenericControl.
    DialogControl Control(bool extended) {
        Token keyword = in_.Next();
        if (keyword.kind != TokenKind::Name)
            Lexer::Fail(keyword.where, "expected a control, found " + Describe(keyword));
        if (SameWord(keyword.text, "CONTROL")) return GenericControl(extended);
        const ControlForm* form = nullptr;
        for (const auto& f : kControlForms)
            if (SameWord(keyword.text, f.keyword)) form = &f;
        if (!form) Lexer::Fail(keyword.where, "unknown control class '" + keyword.text + "'");

        DialogControl control;
        control.className = form->className;
        if (form->hasText) {
            control.text = ExpectString("the control's text");
            ExpectComma("the text");
        }
        // Any signed 32-bit number will do, so the customary -1 for labels passes, while
        // 0xFFFFFFFF, a positive 64-bit value here, does not.
        control.id = static_cast<int>(
            Ranged("control id", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        ExpectComma("the id");
        Placement(control);
        control.style = kChildStyle | form->style;
        // The script's style modifies the form's own instead of replacing it, so PUSHBUTTON with
        // NOT WS_TABSTOP loses just that bit. In the short statements the style follows the
        // placement; in CONTROL it precedes it.
        if (AcceptComma()) control.style = Style(control.style);
        Tail(control, extended);
        return control;
    }

    // CONTROL text, id, class, style, x, y, cx, cy [, exstyle [, help id]]
    DialogControl GenericControl(bool extended) {
        DialogControl control;
        if (in_.Peek().kind == TokenKind::String) {
            control.text = ExpectString("the control's text");
        } else {
            // Without a string the text is given by a resource number. The flag tells text id 0
            // apart from a control that has an empty string.
            control.textIsId = true;
            control.textId = static_cast<int>(Ranged("text resource id", 0, 0xFFFF));
        }
        ExpectComma("the text");
        control.id = static_cast<int>(
            Ranged("control id", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        ExpectComma("the id");
        control.className = ClassName();
        ExpectComma("the class");
        // The style is required here and starts from the child bits alone. A check box written as
        // CONTROL is no tab stop unless the script says WS_TABSTOP, while the CHECKBOX statement
        // adds it.
        control.style = Style(kChildStyle);
        ExpectComma("the style");
        Placement(control);
        Tail(control, extended);
        return control;
    }

    // Tries a quoted string, then a named string constant, then an unquoted predefined class, and
    // finally brings a predefined name to its usual spelling.
    std::string ClassName() {
        Token t = in_.Next();
        std::string name;
        if (t.kind == TokenKind::String) {
            name = t.text;
        } else if (t.kind == TokenKind::Name && StringConstant(t.text)) {
            name = *StringConstant(t.text);
        } else if (t.kind == TokenKind::Name) {
            // Unquoted predefined classes, as in CONTROL "x", 1, BUTTON, BS_CHECKBOX, ...
            for (const char* predefined : kPredefinedClasses)
                if (SameWord(t.text, predefined) && std::strchr(predefined, '_') == nullptr) name = predefined;
            // The loop above passes over predefined names containing an underscore, so
            // msctls_trackbar32 has to be quoted or come from a string constant.
            if (name.empty()) Lexer::Fail(t.where, "unknown control class '" + t.text + "'");
        } else {
            Lexer::Fail(t.where, "expected a control class, found " + Describe(t));
        }
        // Still reachable after the check above, by a quoted "" for instance.
        if (name.empty()) Lexer::Fail(t.where, "empty control class");
        if (name.size() > kMaxCountedString) Lexer::Fail(t.where, "control class longer than 65535 bytes");
        // Both "BUTTON" and "button" come out as "Button". A class that is not in the list keeps
        // the script's spelling.
        for (const char* predefined : kPredefinedClasses)
            if (SameWord(name, predefined)) return predefined;
        return name;
    }

    // All four numbers are required. A comma after the height is left alone, because what it
    // introduces differs: a style in the short statements, an extended style in CONTROL.
    void Placement(DialogControl& control) {
        control.x = Coordinate("x");
        ExpectComma("x");
        control.y = Coordinate("y");
        ExpectComma("y");
        control.cx = Coordinate("width");
        ExpectComma("width");
        control.cy = Coordinate("height");
    }

    // The help id can only follow an extended style. It is parsed so that the statement ends in
    // the right place, then dropped.
    void Tail(DialogControl& control, bool extended) {
        if (AcceptComma()) control.exStyle = Style(0);
        if (AcceptComma()) {
            if (!extended) Lexer::Fail(in_.Peek().where, "a control's help id needs DIALOGEX");
            Expr();
        }
    }

    // -----------------------------------------------------------------------------------
    // Bitmaps

    std::vector<unsigned char> Bitmap() {
        SkipMemoryFlags();
        Token t = in_.Next();
        if (t.kind != TokenKind::String)
            Lexer::Fail(t.where, "expected a quoted bitmap file name, found " + Describe(t));
        // Relative names are looked up next to the script, not in the current folder; an absolute
        // name replaces the folder altogether.
        std::filesystem::path file = folder_ / t.text;
        std::ifstream in(file, std::ios::binary);
        if (!in) Lexer::Fail(t.where, "cannot open bitmap '" + t.text + "': " + std::strerror(errno));
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        constexpr size_t kFileHeader = sizeof(BITMAPFILEHEADER);
        // The size test runs first, which makes the two signature reads and the header size read
        // below stay inside the buffer, even for an empty file.
        if (bytes.size() < kFileHeader + sizeof(BITMAPCOREHEADER) || bytes[0] != 'B' || bytes[1] != 'M')
            Lexer::Fail(t.where, "'" + t.text + "' is not a BMP file");
        uint32_t headerSize = 0;
        // Copied rather than read through a cast pointer, since this offset need not be aligned
        // for a 32-bit read.
        std::memcpy(&headerSize, bytes.data() + kFileHeader, sizeof headerSize);
        bool knownHeader = headerSize == sizeof(BITMAPCOREHEADER) || headerSize == sizeof(BITMAPINFOHEADER) ||
                           headerSize == 52 || headerSize == 56 || headerSize == 108 || headerSize == 124;
        // The smallest header was covered above; this makes sure that a longer one is present in
        // full. A 40-byte header after the 14-byte file header needs at least 54 bytes.
        if (!knownHeader || bytes.size() < kFileHeader + headerSize)
            Lexer::Fail(t.where, "'" + t.text + "' has a damaged bitmap header");
        return {bytes.begin() + kFileHeader, bytes.end()};
    }

    Lexer& in_;
    std::filesystem::path folder_;
    Script script_;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Compiling

CompileResult CompileScript(const std::filesystem::path& script) {
    CompileResult result;
    try {
        Lexer lexer(script);
        Parser parser(lexer, script.parent_path());
        result.table = EncodeTable(parser.Run());
        // Set last, so it is never true for a script that failed at any step before.
        result.ok = true;
    } catch (const ScriptError& e) {
        // A line number of 0 marks an error that belongs to no place in a script, and then the
        // message stands alone. Otherwise it reads like "app.rc:12: unknown name 'X'".
        result.error = e.where.line > 0 ? e.where.file + ":" + std::to_string(e.where.line) + ": " + e.what : e.what;
    }
    return result;
}

}  // namespace platform::rc
