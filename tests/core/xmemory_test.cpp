#include "core/xmemory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <gtest/gtest.h>

#include "test_helpers.h"

namespace {

struct BlockDeleter {
    void operator()(XMemBlock* block) const { XMemBlockFree(block); }
};
using BlockPtr = std::unique_ptr<XMemBlock, BlockDeleter>;

}  // namespace

TEST(XMemBlockTest, ZeroSizeHasNoData) {
    BlockPtr block(XMemBlockAlloc(0));
    EXPECT_EQ(block->data, nullptr);
    EXPECT_EQ(block->size, 0);
    EXPECT_EQ(XMemBlockData(block.get()), nullptr);
    EXPECT_EQ(XMemBlockData(nullptr), nullptr);
}

TEST(XMemBlockTest, ResizeKeepsContentAndZeroFrees) {
    BlockPtr block(XMemBlockAlloc(4));
    std::memcpy(block->data, "abcd", 4);

    XMemBlockResize(block.get(), 4096);
    ASSERT_EQ(block->size, 4096);
    EXPECT_EQ(std::memcmp(XMemBlockData(block.get()), "abcd", 4), 0);

    XMemBlockResize(block.get(), 2);
    ASSERT_EQ(block->size, 2);
    EXPECT_EQ(std::memcmp(block->data, "ab", 2), 0);

    XMemBlockResize(block.get(), 0);
    EXPECT_EQ(block->data, nullptr);
    EXPECT_EQ(block->size, 0);

    // A block without data gets a fresh allocation.
    XMemBlockResize(block.get(), 8);
    EXPECT_NE(block->data, nullptr);
    EXPECT_EQ(block->size, 8);
}

TEST(XMemBlockTest, NegativeSizesThrowAndLeaveTheBlock) {
    XException e = ThrownBy([] { XMemBlockAlloc(-1); });
    EXPECT_STREQ(e.what(), "Failed to allocate memory.");
    EXPECT_EQ(e.OsError(), 0);

    BlockPtr block(XMemBlockAlloc(3));
    std::memcpy(block->data, "xyz", 3);
    e = ThrownBy([&] { XMemBlockResize(block.get(), -5); });
    EXPECT_STREQ(e.what(), "Failed to allocate memory.");
    EXPECT_EQ(block->size, 3);
    EXPECT_EQ(std::memcmp(block->data, "xyz", 3), 0);
}

TEST(XReallocTest, ZeroSizeFreesAndGivesNull) {
    void* memory = XMalloc(16);
    ASSERT_NE(memory, nullptr);
    memory = XRealloc(memory, 32);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(XRealloc(memory, 0), nullptr);  // freed, or the sanitizer build reports a leak
}

// Memory the system cannot give is no fault of the data: it ends the command as any allocation
// of the standard library's does, with the message the status gives for it.
TEST(XMemoryTest, MemoryTheSystemCannotGiveIsTheStandardFailure) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator stops the process instead of returning null";
#else
    const std::size_t tooMuch = SIZE_MAX - 4096;
    EXPECT_THROW(XMalloc(tooMuch), std::bad_alloc);
    void* kept = XMalloc(3);
    std::memcpy(kept, "xyz", 3);
    EXPECT_THROW(XRealloc(kept, tooMuch), std::bad_alloc);
    EXPECT_EQ(std::memcmp(kept, "xyz", 3), 0);
    std::free(kept);
#endif
}
