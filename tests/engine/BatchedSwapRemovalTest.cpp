// Removals made as one batch against the same removals one by one (each hole filled with the last
// entry): the same list in the same order, and every entry told the place it ends up at.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "engine/bullet/BatchedSwapRemoval.h"

using engine::BatchedSwapRemoval;

namespace {

struct Case {
    size_t size;
    size_t removed;
    unsigned seed;
    enum Order { RANDOM, FROM_THE_END, FROM_THE_FRONT } order;
};

// Entries are their starting places; `removals` are entries in the order they are removed.
std::vector<int> OneByOne(size_t size, const std::vector<int>& removals) {
    std::vector<int> list(size);
    std::iota(list.begin(), list.end(), 0);
    for (const int entry : removals) {
        const auto at = std::find(list.begin(), list.end(), entry);
        *at = list.back();
        list.pop_back();
    }
    return list;
}

class BatchedRemoval : public ::testing::TestWithParam<Case> {};

TEST_P(BatchedRemoval, LeavesTheOrderOfRemovalsOneByOneAndTellsEveryMovedEntryItsPlace) {
    const Case c = GetParam();
    std::mt19937 rng(c.seed);
    std::vector<int> entries(c.size);
    std::iota(entries.begin(), entries.end(), 0);
    if (c.order == Case::RANDOM) std::shuffle(entries.begin(), entries.end(), rng);
    if (c.order == Case::FROM_THE_END) std::reverse(entries.begin(), entries.end());
    const std::vector<int> removals(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(c.removed));
    const std::vector<int> expected = OneByOne(c.size, removals);

    std::vector<int> list(c.size);
    std::iota(list.begin(), list.end(), 0);
    std::vector<int> place(list);  // entry -> place, as the entries' own fields would hold it
    BatchedSwapRemoval batch;
    batch.Begin(list.size());
    for (const int entry : removals) {
        batch.Remove(static_cast<size_t>(entry));
        place[static_cast<size_t>(entry)] = -1;
    }
    EXPECT_EQ(batch.Live(), expected.size());
    EXPECT_EQ(list.size(), c.size) << "nothing moves before the batch closes";
    batch.Close(list, [&](int entry, size_t at) { place[static_cast<size_t>(entry)] = static_cast<int>(at); });
    EXPECT_FALSE(batch.Open());
    ASSERT_EQ(list, expected);
    for (size_t at = 0; at < list.size(); ++at) EXPECT_EQ(place[static_cast<size_t>(list[at])], static_cast<int>(at));
    EXPECT_EQ(std::count(place.begin(), place.end(), -1), static_cast<std::ptrdiff_t>(c.removed));
}

INSTANTIATE_TEST_SUITE_P(
    Batches, BatchedRemoval,
    ::testing::Values(Case{1, 1, 1, Case::RANDOM}, Case{2, 1, 2, Case::FROM_THE_FRONT}, Case{10, 10, 3, Case::RANDOM},
                      Case{10, 4, 4, Case::FROM_THE_END}, Case{10, 4, 5, Case::FROM_THE_FRONT},
                      Case{64, 1, 6, Case::RANDOM}, Case{64, 32, 7, Case::RANDOM}, Case{64, 63, 8, Case::RANDOM},
                      Case{1000, 900, 9, Case::RANDOM}, Case{1000, 100, 10, Case::RANDOM},
                      Case{1000, 500, 11, Case::FROM_THE_FRONT}, Case{3000, 2999, 12, Case::RANDOM}));

// A list settled part way (another use of it) and batched again: each batch starts from the places
// the last one left.
TEST(BatchedRemovalAgain, ASecondBatchStartsFromThePlacesTheFirstLeft) {
    std::mt19937 rng(42);
    std::vector<int> order(200);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<int> list(200), place(200);
    std::iota(list.begin(), list.end(), 0);
    std::iota(place.begin(), place.end(), 0);
    BatchedSwapRemoval batch;
    for (const auto& [from, to] : {std::pair{0, 70}, std::pair{70, 150}}) {
        batch.Begin(list.size());
        for (int k = from; k < to; ++k) {
            const int entry = order[static_cast<size_t>(k)];
            batch.Remove(static_cast<size_t>(place[static_cast<size_t>(entry)]));
            place[static_cast<size_t>(entry)] = -1;
        }
        batch.Close(list, [&](int entry, size_t at) { place[static_cast<size_t>(entry)] = static_cast<int>(at); });
    }
    EXPECT_EQ(list, OneByOne(200, std::vector<int>(order.begin(), order.begin() + 150)));
    for (size_t at = 0; at < list.size(); ++at) EXPECT_EQ(place[static_cast<size_t>(list[at])], static_cast<int>(at));
}

}  // namespace
