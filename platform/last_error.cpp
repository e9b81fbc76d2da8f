// SPDX-License-Identifier: MIT
#include "platform/last_error.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

namespace platform {

void SetLastErrorCode(DWORD code) { lastError = code; }

}  // namespace platform

extern "C" DWORD WINAPI GetLastError() { return lastError; }
