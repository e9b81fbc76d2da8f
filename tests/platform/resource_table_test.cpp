// SPDX-License-Identifier: MIT
// Reading resource tables: string loads with Win32's truncation rules, and refusal of damaged
// tables and dialog bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/loader.h"
#include "platform/rc/compiler.h"
#include "platform/resource_format.h"
#include "platform/resources.h"

namespace {

namespace fmt = platform::resfmt;

// Builds one small table in memory and checks it from two sides: what the string, dialog and
// bitmap loaders return from it, and which altered copies the parser and the dialog decoder
// refuse. SampleTable encodes two strings, a dialog with two controls and a three-byte bitmap.
// TableInstance turns those bytes into an HINSTANCE for the loader calls, while the damage tests
// hand the bytes straight to ParseResourceTable. The expected ids, sizes and entry count all come
// from the sample, so a change to it must be carried into the tests.
std::vector<unsigned char> SampleTable() {
    platform::rc::Script script;
    script.strings[5] = "Stars";
    script.strings[9] = "nine";
    platform::DialogTemplate dialog;
    dialog.caption = "About";
    dialog.fontName = "MS Sans Serif";
    dialog.pointSize = 8;
    platform::DialogControl ok;
    ok.id = 1;
    ok.className = "Button";
    ok.text = "OK";
    platform::DialogControl picture;
    picture.id = -1;
    picture.className = "Static";
    picture.textIsId = true;
    picture.textId = 103;
    dialog.controls = {ok, picture};
    script.dialogs[101] = dialog;
    script.bitmaps[103] = {1, 2, 3};
    return platform::rc::EncodeTable(script);
}

// The instance made from a table, released at the end of the test.
struct TableInstance {
    // Only the pointer is handed over, so the length has to come from the table's own header.
    explicit TableInstance(const std::vector<unsigned char>& table)
        : instance(platform::InstanceForResources(table.data())) {}
    // A refused table gives a null instance, which is not released.
    ~TableInstance() {
        if (instance) FreeLibrary(instance);
    }
    HINSTANCE instance;
};

TEST(LoadString, CopiesAtMostMaxMinusOneAndTerminates) {
    auto table = SampleTable();
    // Declared after the vector and so destroyed before it: the instance is released while the
    // table's bytes still exist.
    TableInstance table5(table);
    ASSERT_NE(table5.instance, nullptr) << platform::LoaderErrorText();
    // bufferMax counts the terminator, so a maximum of 5 leaves room for the four letters of
    // "Star". The id 0x10005 has 5 in its low 16 bits and must still find nothing, which shows
    // that ids are not cut to 16 bits.
    const struct {
        UINT id;
        int bufferMax;
        int answer;
        const char* text;
    } cases[] = {
        {5, 1, 0, ""},   {5, 2, 1, "S"},  {5, 5, 4, "Star"}, {5, 6, 5, "Stars"},    {5, 100, 5, "Stars"},
        {9, 3, 2, "ni"}, {6, 100, 0, ""}, {0, 100, 0, ""},   {0x10005, 100, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id) + " max " + std::to_string(c.bufferMax));
        char buffer[128];
        // The fill makes untouched bytes recognisable. For "Star" the terminator is at index 4 and
        // index 5 must still hold '#'.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(LoadStringA(table5.instance, c.id, buffer, c.bufferMax), c.answer);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(buffer[c.answer + 1], '#') << "wrote past the terminator";
    }
}

TEST(LoadString, RefusesBadArguments) {
    auto table = SampleTable();
    TableInstance strings(table);
    char buffer[8] = "unset";
    EXPECT_EQ(LoadStringA(strings.instance, 5, buffer, 0), 0);  // nowhere to write
    EXPECT_STREQ(buffer, "unset");
    EXPECT_EQ(LoadStringA(nullptr, 5, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // The address of a plain int stands for a non-null handle that never came from the loader.
    int notAModule = 0;
    // Filled again so that the empty string checked below can only come from this call.
    std::strcpy(buffer, "unset");
    EXPECT_EQ(LoadStringA(reinterpret_cast<HINSTANCE>(&notAModule), 5, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(LoadStringA(strings.instance, 6, buffer, sizeof buffer), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(LoadStringA(strings.instance, 5, nullptr, 10), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(ResourceTable, EncodedTableReadsBack) {
    auto table = SampleTable();
    TableInstance sample(table);
    ASSERT_NE(sample.instance, nullptr);
    platform::DialogTemplate dialog;
    ASSERT_TRUE(platform::LoadDialogTemplate(sample.instance, 101, dialog));
    EXPECT_EQ(dialog.caption, "About");
    ASSERT_EQ(dialog.controls.size(), 2u);
    EXPECT_EQ(dialog.controls[0].text, "OK");
    EXPECT_TRUE(dialog.controls[1].textIsId);
    EXPECT_EQ(dialog.controls[1].textId, 103);
    // The id -1 has to survive encoding and decoding as a signed value.
    EXPECT_EQ(dialog.controls[1].id, -1);
    auto bits = platform::LoadBitmapResource(sample.instance, 103);
    EXPECT_EQ(std::vector<unsigned char>(bits.begin(), bits.end()), (std::vector<unsigned char>{1, 2, 3}));
    // The same id under another type is another resource.
    EXPECT_FALSE(platform::LoadDialogTemplate(sample.instance, 103, dialog));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    // The reverse of the check above: 101 exists as a dialog, so asking for it as a bitmap gives
    // an empty result.
    EXPECT_TRUE(platform::LoadBitmapResource(sample.instance, 101).empty());
    // The stored string is the five letters of "Stars" alone, with no terminator counted in its
    // size.
    EXPECT_TRUE(platform::ResourceOf(sample.instance, fmt::kTypeString, 5).size() == 5);
}

TEST(ResourceTable, DamagedTablesAreRefused) {
    using Damage = std::function<void(std::vector<unsigned char>&)>;
    // Overwrites four bytes in place in the machine's own byte order. The caller must keep at + 4
    // within the table.
    auto putU32 = [](std::vector<unsigned char>& t, size_t at, uint32_t v) { std::memcpy(t.data() + at, &v, 4); };
    const size_t firstEntry = sizeof(fmt::TableHeader);
    // Each case changes one thing and names a piece of the message it must cause. The offsets
    // follow the header layout: version at 4, total size at 8, entry count at 12. An entry starts
    // with its type byte and has its data length at offset 8, so a change to that layout needs new
    // offsets here.
    const struct {
        const char* what;
        Damage damage;
        const char* why;
    } cases[] = {
        {"bad magic", [](auto& t) { t[0] = 'X'; }, "bad magic"},
        {"other version", [&](auto& t) { putU32(t, 4, 2); }, "format version 2, expected 1"},
        {"size past the blob", [&](auto& t) { putU32(t, 8, static_cast<uint32_t>(t.size() + 4)); }, "does not fit"},
        {"size short of the entries", [&](auto& t) { putU32(t, 8, static_cast<uint32_t>(t.size() - 4)); },
         "past the end"},
        {"entry count too high", [&](auto& t) { putU32(t, 12, 99); }, "runs past the end"},
        {"entry data too long", [&](auto& t) { putU32(t, firstEntry + 8, 0x7FFFFFFF); }, "data of entry 0"},
        {"unknown type", [&](auto& t) { t[firstEntry] = 9; }, "unknown type 9"},
        {"entries out of order", [&](auto& t) { t[firstEntry] = fmt::kTypeString; }, "out of order"},
        {"entry count too low", [&](auto& t) { putU32(t, 12, 1); }, "disagrees with the entries"},
        {"short of a header", [](auto& t) { t.resize(10); }, "shorter than its header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh table for each case keeps one case's damage out of the next.
        auto table = SampleTable();
        c.damage(table);
        platform::ResourceTable index;
        std::string why;
        EXPECT_FALSE(platform::ParseResourceTable(table.data(), table.size(), index, why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    // The undamaged table must still parse, which shows that the refusals above come from the
    // damage. Its four entries are two strings, one dialog and one bitmap.
    auto intact = SampleTable();
    platform::ResourceTable index;
    std::string why;
    ASSERT_TRUE(platform::ParseResourceTable(intact.data(), intact.size(), index, why)) << why;
    EXPECT_EQ(index.entries.size(), 4u);
    std::vector<unsigned char> zeros(sizeof(fmt::TableHeader), 0);  // a header-sized blob with no magic
    EXPECT_EQ(platform::InstanceForResources(zeros.data()), nullptr);
    EXPECT_NE(std::string(platform::LoaderErrorText()).find("damaged"), std::string::npos);
}

TEST(ResourceTable, EveryTruncatedDialogIsRefused) {
    auto table = SampleTable();
    platform::ResourceTable index;
    std::string why;
    ASSERT_TRUE(platform::ParseResourceTable(table.data(), table.size(), index, why));
    auto bytes = index.Find(fmt::kTypeDialog, 101);
    ASSERT_FALSE(bytes.empty());
    platform::DialogTemplate dialog;
    // The full length must decode first, otherwise the refusals of shorter input would prove
    // nothing.
    EXPECT_TRUE(platform::DecodeDialogTemplate(bytes, dialog));
    // Runs from zero bytes up to one short of the whole, so a cut inside each field of the dialog
    // is tried.
    for (size_t length = 0; length < bytes.size(); ++length)
        EXPECT_FALSE(platform::DecodeDialogTemplate(bytes.first(length), dialog)) << "length " << length;
    std::vector<unsigned char> longer(bytes.begin(), bytes.end());
    longer.push_back(0);
    EXPECT_FALSE(platform::DecodeDialogTemplate(longer, dialog)) << "trailing bytes accepted";
}

}  // namespace
