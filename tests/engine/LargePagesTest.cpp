// Carved blocks: each block has its alignment and bytes of its own (none overlaps another, across
// the end of a region too), a freed block serves the next request of its kind, a request of
// another size is the heap's and goes back there, and a warm kind takes nothing from the heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/LargePages.h"
#include "support/AllocationCounter.h"

using engine::CarvedBlocks;

namespace {
bool AlignedTo(const void* p, std::size_t a) { return reinterpret_cast<std::uintptr_t>(p) % a == 0; }

// Every block written whole with its own byte, then read back: an overlap shows as a byte of
// another block.
void ExpectDisjoint(const std::vector<std::pair<unsigned char*, std::size_t>>& blocks) {
    for (size_t i = 0; i < blocks.size(); ++i) std::memset(blocks[i].first, static_cast<int>(i % 251), blocks[i].second);
    for (size_t i = 0; i < blocks.size(); ++i) {
        const auto [p, n] = blocks[i];
        const bool whole = std::all_of(p, p + n, [i](unsigned char b) { return b == i % 251; });
        ASSERT_TRUE(whole) << "block " << i << " was overwritten by another";
    }
}
}  // namespace

TEST(CarvedBlocks, BlocksAreAlignedAndDisjointAcrossRegions) {
    struct Case {
        std::size_t size, alignment, count;
    };
    // Enough 1 KiB blocks to pass the end of the first region a kind carves from.
    const Case cases[] = {{64, 64, 500}, {192, 64, 500}, {448, 64, 300}, {24, 8, 500}, {1024, 4096, 20000}};
    for (const Case& c : cases) {
        CarvedBlocks kind;
        std::vector<std::pair<unsigned char*, std::size_t>> blocks;
        for (std::size_t i = 0; i < c.count; ++i) {
            auto* p = static_cast<unsigned char*>(kind.Allocate(c.size, c.alignment));
            ASSERT_TRUE(AlignedTo(p, c.alignment)) << c.size << " at " << c.alignment;
            blocks.emplace_back(p, c.size);
        }
        ExpectDisjoint(blocks);
        for (auto [p, n] : blocks) kind.Free(p, n, c.alignment);
    }
}

TEST(CarvedBlocks, FreedBlockServesTheNextRequestAndOtherSizesAreTheHeaps) {
    // The sanitizer build serves every block from the heap, to see each one's use after its free.
    if (!test_support::AllocationCountingAvailable()) GTEST_SKIP() << "operator new is the sanitizer's here";
    CarvedBlocks kind;
    void* a = kind.Allocate(128, 64);
    void* b = kind.Allocate(128, 64);
    kind.Free(a, 128, 64);
    EXPECT_EQ(kind.Allocate(128, 64), a) << "the block freed last comes back first";
    // Another size than the kind's first: served apart, and handed back to the heap (the
    // sanitizer build reports a mismatched or leaked block).
    void* other = kind.Allocate(320, 64);
    EXPECT_TRUE(AlignedTo(other, 64));
    EXPECT_NE(other, a);
    EXPECT_NE(other, b);
    std::memset(other, 0x5a, 320);
    kind.Free(other, 320, 64);
    EXPECT_NE(kind.Allocate(128, 64), other);
    // Warm: blocks freed and taken again, and fresh ones carved, without the heap.
    std::vector<void*> warm;
    warm.reserve(300);
    for (int i = 0; i < 100; ++i) warm.push_back(kind.Allocate(128, 64));
    for (void* p : warm) kind.Free(p, 128, 64);
    test_support::StartCountingAllocations();
    for (int i = 0; i < 200; ++i) warm.push_back(kind.Allocate(128, 64));
    EXPECT_EQ(test_support::StopCountingAllocations(), 0);
}
