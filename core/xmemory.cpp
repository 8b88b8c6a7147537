/*
 * Wraps malloc and realloc so that failure becomes an exception, and builds a sized block on top
 * of them. A block is two allocations, the record and its data, and the functions keep data null
 * exactly while size is 0.
 */
#include "core/xmemory.h"

#include <cassert>
#include <cstdlib>
#include <new>

#include "core/xexception.h"

namespace {
const char kAllocFailed[] = "Failed to allocate memory.";
}  // namespace

void* XMalloc(std::size_t size) {
    void* memory = std::malloc(size);
    if (memory == nullptr && size != 0) throw std::bad_alloc();
    return memory;
}

void* XRealloc(void* memory, std::size_t size) {
    // realloc(p, 0) is implementation-defined (and undefined in C23); spell out the free.
    if (size == 0) {
        std::free(memory);
        return nullptr;
    }
    void* moved = std::realloc(memory, size);
    if (moved == nullptr) throw std::bad_alloc();
    return moved;
}

XMemBlock* XMemBlockAlloc(int size) {
    if (size < 0) XThrowError(0, "%s", kAllocFailed);
    auto* block = static_cast<XMemBlock*>(XMalloc(sizeof(XMemBlock)));
    block->data = nullptr;
    block->size = size;
    if (size > 0) {
        // Plain malloc rather than XMalloc, because the record must be freed before the exception
        // leaves.
        block->data = std::malloc(static_cast<std::size_t>(size));
        if (block->data == nullptr) {
            std::free(block);
            throw std::bad_alloc();
        }
    }
    return block;
}

void XMemBlockFree(XMemBlock* block) {
    if (block == nullptr) return;
    std::free(block->data);
    std::free(block);
}

void XMemBlockResize(XMemBlock* block, int size) {
    // The block must not be null here, unlike in XMemBlockFree and XMemBlockData.
    assert(block != nullptr);
    if (size < 0) XThrowError(0, "%s", kAllocFailed);
    if (size == 0) {
        std::free(block->data);
        block->data = nullptr;
    } else if (block->data != nullptr) {
        // If this throws, data still points to the old memory and size is not yet changed, so the
        // block stays consistent. Bytes gained by growing are uninitialized.
        block->data = XRealloc(block->data, static_cast<std::size_t>(size));
    } else {
        block->data = XMalloc(static_cast<std::size_t>(size));
    }
    block->size = size;
}

void* XMemBlockData(const XMemBlock* block) {
    return block != nullptr ? block->data : nullptr;
}
