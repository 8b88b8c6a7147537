#pragma once
// The counted memory block and the allocation functions that throw instead of returning null.
// Memory the system does not give throws std::bad_alloc, as the standard library's allocations
// do, so that wherever it runs out the command ends with one reason. A size no block can have (a
// negative one) throws XException "Failed to allocate memory.", OS error 0. Either failure leaves
// the old memory untouched.
#include <cstddef>

// A heap record holding size bytes of malloc'ed data; data is null while size is 0.
struct XMemBlock {
    void* data;
    int size;
};

// The caller owns the returned block and frees it with XMemBlockFree. A negative size throws.
XMemBlock* XMemBlockAlloc(int size);
// Frees the data and the record; a null block is ignored.
void XMemBlockFree(XMemBlock* block);
// Size 0 frees the data; otherwise the data is (re)allocated to size bytes, keeping the first
// bytes. A negative size throws.
void XMemBlockResize(XMemBlock* block, int size);
// Null for a null block.
void* XMemBlockData(const XMemBlock* block);

// malloc; size 0 may give null without failing.
void* XMalloc(std::size_t size);
// realloc; size 0 frees the memory and gives null.
void* XRealloc(void* memory, std::size_t size);
