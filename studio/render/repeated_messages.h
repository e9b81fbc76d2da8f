// SPDX-License-Identifier: MIT
// Messages that come again, identically, frame after frame: shown the first time, then only
// counted, so that 100 frames with a missing camera print one error and one count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace studio {

class RepeatedMessages {
public:
    // True the first time this exact text comes: print it then. Later calls count it.
    bool First(const std::string& text);
    // For each text that came more than once, in the order they first came, with its first
    // line: ""TEXT" came again for N more frames (M in all)".
    std::vector<std::string> Summary() const;

private:
    struct Seen {
        std::string text;
        int64_t count;
    };
    std::vector<Seen> seen_;
};

}  // namespace studio
