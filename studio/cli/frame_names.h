// Frame ranges and the `####` patterns of plate and output names.
#pragma once

#include <optional>
#include <string>

namespace studio {

struct FrameRange {
    int first = 0;
    int last = 0;
    int Count() const { return last - first + 1; }
};

// "A" or "A-B" with A <= B; frames may be negative ("-5--2"). Null when it does not parse.
std::optional<FrameRange> ParseFrameRange(const std::string& text);

// "WxH" with both sides 1 to maxSide. Null when it does not parse.
std::optional<std::pair<int, int>> ParseSize(const std::string& text, int maxSide);

// True when the name holds a run of '#' that takes the frame number.
bool HasFramePattern(const std::string& pattern);
// The first run of '#' replaced by the frame number, zero-padded to the run's length
// (a negative frame keeps its sign in front of the digits).
std::string ExpandFramePattern(const std::string& pattern, int frame);

}  // namespace studio
