// SPDX-License-Identifier: MIT
// Numbers on the command line are decimal: a leading zero is a digit, never a base.
#pragma once

#include <cstdint>
#include <string_view>

namespace studio {

// An optional sign and decimal digits, nothing else, from min to max.
inline bool ParseDecimal(std::string_view text, int64_t min, int64_t max, int64_t& out) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    // Far past any limit here, yet nowhere near overflowing 64 bits.
    constexpr int64_t cap = int64_t{1} << 62;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
        if (v > cap) return false;
    }
    if (negative) v = -v;
    if (v < min || v > max) return false;
    out = v;
    return true;
}

}  // namespace studio
