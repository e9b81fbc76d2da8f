// SPDX-License-Identifier: MIT
// Fixed local/global memory: a handle is the block's address. Live blocks are tracked so that a
// free of something we never handed out, or a second free, fails instead of corrupting the heap.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/last_error.h"

namespace {

// LMEM_MOVEABLE (0x2) and the discard flags need real movable handles; no caller of ours does.
constexpr UINT kSupportedFlags = LMEM_FIXED | LMEM_ZEROINIT;

struct LiveBlocks {
    std::mutex lock;
    std::unordered_set<void*> blocks;
};

LiveBlocks& Live() {
    static LiveBlocks live;
    return live;
}

bool IsLive(void* block) {
    auto& live = Live();
    std::lock_guard guard(live.lock);
    return live.blocks.count(block) != 0;
}

}  // namespace

extern "C" {

HLOCAL WINAPI LocalAlloc(UINT flags, size_t bytes) {
    if (flags & ~kSupportedFlags) {
        platform::SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A zero-byte request still gets a block of its own, so the handle is distinct and freeable.
    void* block = (flags & LMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    if (!block) {
        platform::SetLastErrorCode(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto& live = Live();
    std::lock_guard guard(live.lock);
    live.blocks.insert(block);
    return block;
}

HLOCAL WINAPI LocalFree(HLOCAL memory) {
    if (!memory) return nullptr;
    auto& live = Live();
    {
        std::lock_guard guard(live.lock);
        if (live.blocks.erase(memory) == 0) {
            platform::SetLastErrorCode(ERROR_INVALID_HANDLE);
            return memory;
        }
    }
    std::free(memory);
    return nullptr;
}

void* WINAPI GlobalLock(HGLOBAL memory) {
    if (!memory || !IsLive(memory)) {
        platform::SetLastErrorCode(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return memory;
}

// Fixed blocks carry no lock count: the answer is always "no longer locked", with no error.
BOOL WINAPI GlobalUnlock(HGLOBAL memory) {
    platform::SetLastErrorCode(memory && IsLive(memory) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
    return FALSE;
}

}  // extern "C"
