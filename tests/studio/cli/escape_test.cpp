// SPDX-License-Identifier: MIT
// Texts from files and libraries before they reach a terminal: hostile ones come out as
// plain printable text, ordinary ones unchanged.
#include "studio/text/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Escaped, HostileTextsComeOutPrintable) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"Camera", "Camera"},
        {"", ""},
        // A title change and a screen clear, as a glTF name may carry them.
        {"\x1b]0;owned\x07\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
        {"tab\there\nnew\rline", "tab\\x09here\\x0anew\\x0dline"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7f", "del\\x7f"},
        // Well-formed UTF-8 stays: two, three and four bytes.
        {"Caf\xc3\xa9 \xe2\x98\x85 \xf0\x9f\x8c\x9f", "Caf\xc3\xa9 \xe2\x98\x85 \xf0\x9f\x8c\x9f"},
        // C1 controls written as UTF-8 (U+009B is a CSI on some terminals).
        {"\xc2\x9b"
         "31m",
         "\\xc2\\x9b31m"},
        {"\xc2\xa0", "\xc2\xa0"},
        // Stray and cut sequences, overlong forms, surrogates, past U+10FFFF.
        {"\xe1", "\\xe1"},
        {"a\xe1"
         "b",
         "a\\xe1b"},
        {"\xe2\x98", "\\xe2\\x98"},
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"\xff\xfe", "\\xff\\xfe"},
        {"\x80"
         "continuation",
         "\\x80continuation"},
    };
    for (const Case& c : cases) EXPECT_EQ(studio::Escaped(c.in), c.out) << "input of " << c.in.size() << " bytes";
}

TEST(Escaped, LongValuesAreCutWithACountAndNeverInsideACharacter) {
    const std::string name(300, 'n');
    EXPECT_EQ(studio::Escaped(name), std::string(studio::EscapedKeep, 'n') + "... (140 more bytes)");
    EXPECT_EQ(studio::Escaped(name, 0), name) << "0 keeps everything";
    EXPECT_EQ(studio::Escaped(name, 300), name);
    EXPECT_EQ(studio::Escaped(name, 299), std::string(299, 'n') + "... (1 more bytes)");
    // A three-byte character that would straddle the limit is left out whole.
    EXPECT_EQ(studio::Escaped("ab\xe2\x98\x85"
                              "cd",
                              4),
              "ab... (5 more bytes)");
    // The limit counts input bytes, not the longer escaped form.
    EXPECT_EQ(studio::Escaped("\x1b\x1b\x1b", 2), "\\x1b\\x1b... (1 more bytes)");
}

TEST(Escaped, EscapingTwiceChangesNothing) {
    for (const char* text : {"\x1b[2J", "a\xe1z", "plain", "\xc3\xa9"}) {
        const std::string once = studio::Escaped(text, 0);
        EXPECT_EQ(studio::Escaped(once, 0), once) << once;
    }
}

}  // namespace
