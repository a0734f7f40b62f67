// The block pool: a freed block comes back for the next request of its size class and never for a
// larger one, over-aligned and oversized requests are served and not kept, a warm pool takes
// nothing from the heap, and idle blocks stay visible to AddressSanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/BlockPool.h"
#include "support/AllocationCounter.h"

using engine::BlockPool;

namespace {
bool AlignedTo(const void* p, std::size_t a) { return reinterpret_cast<std::uintptr_t>(p) % a == 0; }
}  // namespace

TEST(BlockPool, FreedBlockServesTheNextRequestOfItsClassOnly) {
    BlockPool pool(1 << 16);
    struct Case {
        std::size_t size, sameClass, largerClass;
    };
    // Blocks step by 16 bytes up to 1 KiB, then double; a 16-byte header is included.
    const Case cases[] = {{1, 16, 17}, {100, 112, 113}, {1000, 1008, 1009}, {1100, 2032, 2033}, {5000, 8176, 8177}};
    for (const Case& c : cases) {
        void* a = pool.Allocate(c.size);
        EXPECT_TRUE(AlignedTo(a, alignof(std::max_align_t))) << c.size;
        std::memset(a, 0xab, c.size);
        pool.Free(a);
        EXPECT_EQ(pool.IdleBlocks(), 1u);
        void* larger = pool.Allocate(c.largerClass);
        EXPECT_NE(larger, a) << "a block of " << c.size << " is too small for " << c.largerClass;
        std::memset(larger, 0xcd, c.largerClass);
        void* same = pool.Allocate(c.sameClass);
        EXPECT_EQ(same, a) << c.sameClass << " fits the block freed by " << c.size;
        std::memset(same, 0xef, c.sameClass);
        EXPECT_EQ(pool.IdleBlocks(), 0u);
        pool.Free(same);
        pool.Free(larger);
        EXPECT_EQ(pool.IdleBlocks(), 2u);
        pool.ReleaseIdle();
        EXPECT_EQ(pool.IdleBlocks(), 0u);
    }
}

TEST(BlockPool, OverAlignedAndOversizedRequestsAreServedUnkept) {
    BlockPool pool(256);
    for (std::size_t alignment : {32u, 64u, 256u}) {
        void* p = pool.Allocate(100, alignment);
        EXPECT_TRUE(AlignedTo(p, alignment)) << alignment;
        std::memset(p, 1, 100);
        pool.Free(p);
    }
    void* big = pool.Allocate(1000);  // past the pool's largest kept block
    std::memset(big, 2, 1000);
    pool.Free(big);
    EXPECT_EQ(pool.IdleBlocks(), 0u);
    pool.Free(nullptr);
}

TEST(BlockPool, WarmPoolTakesNothingFromTheHeap) {
    if (!test_support::AllocationCountingAvailable()) GTEST_SKIP() << "allocation counting needs the plain operator new";
    BlockPool pool(1 << 20);
    std::vector<void*> live;
    live.reserve(300);
    // A wave of mixed sizes taken together and handed back, like the routines of a busy frame.
    auto wave = [&] {
        for (std::size_t i = 0; i < 300; ++i) live.push_back(pool.Allocate(24 + (i % 7) * 90));
        for (void* p : live) pool.Free(p);
        live.clear();
    };
    test_support::StartCountingAllocations();
    wave();
    const long first = test_support::StopCountingAllocations();
    EXPECT_EQ(first, 300) << "each block of the first wave is fresh";
    test_support::StartCountingAllocations();
    wave();
    wave();
    EXPECT_EQ(test_support::StopCountingAllocations(), 0);
    pool.ReleaseIdle();
}

// Blocks reserved ahead serve as many requests of their class without the heap, and a size the
// pool does not keep reserves nothing.
TEST(BlockPool, ReservedBlocksServeTheirRequestsWithoutTheHeap) {
    if (!test_support::AllocationCountingAvailable()) GTEST_SKIP() << "allocation counting needs the plain operator new";
    BlockPool pool(4096);
    pool.Reserve(144, 5);
    pool.Reserve(10000, 3);
    EXPECT_EQ(pool.IdleBlocks(), 5u);
    std::vector<void*> live;
    live.reserve(6);
    test_support::StartCountingAllocations();
    for (int i = 0; i < 5; ++i) live.push_back(pool.Allocate(130 + static_cast<std::size_t>(i)));
    EXPECT_EQ(test_support::StopCountingAllocations(), 0);
    test_support::StartCountingAllocations();
    live.push_back(pool.Allocate(144));
    EXPECT_EQ(test_support::StopCountingAllocations(), 1) << "only five were reserved";
    for (void* p : live) std::memset(p, 0x5a, 130);
    for (void* p : live) pool.Free(p);
    EXPECT_EQ(pool.IdleBlocks(), 6u);
    pool.ReleaseIdle();
}

#if defined(__SANITIZE_ADDRESS__)
// An idle block is poisoned, so a stale pointer into a pooled block is still reported.
TEST(BlockPoolDeathTest, ReadingAnIdleBlockIsReported) {
    BlockPool pool(4096);
    auto* p = static_cast<volatile unsigned char*>(pool.Allocate(64));
    p[0] = 7;
    pool.Free(const_cast<unsigned char*>(p));
    EXPECT_DEATH((void)p[0], "use-after-poison");
    pool.ReleaseIdle();
}
#endif

// Handing idle blocks back a few at a time (over frames): never more than asked, across size
// classes, and what is kept is still reused.
TEST(BlockPool, IdleBlocksGoBackAtMostSoManyAtATimeAndTheRestAreReused) {
    BlockPool pool(4096);
    std::vector<void*> blocks;
    for (std::size_t size : {16u, 16u, 100u, 100u, 1000u}) blocks.push_back(pool.Allocate(size));
    for (void* b : blocks) pool.Free(b);
    EXPECT_EQ(pool.IdleBlocks(), 5u);
    pool.ReleaseIdle(3);
    EXPECT_EQ(pool.IdleBlocks(), 2u);
    pool.ReleaseIdle(0);
    EXPECT_EQ(pool.IdleBlocks(), 2u);
    void* kept = pool.Allocate(1000);
    EXPECT_EQ(kept, blocks[4]) << "the largest class was left for last, and is reused";
    EXPECT_EQ(pool.IdleBlocks(), 1u);
    pool.Free(kept);
    pool.ReleaseIdle(10);
    EXPECT_EQ(pool.IdleBlocks(), 0u);
}
