/*
 * Turns the text of frame and size arguments into checked integers and puts a frame number into a
 * file name. ParseFrameRange and ParseSize cut their text at a separator and hand the pieces to
 * ParseInt, which accepts a piece whole or refuses it. Failure comes back as an empty optional,
 * without a message, so the caller words the error.
 */
#include "studio/cli/frame_names.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fmt/format.h>

namespace studio {

namespace {

// A whole decimal integer, optionally negative, with nothing after it.
bool ParseInt(const std::string& text, size_t begin, size_t end, int& out) {
    if (begin >= end) return false;
    std::string part = text.substr(begin, end - begin);
    // strtol would also take leading blanks and a '+'; this keeps both out.
    if (part.find_first_not_of("-0123456789") != std::string::npos) return false;
    errno = 0;
    char* stop = nullptr;
    long v = std::strtol(part.c_str(), &stop, 10);
    if (errno != 0 || *stop != '\0' || v < INT_MIN / 2 || v > INT_MAX / 2) return false;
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
    // "-5--2" has its separator at index 2, so the pieces are "-5" and "-2".
    if (!ParseInt(text, 0, dash, r.first) || !ParseInt(text, dash + 1, text.size(), r.last)) return std::nullopt;
    if (r.last < r.first) return std::nullopt;
    return r;
}

std::optional<std::pair<int, int>> ParseSize(const std::string& text, int maxSide) {
    size_t x = text.find('x');
    int w, h;
    if (x == std::string::npos || !ParseInt(text, 0, x, w) || !ParseInt(text, x + 1, text.size(), h)) return std::nullopt;
    if (w < 1 || h < 1 || w > maxSide || h > maxSide) return std::nullopt;
    return std::make_pair(w, h);
}

bool HasFramePattern(const std::string& pattern) { return pattern.find('#') != std::string::npos; }

std::string ExpandFramePattern(const std::string& pattern, int frame) {
    size_t begin = pattern.find('#');
    if (begin == std::string::npos) return pattern;
    size_t end = pattern.find_first_not_of('#', begin);
    if (end == std::string::npos) end = pattern.size();
    int width = static_cast<int>(end - begin);
    // The sign stands outside the padded width: ### gives 007 for 7 and -007 for -7. A number
    // longer than the run is not cut, so ## gives 123 for 123.
    std::string number = frame < 0 ? fmt::format("-{:0{}d}", -static_cast<long>(frame), width)
                                   : fmt::format("{:0{}d}", frame, width);
    return pattern.substr(0, begin) + number + pattern.substr(end);
}

}  // namespace studio
