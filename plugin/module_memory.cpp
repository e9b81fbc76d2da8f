// SPDX-License-Identifier: MIT
#include "plugin/module_memory.h"

#include <cstdlib>

namespace {
// Wraps calloc and free with counters that let a chosen allocation fail.
long allocationsMade = 0;
long allocationsLive = 0;
long failingAllocation = 0;
}  // namespace

void* ModuleAllocate(size_t bytes) {
    ++allocationsMade;
    // With failAt 3, the third attempt after a reset returns null and the fourth goes through to
    // calloc.
    if (failingAllocation != 0 && allocationsMade == failingAllocation) return nullptr;
    // calloc(0) may answer null; a zero-sized request still needs a distinct block.
    void* block = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (block) ++allocationsLive;
    return block;
}

void* ModuleAllocateArray(size_t count, size_t size) {
    // Dividing tests the product without overflowing it, and a zero size must skip the division.
    if (size != 0 && count > static_cast<size_t>(-1) / size) {
        ++allocationsMade;
        return nullptr;
    }
    return ModuleAllocate(count * size);
}

void ModuleFree(void* block) {
    if (!block) return;
    --allocationsLive;
    std::free(block);
}

void ModuleAllocationReset(long failAt) {
    // The live count is kept, because blocks allocated before the reset may still be freed after
    // it.
    allocationsMade = 0;
    failingAllocation = failAt;
}

ModuleAllocationStats ModuleAllocationCounts() { return {allocationsMade, allocationsLive}; }
