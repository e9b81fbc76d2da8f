// SPDX-License-Identifier: MIT
// Two resource compilers, one script: what our compiler makes of resources/tervane.rc must be
// what windres made of it, as the DLL's resources show through the system's own loader. Our
// compiler runs here in the test, on the same file; every string, dialog template and bitmap
// is compared field by field.
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "loaded_module.h"
#include "platform/rc/compiler.h"
#include "platform/resource_format.h"

namespace windows_test {
namespace {

// Decodes dialogs from two binary forms into one pair of structs, so that the tests can compare
// plain fields. OursDialog reads the packed form our compiler writes, and WindowsDialog walks the
// DLGTEMPLATE found in the loaded module. The fixture loads the module, compiles the script and
// cuts the resulting table into entries before a test body runs. Each test then picks the entries
// of one type, asks Windows for the same id, and finally checks how many it met. The entries are
// views into the fixture's table, which has to outlive them unchanged.
struct Control {
    int id = 0;
    std::string className, text;
    int textId = -1;  // the resource id the text names, or -1
    DWORD style = 0, exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
};
// Both decoders fill this struct, so a field added here needs a source in OursDialog and in
// WindowsDialog, and a comparison in the dialog test.
struct Dialog {
    DWORD style = 0, exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::string caption, fontName;
    int pointSize = 0;
    std::vector<Control> controls;
};

// Copies the value out with memcpy because fields may sit at unaligned offsets. When too few bytes
// remain the result is zeroed, yet the cursor still advances, so later reads come up short as well
// instead of picking up misplaced bytes.
template <class T>
T Read(std::span<const unsigned char> bytes, size_t& at) {
    T value{};
    if (at + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof value);
    at += sizeof value;
    return value;
}

// The text is a 16-bit byte count followed by that many bytes, with no terminator or padding, so
// the cursor ends exactly where the next field begins.
std::string Counted(std::span<const unsigned char> bytes, size_t& at) {
    const auto n = Read<uint16_t>(bytes, at);
    std::string text(reinterpret_cast<const char*>(bytes.data() + at), n);
    at += n;
    return text;
}

// Our table: entry (type, id) -> its bytes.
struct Entry {
    uint16_t type;
    uint32_t id;
    // A view into the table passed to Entries, not a copy.
    std::span<const unsigned char> data;
};
// Walks the table once from its header. The loop ends at the declared entry count or at the end of
// the bytes, whichever comes first.
std::vector<Entry> Entries(const std::vector<unsigned char>& table) {
    std::vector<Entry> entries;
    size_t at = 0;
    const auto header = Read<platform::resfmt::TableHeader>(table, at);
    for (uint32_t i = 0; i < header.entryCount && at < table.size(); ++i) {
        const auto entry = Read<platform::resfmt::EntryHeader>(table, at);
        entries.push_back({entry.type, entry.id, std::span(table).subspan(at, entry.size)});
        // Payloads are padded to four bytes while entry.size is the unpadded length: a size of 5
        // moves the cursor by 8, and a size of 8 also by 8.
        at += (entry.size + 3) / 4 * 4;
    }
    return entries;
}

// The reads must follow the stored order, since each one moves the shared cursor: header, caption,
// font name, then for each control its header, class name and text.
Dialog OursDialog(std::span<const unsigned char> data) {
    Dialog d;
    size_t at = 0;
    const auto h = Read<platform::resfmt::DialogHeader>(data, at);
    d.style = h.style;
    d.exStyle = h.exStyle;
    d.x = h.x, d.y = h.y, d.cx = h.cx, d.cy = h.cy;
    d.pointSize = h.pointSize;
    d.caption = Counted(data, at);
    d.fontName = Counted(data, at);
    for (int i = 0; i < h.controlCount; ++i) {
        const auto c = Read<platform::resfmt::ControlHeader>(data, at);
        Control control;
        control.id = c.id;
        control.style = c.style;
        control.exStyle = c.exStyle;
        control.x = c.x, control.y = c.y, control.cx = c.cx, control.cy = c.cy;
        control.className = Counted(data, at);
        control.text = Counted(data, at);
        // Without the flag textId keeps its default of -1, the same value WindowsDialog leaves for
        // a control whose text is a real string.
        if (c.flags & platform::resfmt::kControlTextIsId) control.textId = c.textId;
        d.controls.push_back(control);
    }
    return d;
}

// A DLGTEMPLATE field that is a string or an ordinal (0xFFFF, then the number).
std::string Wide(const WORD*& p, int* ordinal = nullptr) {
    // An ordinal takes two words and gives an empty string: 0xFFFF, 0x0080 sets ordinal to 0x80.
    // For a string, ordinal is left untouched, so callers preset it to -1 to tell the two apart. A
    // single zero word is an empty string and moves p by one word.
    if (*p == 0xFFFF) {
        if (ordinal) *ordinal = p[1];
        p += 2;
        return {};
    }
    std::string text;
    while (*p) text += static_cast<char>(*p++ & 0xFF);
    ++p;
    return text;
}

// Dialog templates may name the built-in window classes by these atoms instead of by string. An
// atom outside the list stays visible in a failure message, for example 0x86 as #134.
std::string PredefinedClass(int atom) {
    switch (atom) {
    case 0x80:
        return "Button";
    case 0x81:
        return "Edit";
    case 0x82:
        return "Static";
    case 0x83:
        return "ListBox";
    case 0x84:
        return "ScrollBar";
    case 0x85:
        return "ComboBox";
    default:
        return "#" + std::to_string(atom);
    }
}

// A dialog the module lacks comes back as a default Dialog without controls, leaving the mismatch
// to the caller's comparisons.
Dialog WindowsDialog(HMODULE module, int id) {
    Dialog d;
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), RT_DIALOG);
    if (!found) return d;
    auto base = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
    DLGTEMPLATE t;
    std::memcpy(&t, base, sizeof t);
    d.style = t.style;
    d.exStyle = t.dwExtendedStyle;
    d.x = t.x, d.y = t.y, d.cx = t.cx, d.cy = t.cy;
    // The fixed part of a DLGTEMPLATE is 18 bytes, and the variable part follows it directly as
    // 16-bit words.
    auto p = reinterpret_cast<const WORD*>(base + 18);
    Wide(p);  // menu
    Wide(p);  // class
    d.caption = Wide(p);
    // Point size and typeface are present only with this style bit. Reading them without it would
    // consume the start of the first item.
    if (t.style & DS_SETFONT) {
        d.pointSize = *p++;
        d.fontName = Wide(p);
    }
    for (int i = 0; i < t.cdit; ++i) {
        auto at = reinterpret_cast<const unsigned char*>(p);
        // Items start on four-byte boundaries counted from the template's start: offset 46 moves
        // up to 48, and 48 stays.
        at = base + ((at - base + 3) & ~size_t(3));
        DLGITEMTEMPLATE item;
        std::memcpy(&item, at, sizeof item);
        Control c;
        c.style = item.style;
        c.exStyle = item.dwExtendedStyle;
        c.x = item.x, c.y = item.y, c.cx = item.cx, c.cy = item.cy;
        // The template holds the id in 16 bits, so an id of -1 is stored as 0xFFFF. The signed
        // cast turns it back into -1.
        c.id = static_cast<int16_t>(item.id);
        p = reinterpret_cast<const WORD*>(at + 18);
        int atom = -1;
        c.className = Wide(p, &atom);
        if (atom >= 0) c.className = PredefinedClass(atom);
        c.text = Wide(p, &c.textId);
        const WORD extra = *p++;
        p = reinterpret_cast<const WORD*>(reinterpret_cast<const unsigned char*>(p) + extra);
        d.controls.push_back(c);
    }
    return d;
}

class ResourceCompilersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module.Complete()) << "cannot load " << ModulePath();
        const auto compiled = platform::rc::CompileScript(TERVANE_RC_PATH);
        ASSERT_TRUE(compiled.ok) << compiled.error;
        // Kept in the fixture before it is sliced, because compiled goes away when SetUp returns
        // and the entries would then point at freed memory.
        table = compiled.table;
        entries = Entries(table);
        ASSERT_FALSE(entries.empty());
    }
    LoadedModule module;
    std::vector<unsigned char> table;
    std::vector<Entry> entries;
};

TEST_F(ResourceCompilersTest, StringsAreTheSame) {
    int strings = 0;
    for (const Entry& e : entries) {
        if (e.type != platform::resfmt::kTypeString) continue;
        ++strings;
        SCOPED_TRACE(e.id);
        // Starts zeroed, so a string the module lacks compares as empty. LoadStringA cuts at 511
        // characters here, and a longer string would show up as a difference.
        char text[512] = {};
        LoadStringA(module.instance, e.id, text, sizeof text);
        EXPECT_EQ(std::string(text), std::string(reinterpret_cast<const char*>(e.data.data()), e.data.size()));
    }
    // The loop sees only what our compiler produced, so an entry it dropped is noticed by this
    // count alone.
    EXPECT_EQ(strings, 11);
}

TEST_F(ResourceCompilersTest, DialogTemplatesAreTheSame) {
    int dialogs = 0;
    for (const Entry& e : entries) {
        if (e.type != platform::resfmt::kTypeDialog) continue;
        ++dialogs;
        SCOPED_TRACE("dialog " + std::to_string(e.id));
        const Dialog ours = OursDialog(e.data);
        const Dialog theirs = WindowsDialog(module.instance, static_cast<int>(e.id));
        EXPECT_EQ(ours.style, theirs.style);
        EXPECT_EQ(ours.exStyle, theirs.exStyle);
        EXPECT_EQ(ours.x, theirs.x);
        EXPECT_EQ(ours.y, theirs.y);
        EXPECT_EQ(ours.cx, theirs.cx);
        EXPECT_EQ(ours.cy, theirs.cy);
        EXPECT_EQ(ours.caption, theirs.caption);
        EXPECT_EQ(ours.fontName, theirs.fontName);
        EXPECT_EQ(ours.pointSize, theirs.pointSize);
        // Must stop the test on a mismatch, since the loop below indexes both lists with the size
        // of ours.
        ASSERT_EQ(ours.controls.size(), theirs.controls.size());
        for (size_t i = 0; i < ours.controls.size(); ++i) {
            const Control& a = ours.controls[i];
            const Control& b = theirs.controls[i];
            SCOPED_TRACE("control " + std::to_string(i) + " id " + std::to_string(a.id) + " \"" + a.text + "\"");
            EXPECT_EQ(a.id, b.id);
            // Window class names are case-insensitive in Windows, so BUTTON in one template and
            // Button in the other count as equal.
            EXPECT_EQ(lstrcmpiA(a.className.c_str(), b.className.c_str()), 0) << a.className << " / " << b.className;
            EXPECT_EQ(a.text, b.text);
            EXPECT_EQ(a.textId, b.textId);
            EXPECT_EQ(a.style, b.style) << std::hex << a.style << " / " << b.style;
            EXPECT_EQ(a.exStyle, b.exStyle);
            EXPECT_EQ(a.x, b.x);
            EXPECT_EQ(a.y, b.y);
            EXPECT_EQ(a.cx, b.cx);
            EXPECT_EQ(a.cy, b.cy);
        }
    }
    EXPECT_EQ(dialogs, 2);
}

TEST_F(ResourceCompilersTest, BitmapsAreTheSameBytes) {
    int bitmaps = 0;
    for (const Entry& e : entries) {
        if (e.type != platform::resfmt::kTypeBitmap) continue;
        ++bitmaps;
        HRSRC found = FindResourceA(module.instance, MAKEINTRESOURCEA(e.id), RT_BITMAP);
        ASSERT_NE(found, nullptr);
        const auto size = SizeofResource(module.instance, found);
        auto bytes = static_cast<const unsigned char*>(LockResource(LoadResource(module.instance, found)));
        // A fatal check, because memcmp below reads size bytes from both sides.
        ASSERT_EQ(size, e.data.size());
        EXPECT_EQ(std::memcmp(bytes, e.data.data(), size), 0);
    }
    EXPECT_EQ(bitmaps, 1);
}

}  // namespace
}  // namespace windows_test
