// SPDX-License-Identifier: MIT
// Frame ranges and the `####` patterns of plate and output names.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace studio {

struct FrameRange {
    int first = 0;
    int last = 0;
    // Callers keep ranges below 2^31 frames (the render plan refuses longer ones).
    int Count() const { return last - first + 1; }
};

// "A" or "A-B" with A <= B; frames may be negative ("-5--2"). Null when it does not parse.
std::optional<FrameRange> ParseFrameRange(const std::string& text);

// The frames of a render: ranges in increasing order that neither overlap nor touch.
struct FrameList {
    std::vector<FrameRange> ranges;
    long long Count() const;
    int First() const { return ranges.front().first; }
    int Last() const { return ranges.back().last; }
};

// One frame or range as ParseFrameRange takes it, or several separated by commas
// ("0-9,15,20-29"), in any order and overlapping; the list merges them. Null when an item
// does not parse.
std::optional<FrameList> ParseFrameList(const std::string& text);
// Ranges in any order, overlapping or not, as one list.
FrameList MergeFrames(std::vector<FrameRange> ranges);
// The list as ParseFrameList takes it back: "3,17-19".
std::string FormatFrameList(const FrameList& list);

// "WxH" with both sides 1 to maxSide. Null when it does not parse.
std::optional<std::pair<int, int>> ParseSize(const std::string& text, int maxSide);

// True when the name holds a run of '#' that takes the frame number.
bool HasFramePattern(const std::string& pattern);
// The first run of '#' replaced by the frame number, zero-padded to the run's length
// (a negative frame keeps its sign in front of the digits).
std::string ExpandFramePattern(const std::string& pattern, int frame);

}  // namespace studio
