// Global and local memory: one table of blocks under one lock.
#include "globalmemory.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace kplatform {

namespace {

// No block may be larger than this: beyond it an allocation fails with
// ERROR_NOT_ENOUGH_MEMORY instead of asking the allocator for the impossible.
const SIZE_T kMaximumBlock = SIZE_T(1) << 36;

struct Block
{
    unsigned char *data = nullptr; // null only while discarded
    SIZE_T size = 0;
    bool moveable = false;
    bool discardable = false;
    bool ddeShare = false;
    unsigned lockCount = 0;
};

struct BlockTable
{
    std::mutex mutex;
    // Fixed blocks are keyed by their address; moveable ones by a handle that is
    // an odd offset into their record, which no allocation can return as an address.
    std::unordered_map<HGLOBAL, std::unique_ptr<Block>> blocks;
    std::unordered_map<const void *, HGLOBAL> byAddress;
};

BlockTable &table()
{
    static BlockTable blocks;
    return blocks;
}

unsigned char *allocateData(SIZE_T size, bool zero)
{
    // Zero-sized fixed blocks still need an address of their own.
    const SIZE_T bytes = size ? size : 1;
    void *data = zero ? std::calloc(1, bytes) : std::malloc(bytes);
    return static_cast<unsigned char *>(data);
}

// Expects the table lock.
Block *findBlock(HGLOBAL handle)
{
    auto found = table().blocks.find(handle);
    return found == table().blocks.end() ? nullptr : found->second.get();
}

HGLOBAL allocate(UINT flags, SIZE_T bytes)
{
    if (bytes > kMaximumBlock) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto block = std::make_unique<Block>();
    block->moveable = (flags & GMEM_MOVEABLE) != 0;
    block->discardable = block->moveable && (flags & GMEM_DISCARDABLE) != 0;
    block->ddeShare = (flags & GMEM_DDESHARE) != 0;
    block->size = bytes;
    // A moveable block of no bytes starts out discarded, as on Windows.
    if (!block->moveable || bytes) {
        block->data = allocateData(bytes, (flags & GMEM_ZEROINIT) != 0);
        if (!block->data) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    HGLOBAL handle = block->moveable ? reinterpret_cast<HGLOBAL>(reinterpret_cast<uintptr_t>(block.get()) + 4)
                                     : static_cast<HGLOBAL>(block->data);
    std::lock_guard<std::mutex> lock(table().mutex);
    if (block->data)
        table().byAddress[block->data] = handle;
    table().blocks.emplace(handle, std::move(block));
    return handle;
}

// Replaces a block's data with `size` bytes at a new address, keeping the
// first bytes. Expects the table lock.
bool moveData(Block &block, HGLOBAL handle, SIZE_T size, bool zero)
{
    // calloc zeroes the whole block; the copy then overwrites the kept bytes.
    unsigned char *data = allocateData(size, zero);
    if (!data)
        return false;
    if (block.data) {
        std::memcpy(data, block.data, std::min(size, block.size));
        table().byAddress.erase(block.data);
        std::free(block.data);
    }
    block.data = data;
    block.size = size;
    table().byAddress[data] = handle;
    return true;
}

HGLOBAL reallocate(HGLOBAL handle, SIZE_T bytes, UINT flags)
{
    std::lock_guard<std::mutex> lock(table().mutex);
    Block *block = findBlock(handle);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (flags & GMEM_MODIFY) {
        // Only the discardable attribute of a moveable block can be changed here.
        if (block->moveable)
            block->discardable = (flags & GMEM_DISCARDABLE) != 0;
        return handle;
    }
    if (bytes > kMaximumBlock) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const bool zero = (flags & GMEM_ZEROINIT) != 0;
    if (block->moveable) {
        if (bytes == 0) {
            if (block->lockCount) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            if (block->data) {
                table().byAddress.erase(block->data);
                std::free(block->data);
            }
            block->data = nullptr;
            block->size = 0;
            return handle;
        }
        if (block->lockCount && bytes > block->size) {
            // Locked data must stay where the lock holders see it.
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (block->data && bytes <= block->size) {
            block->size = bytes;
            return handle;
        }
        if (!moveData(*block, handle, bytes, zero)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        return handle;
    }
    if (bytes <= block->size) {
        block->size = bytes;
        return handle;
    }
    if (!(flags & GMEM_MOVEABLE)) {
        // A fixed block moves only when the caller allows it.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    unsigned char *data = allocateData(bytes, zero);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::memcpy(data, block->data, block->size);
    auto owned = std::move(table().blocks[handle]);
    table().blocks.erase(handle);
    table().byAddress.erase(owned->data);
    std::free(owned->data);
    owned->data = data;
    owned->size = bytes;
    const HGLOBAL moved = static_cast<HGLOBAL>(data);
    table().byAddress[data] = moved;
    table().blocks.emplace(moved, std::move(owned));
    return moved;
}

LPVOID lockBlock(HGLOBAL handle)
{
    std::lock_guard<std::mutex> lock(table().mutex);
    Block *block = findBlock(handle);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!block->data) {
        SetLastError(ERROR_DISCARDED);
        return nullptr;
    }
    if (block->moveable)
        ++block->lockCount;
    return block->data;
}

BOOL unlockBlock(HGLOBAL handle)
{
    std::lock_guard<std::mutex> lock(table().mutex);
    Block *block = findBlock(handle);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!block->moveable)
        return TRUE; // fixed blocks are never locked
    if (block->lockCount == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    if (--block->lockCount > 0)
        return TRUE;
    SetLastError(NO_ERROR);
    return FALSE;
}

SIZE_T blockSize(HGLOBAL handle)
{
    std::lock_guard<std::mutex> lock(table().mutex);
    Block *block = findBlock(handle);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return block->data ? block->size : 0;
}

HGLOBAL freeBlock(HGLOBAL handle)
{
    if (!handle)
        return nullptr; // freeing nothing succeeds, so cleanup paths need no test
    std::unique_ptr<Block> owned;
    {
        std::lock_guard<std::mutex> lock(table().mutex);
        auto found = table().blocks.find(handle);
        if (found == table().blocks.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return handle;
        }
        owned = std::move(found->second);
        table().blocks.erase(found);
        if (owned->data)
            table().byAddress.erase(owned->data);
    }
    std::free(owned->data);
    return nullptr;
}

UINT blockFlags(HGLOBAL handle, UINT discardableFlag)
{
    std::lock_guard<std::mutex> lock(table().mutex);
    Block *block = findBlock(handle);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return GMEM_INVALID_HANDLE;
    }
    if (!block->moveable)
        return 0;
    UINT flags = std::min(block->lockCount, 255u);
    if (block->discardable)
        flags |= discardableFlag;
    if (!block->data)
        flags |= GMEM_DISCARDED;
    if (block->ddeShare)
        flags |= GMEM_DDESHARE;
    return flags;
}

HGLOBAL handleOf(LPCVOID address)
{
    std::lock_guard<std::mutex> lock(table().mutex);
    auto found = table().byAddress.find(address);
    if (found == table().byAddress.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return found->second;
}

UINT localToGlobalFlags(UINT flags)
{
    // LMEM_DISCARDABLE has a spelling of its own; the other bits are shared.
    const bool discardable = (flags & LMEM_DISCARDABLE) != 0;
    flags &= ~static_cast<UINT>(LMEM_DISCARDABLE);
    return discardable ? flags | GMEM_DISCARDABLE : flags;
}

} // namespace

HGLOBAL globalFromBytes(const void *data, size_t size, UINT flags)
{
    HGLOBAL handle = allocate(flags, size);
    if (!handle)
        return nullptr;
    if (size) {
        void *target = lockBlock(handle);
        std::memcpy(target, data, size);
        unlockBlock(handle);
    }
    return handle;
}

bool isGlobalHandle(HGLOBAL handle)
{
    std::lock_guard<std::mutex> lock(table().mutex);
    return findBlock(handle) != nullptr;
}

bool globalBytes(HGLOBAL handle, std::vector<unsigned char> &bytes)
{
    std::lock_guard<std::mutex> lock(table().mutex);
    Block *block = findBlock(handle);
    if (!block || !block->data)
        return false;
    bytes.assign(block->data, block->data + block->size);
    return true;
}

} // namespace kplatform

using namespace kplatform;

HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes)
{
    return allocate(uFlags, dwBytes);
}

HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags)
{
    return reallocate(hMem, dwBytes, uFlags);
}

LPVOID WINAPI GlobalLock(HGLOBAL hMem)
{
    return lockBlock(hMem);
}

BOOL WINAPI GlobalUnlock(HGLOBAL hMem)
{
    return unlockBlock(hMem);
}

SIZE_T WINAPI GlobalSize(HGLOBAL hMem)
{
    return blockSize(hMem);
}

HGLOBAL WINAPI GlobalFree(HGLOBAL hMem)
{
    return freeBlock(hMem);
}

UINT WINAPI GlobalFlags(HGLOBAL hMem)
{
    return blockFlags(hMem, GMEM_DISCARDABLE);
}

HGLOBAL WINAPI GlobalHandle(LPCVOID pMem)
{
    return handleOf(pMem);
}

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes)
{
    return allocate(localToGlobalFlags(uFlags), uBytes);
}

HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags)
{
    return reallocate(hMem, uBytes, localToGlobalFlags(uFlags));
}

LPVOID WINAPI LocalLock(HLOCAL hMem)
{
    return lockBlock(hMem);
}

BOOL WINAPI LocalUnlock(HLOCAL hMem)
{
    return unlockBlock(hMem);
}

SIZE_T WINAPI LocalSize(HLOCAL hMem)
{
    return blockSize(hMem);
}

HLOCAL WINAPI LocalFree(HLOCAL hMem)
{
    return freeBlock(hMem);
}

UINT WINAPI LocalFlags(HLOCAL hMem)
{
    return blockFlags(hMem, LMEM_DISCARDABLE);
}

HLOCAL WINAPI LocalHandle(LPCVOID pMem)
{
    return handleOf(pMem);
}
