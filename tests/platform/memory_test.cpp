// SPDX-License-Identifier: MIT
// Fixed local memory: what the host allocates the module frees, and nothing is freed twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/win32.h"

namespace {

TEST(LocalMemory, ZeroInitAndFixedBlocks) {
    // LPTR asks for zeroed fixed memory, so all 4096 bytes must read 0; the LMEM_FIXED block below
    // makes no such promise, so the test fills it before reading it.
    auto* zeroed = static_cast<unsigned char*>(LocalAlloc(LPTR, 4096));
    ASSERT_NE(zeroed, nullptr);
    EXPECT_TRUE(std::all_of(zeroed, zeroed + 4096, [](unsigned char b) { return b == 0; }));
    auto* fixed = static_cast<unsigned char*>(LocalAlloc(LMEM_FIXED, 16));
    ASSERT_NE(fixed, nullptr);
    std::fill(fixed, fixed + 16, 0xAB);
    EXPECT_EQ(GlobalLock(fixed), fixed);  // a fixed block's handle is its address
    EXPECT_FALSE(GlobalUnlock(fixed));
    // A FALSE from GlobalUnlock is ambiguous on its own. The last error tells the cases apart:
    // ERROR_SUCCESS here, ERROR_INVALID_HANDLE for the bad handles in StrictAboutHandles.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(fixed[15], 0xAB);
    EXPECT_EQ(LocalFree(zeroed), nullptr);
    EXPECT_EQ(LocalFree(fixed), nullptr);
}

TEST(LocalMemory, ZeroByteBlocksAreDistinctAndFreeable) {
    std::set<HLOCAL> blocks;
    for (int i = 0; i < 4; ++i) blocks.insert(LocalAlloc(LMEM_FIXED, 0));
    // The set drops duplicates, so two zero-byte blocks sharing an address would leave fewer than
    // four entries, and the loop below would then miss a block.
    EXPECT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks.count(nullptr), 0u);
    for (HLOCAL block : blocks) EXPECT_EQ(LocalFree(block), nullptr);
}

TEST(LocalMemory, StrictAboutHandles) {
    HLOCAL block = LocalAlloc(LPTR, 8);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(LocalFree(block), nullptr);
    int onStack = 0;
    // Neither handle is dereferenced here. The first keeps the address of a block already
    // released, the second points at a local variable that no allocation returned.
    const struct {
        const char* what;
        HLOCAL handle;
    } foreign[] = {{"freed twice", block}, {"never allocated", &onStack}};
    for (const auto& c : foreign) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LocalFree(c.handle), c.handle);  // failure answers the handle back
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(GlobalLock(c.handle), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_FALSE(GlobalUnlock(c.handle));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    // Null answers null, which is also what a successful free answers, so freeing null counts as
    // success.
    EXPECT_EQ(LocalFree(nullptr), nullptr);
    EXPECT_EQ(GlobalLock(nullptr), nullptr);
    const UINT kMoveable = 0x0002;
    EXPECT_EQ(LocalAlloc(kMoveable, 8), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
