// SPDX-License-Identifier: MIT
// The per-thread error code that GetLastError answers; set by every part of the platform layer.
#pragma once

#include "platform/win32.h"

namespace platform {

void SetLastErrorCode(DWORD code);

}  // namespace platform
