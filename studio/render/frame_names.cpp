// SPDX-License-Identifier: MIT
#include "studio/render/frame_names.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace studio {

namespace {

// A whole decimal integer, optionally negative, with nothing after it.
bool ParseInt(const std::string& text, size_t begin, size_t end, int& out) {
    if (begin >= end) return false;
    std::string part = text.substr(begin, end - begin);
    // strtol would skip leading spaces and take a '+'; this refuses both. A misplaced sign, as in
    // "5-3" or a lone "-", passes here but leaves strtol short of the end.
    if (part.find_first_not_of("-0123456789") != std::string::npos) return false;
    errno = 0;
    char* stop = nullptr;
    long v = std::strtol(part.c_str(), &stop, 10);
    // errno catches what overflows a long, the two bounds what fits a long but not an int.
    if (errno != 0 || *stop != '\0' || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

std::optional<FrameRange> ParseFrameRange(const std::string& text) {
    // The separator is the first '-' that is not a sign.
    size_t dash = text.find('-', 1);
    FrameRange r;
    if (dash == std::string::npos) {
        if (!ParseInt(text, 0, text.size(), r.first)) return std::nullopt;
        r.last = r.first;
        return r;
    }
    // In "-5--2" the search from index 1 finds the dash at 2, so the halves are "-5" and "-2".
    if (!ParseInt(text, 0, dash, r.first) || !ParseInt(text, dash + 1, text.size(), r.last)) return std::nullopt;
    if (r.last < r.first) return std::nullopt;
    return r;
}

long long FrameList::Count() const {
    long long count = 0;
    // Widened before the subtraction, as a range across most of int has more frames than an int
    // holds.
    for (const FrameRange& r : ranges) count += static_cast<long long>(r.last) - r.first + 1;
    return count;
}

std::optional<FrameList> ParseFrameList(const std::string& text) {
    std::vector<FrameRange> items;
    size_t begin = 0;
    while (true) {
        size_t comma = text.find(',', begin);
        std::optional<FrameRange> item =
            ParseFrameRange(text.substr(begin, comma == std::string::npos ? comma : comma - begin));
        // An empty item, from "1,,2", a trailing comma or an empty text, fails here too and
        // refuses the whole list.
        if (!item) return std::nullopt;
        items.push_back(*item);
        if (comma == std::string::npos) break;
        begin = comma + 1;
    }
    return MergeFrames(std::move(items));
}

FrameList MergeFrames(std::vector<FrameRange> ranges) {
    // Sorted by first frame, a range can only overlap or touch the last one in the list. From
    // 20-29, 5-7, 10 and 0-9: 5-7 vanishes in 0-9, 10 extends it to 0-10, and 20-29 stays apart.
    std::sort(ranges.begin(), ranges.end(), [](const FrameRange& a, const FrameRange& b) { return a.first < b.first; });
    FrameList list;
    for (const FrameRange& r : ranges) {
        // In 64 bits, so that last + 1 cannot overflow at INT_MAX.
        if (!list.ranges.empty() && int64_t{r.first} <= int64_t{list.ranges.back().last} + 1)
            list.ranges.back().last = std::max(list.ranges.back().last, r.last);
        else
            list.ranges.push_back(r);
    }
    return list;
}

std::string FormatFrameList(const FrameList& list) {
    std::string text;
    for (const FrameRange& r : list.ranges) {
        if (!text.empty()) text += ',';
        text += r.first == r.last ? fmt::format("{}", r.first) : fmt::format("{}-{}", r.first, r.last);
    }
    return text;
}

std::optional<std::pair<int, int>> ParseSize(const std::string& text, int maxSide) {
    size_t x = text.find('x');
    int w, h;
    // The checks run in order, so both sides are set before they are compared below; a second 'x'
    // fails as part of the height.
    if (x == std::string::npos || !ParseInt(text, 0, x, w) || !ParseInt(text, x + 1, text.size(), h))
        return std::nullopt;
    if (w < 1 || h < 1 || w > maxSide || h > maxSide) return std::nullopt;
    return std::make_pair(w, h);
}

bool HasFramePattern(const std::string& pattern) { return pattern.find('#') != std::string::npos; }

std::string ExpandFramePattern(const std::string& pattern, int frame) {
    size_t begin = pattern.find('#');
    if (begin == std::string::npos) return pattern;
    // Only the first run counts; any later '#' stays in the name as it is.
    size_t end = pattern.find_first_not_of('#', begin);
    if (end == std::string::npos) end = pattern.size();
    int width = static_cast<int>(end - begin);
    // With "####", 7 gives "0007", -7 gives "-0007", as the width counts digits without the sign,
    // and 12345 is written whole.
    std::string number =
        frame < 0 ? fmt::format("-{:0{}d}", -static_cast<long>(frame), width) : fmt::format("{:0{}d}", frame, width);
    return pattern.substr(0, begin) + number + pattern.substr(end);
}

}  // namespace studio
