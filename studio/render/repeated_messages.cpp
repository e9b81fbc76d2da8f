// SPDX-License-Identifier: MIT
#include "studio/render/repeated_messages.h"

#include <fmt/format.h>

#include "studio/text/escape.h"

namespace studio {

bool RepeatedMessages::First(const std::string& text) {
    // A render reports a handful of different errors at most: a list is enough.
    for (Seen& s : seen_) {
        if (s.text == text) {
            ++s.count;
            return false;
        }
    }
    seen_.push_back({text, 1});
    return true;
}

std::vector<std::string> RepeatedMessages::Summary() const {
    std::vector<std::string> lines;
    for (const Seen& s : seen_)
        if (s.count > 1)
            lines.push_back(fmt::format("\"{}\" came again for {} more frames ({} in all)",
                                        Escaped(s.text.substr(0, s.text.find('\n'))), s.count - 1, s.count));
    return lines;
}

}  // namespace studio
