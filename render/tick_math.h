// SPDX-License-Identifier: MIT
// Tick arithmetic that stays defined at the ends of the time line.
#pragma once

#include <cmath>
#include <cstdint>

#include "host/types.h"

// A 32-bit tick difference as two's-complement arithmetic gives it, without signed overflow.
inline TimeValue WrapTicks(int64_t ticks) {
    return static_cast<TimeValue>(static_cast<uint32_t>(static_cast<uint64_t>(ticks)));
}

// A floating-point time truncated toward zero to ticks, held at the ends of the time line.
inline TimeValue TruncateTicks(float t) {
    if (std::isnan(t)) return 0;
    if (t >= 2147483648.0f) return INT32_MAX;
    if (t <= -2147483648.0f) return INT32_MIN;
    return static_cast<TimeValue>(t);
}
