// SPDX-License-Identifier: MIT
// Star database files: an int32 count (not zero), then that many 17-byte records (x, y, z,
// magnitude as float32, a brightness byte), little-endian and packed. Valid exactly when the
// size is 4 + 17 × count.
#pragma once

#include <cstddef>

inline constexpr size_t StarFileHeaderSize = 4;
inline constexpr size_t StarFileRecordSize = 17;
