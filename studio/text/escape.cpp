// SPDX-License-Identifier: MIT
#include "studio/text/escape.h"

#include <cstdint>

namespace studio {

namespace {

// Length of the well-formed UTF-8 sequence at text[i] (2 to 4), or 0 when there is none:
// no overlong forms, no surrogates, nothing past U+10FFFF.
size_t Utf8Length(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t b0 = byte(i);
    size_t n;
    uint8_t lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return n;
}

void AppendHex(std::string& out, uint8_t b) {
    static const char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[b >> 4];
    out += digits[b & 0xF];
}

}  // namespace

std::string Escaped(std::string_view text, size_t keep) {
    std::string out;
    out.reserve(text.size() < 64 ? text.size() : 64);
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<uint8_t>(text[i]);
        size_t n = 1;
        if (b >= 0x80) n = Utf8Length(text, i);
        if (n == 0) n = 1;
        if (keep != 0 && i + n > keep) break;
        const bool c1 = b == 0xC2 && n == 2 && static_cast<uint8_t>(text[i + 1]) < 0xA0;
        if (b < 0x20 || b == 0x7F || (b >= 0x80 && n == 1) || c1) {
            // Control characters, C1 ones (U+0080 to U+009F) too, and stray bytes.
            for (size_t k = 0; k < n; ++k) AppendHex(out, static_cast<uint8_t>(text[i + k]));
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    if (i < text.size()) out += "... (" + std::to_string(text.size() - i) + " more bytes)";
    return out;
}

}  // namespace studio
