// SPDX-License-Identifier: MIT
// The texts frame files carry: one rule for both formats, PNG's, which is the stricter.
#include <algorithm>
#include <string>
#include <vector>

#include "studio/image/exr_attributes.h"
#include "studio/image/image_io.h"
#include "studio/text/escape.h"

namespace studio {

// Decides which texts may go into a frame file. CheckTexts judges a whole list and stops at the
// first bad entry, which it names in error. CarriedTexts drops the bad entries instead, by running
// CheckTexts over the list it is building.
bool CheckTexts(const std::string& path, const std::vector<ImageText>& texts, std::string& error) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& key = texts[i].key;
        const auto printable = [](char c) {
            // Plain char may be signed, and bytes from 0xA1 up would then compare as negative.
            const unsigned char u = static_cast<unsigned char>(c);
            return (u >= 0x20 && u <= 0x7E) || u >= 0xA1;
        };
        std::string why;
        if (key.empty() || key.size() > 79)
            why = "its key must be 1 to 79 characters";
        else if (!std::all_of(key.begin(), key.end(), printable))
            why = "its key holds a character that is not printable Latin-1";
        else if (key.front() == ' ' || key.back() == ' ' || key.find("  ") != std::string::npos)
            why = "its key has a leading, trailing or doubled space";
        else if (texts[i].value.find('\0') != std::string::npos)
            why = "its value holds a NUL byte";
        else if (std::any_of(texts.begin(), texts.begin() + std::ptrdiff_t(i),
                             [&](const ImageText& t) { return t.key == key; }))
            why = "its key comes twice";
        if (!why.empty()) {
            error = path + ": the text \"" + Escaped(key, 80) + "\" cannot be written: " + why;
            return false;
        }
    }
    return true;
}

std::vector<ImageText> CarriedTexts(const std::vector<ImageText>& texts, bool exr) {
    std::vector<ImageText> kept;
    std::string unused;
    for (const ImageText& t : texts) {
        kept.push_back(t);
        // The list passed before t joined it, so a failure is t's own: of the keys A, A, B the
        // second A goes and the first stays.
        if (!CheckTexts("", kept, unused) || (exr && ExrLayoutAttribute(t.key.c_str()))) kept.pop_back();
    }
    return kept;
}

// The pointer leads into texts, so it holds only while that vector lives unchanged; null means no
// such key.
const std::string* FindText(const std::vector<ImageText>& texts, const std::string& key) {
    for (const ImageText& t : texts)
        if (t.key == key) return &t.value;
    return nullptr;
}

}  // namespace studio
