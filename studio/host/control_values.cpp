// SPDX-License-Identifier: MIT
// The parts of the host's custom controls that do not depend on the window system.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "studio/host/spinner_value.h"

namespace studio {

std::string SpinnerText(double value, bool isFloat) {
    char text[64];
    if (!isFloat) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(std::llround(value)));
        return text;
    }
    // The shortest text that reads back as the same float.
    const float wanted = static_cast<float>(value);
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(wanted));
        if (std::strtof(text, nullptr) == wanted) break;
    }
    return text;
}

int HeldControlHandles() {
    int n = 0;
    for (const auto& [object, count] : controls::HandlesOut()) n += count;
    return n;
}

}  // namespace studio
