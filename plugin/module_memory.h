// SPDX-License-Identifier: MIT
// The module's one door to the heap for its per-run buffers, so that tests can make
// any single allocation fail and check that every path gives its memory back.
#pragma once

#include <cstddef>

// Zero-filled block of bytes, or null when it cannot be had.
void* ModuleAllocate(size_t bytes);
// Element array helper: null when count × size does not fit or the block cannot be had.
void* ModuleAllocateArray(size_t count, size_t size);
void ModuleFree(void* block);

// Test hooks: allocations are numbered from 1 after each reset; failAt 0 fails none.
struct ModuleAllocationStats {
    long made = 0;  // allocations attempted since the reset
    long live = 0;  // blocks not yet freed
};
void ModuleAllocationReset(long failAt);
ModuleAllocationStats ModuleAllocationCounts();
