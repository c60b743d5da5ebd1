#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

namespace {

TEST(GlobalMemory, AFixedBlockIsItsOwnAddressAndIsNeverLocked)
{
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, 16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalLock(block), block);
    EXPECT_EQ(GlobalFlags(block), 0u) << "a fixed block's lock count stays 0";
    EXPECT_TRUE(GlobalUnlock(block));
    EXPECT_EQ(GlobalSize(block), 16u);
    EXPECT_EQ(GlobalHandle(block), block);
    EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, AMoveableBlockCountsItsLocks)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 10);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalFlags(block), static_cast<UINT>(GMEM_DDESHARE));
    void *first = GlobalLock(block);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, block) << "the handle is not the address";
    EXPECT_EQ(GlobalLock(block), first) << "locked data does not move";
    EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 2u);
    EXPECT_EQ(GlobalHandle(first), block);

    EXPECT_TRUE(GlobalUnlock(block)) << "still locked once";
    SetLastError(12345);
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR)) << "unlocked, not failed";
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
    EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, ZeroInitialisedBlocksGrowWithZeroesAndKeepTheirBytes)
{
    HGLOBAL block = GlobalAlloc(GHND, 4);
    auto *bytes = static_cast<unsigned char *>(GlobalLock(block));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bytes[i], 0);
    std::memcpy(bytes, "abcd", 4);
    GlobalUnlock(block);

    ASSERT_EQ(GlobalReAlloc(block, 4096, GMEM_MOVEABLE | GMEM_ZEROINIT), block) << "a moveable handle stays";
    EXPECT_EQ(GlobalSize(block), 4096u);
    bytes = static_cast<unsigned char *>(GlobalLock(block));
    EXPECT_EQ(std::memcmp(bytes, "abcd", 4), 0);
    for (int i = 4; i < 4096; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    GlobalUnlock(block);
    GlobalFree(block);
}

TEST(GlobalMemory, ALockedBlockOnlyShrinksInPlace)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 64);
    void *data = GlobalLock(block);
    EXPECT_EQ(GlobalReAlloc(block, 1 << 20, GMEM_MOVEABLE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(GlobalSize(block), 64u);
    EXPECT_EQ(GlobalReAlloc(block, 8, GMEM_MOVEABLE), block);
    EXPECT_EQ(GlobalSize(block), 8u);
    EXPECT_EQ(GlobalLock(block), data);
    GlobalUnlock(block);
    GlobalUnlock(block);
    GlobalFree(block);
}

TEST(GlobalMemory, AFixedBlockMovesOnlyWhenAllowed)
{
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, 8);
    std::memcpy(block, "12345678", 8);
    EXPECT_EQ(GlobalReAlloc(block, 1 << 16, 0), nullptr);
    HGLOBAL moved = GlobalReAlloc(block, 1 << 16, GMEM_MOVEABLE);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(std::memcmp(moved, "12345678", 8), 0);
    EXPECT_EQ(GlobalSize(moved), 1u << 16);
    if (moved != block) {
        EXPECT_EQ(GlobalSize(block), 0u) << "the old address is no block any more";
    }
    GlobalFree(moved);
}

TEST(GlobalMemory, AnEmptyMoveableBlockIsDiscardedUntilItGrows)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DISCARDABLE, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalFlags(block), static_cast<UINT>(GMEM_DISCARDED | GMEM_DISCARDABLE));
    EXPECT_EQ(GlobalLock(block), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISCARDED));
    EXPECT_EQ(GlobalSize(block), 0u);
    ASSERT_EQ(GlobalReAlloc(block, 32, GMEM_MOVEABLE), block);
    EXPECT_NE(GlobalLock(block), nullptr);
    GlobalUnlock(block);
    EXPECT_EQ(GlobalFlags(block) & GMEM_DISCARDED, 0u);
    GlobalFree(block);
}

TEST(GlobalMemory, AFreedOrForeignHandleFailsCleanly)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(GlobalFree(block), block) << "a second free fails";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalLock(block), nullptr);
    EXPECT_EQ(GlobalSize(block), 0u);
    EXPECT_EQ(GlobalFlags(block), static_cast<UINT>(GMEM_INVALID_HANDLE));
    EXPECT_EQ(GlobalReAlloc(block, 16, GMEM_MOVEABLE), nullptr);
    int onTheStack = 0;
    EXPECT_EQ(GlobalFree(&onTheStack), &onTheStack);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

TEST(GlobalMemory, LocalMemoryIsTheSameBlocks)
{
    HLOCAL block = LocalAlloc(LMEM_MOVEABLE | LMEM_DISCARDABLE | LMEM_ZEROINIT, 12);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(LocalFlags(block), static_cast<UINT>(LMEM_DISCARDABLE));
    auto *bytes = static_cast<unsigned char *>(LocalLock(block));
    EXPECT_EQ(bytes[11], 0);
    EXPECT_EQ(LocalSize(block), 12u);
    EXPECT_FALSE(LocalUnlock(block));
    EXPECT_EQ(LocalFree(block), nullptr);
    HLOCAL fixed = LocalAlloc(LPTR, 3);
    EXPECT_EQ(LocalLock(fixed), fixed);
    EXPECT_EQ(LocalFree(fixed), nullptr);
}

TEST(GlobalMemory, AnImpossibleSizeFailsInsteadOfAborting)
{
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, SIZE_T(1) << 60), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

} // namespace
