// Dealing cycles without repeats, the draw-free last deal, Add restarting a cycle, the list
// interface leaving the cursor alone, and the failure on a cursor left beyond the list.
#include "utils/ShuffleBag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "RandomDraws.h"
#include "engine/Log.h"

namespace {
using Bag = ShuffleBag<std::string>;

// Fills bags through Add and checks what Next deals, how many random draws it takes and where the
// cursor ends up. Next deals from positions 0 up to the cursor, leaves the dealt item at the
// cursor's position and steps the cursor down, so items behind it wait for the next cycle. Add
// moves the cursor to the last item, while the other list operations leave it where it is.
Bag Filled(std::initializer_list<const char*> items) {
    Bag bag;
    for (const char* s : items) bag.Add(s);
    return bag;
}

TEST(ShuffleBag, DealsEachItemOnceACycleAndTheLastDealDrawsNothing) {
    engine::Random::Seed(3);
    // Add logs its item, so the capture has to exist before the bag is filled.
    engine::LogCapture log;
    Bag bag = Filled({"A", "B", "C"});
    EXPECT_TRUE(log.Contains("A") && log.Contains("B") && log.Contains("C"));
    std::map<std::string, int> firsts;
    for (int cycle = 0; cycle < 3000; ++cycle) {
        std::set<std::string> dealt;
        std::string first;
        // DrawsTaken reseeds the generator, so every cycle passes its own seed; a fixed one would
        // repeat the same draw each time.
        EXPECT_EQ(testing_draws::DrawsTaken([&] { first = bag.Next(); }, 1000u + cycle), 1);
        dealt.insert(first);
        dealt.insert(bag.Next());
        std::string third;
        EXPECT_EQ(testing_draws::DrawsTaken([&] { third = bag.Next(); }, 5000u + cycle), 0);
        dealt.insert(third);
        ASSERT_EQ(dealt, (std::set<std::string>{"A", "B", "C"})) << "cycle " << cycle;
        ++firsts[first];
    }
    for (auto& [item, count] : firsts) {
        // Each item should lead about 1000 of the 3000 cycles. The standard deviation is about 26,
        // so the bounds leave ample room.
        EXPECT_GT(count, 850) << item;
        EXPECT_LT(count, 1150) << item;
    }
}

TEST(ShuffleBag, OneItemAndEmptyBag) {
    Bag one = Filled({"X"});
    for (int i = 0; i < 4; ++i) EXPECT_EQ(testing_draws::DrawsTaken([&] { EXPECT_EQ(one.Next(), "X"); }), 0);

    Bag empty;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(testing_draws::DrawsTaken([&] { EXPECT_EQ(empty.Next(), ""); }), 0);
        EXPECT_EQ(empty.Cursor(), -1);
    }
    ShuffleBag<const int*> pointers;
    EXPECT_EQ(pointers.Next(), nullptr);
}

TEST(ShuffleBag, AddBetweenDealsStartsACycleOverEveryItem) {
    engine::Random::Seed(11);
    for (int round = 0; round < 200; ++round) {
        Bag bag = Filled({"A", "B", "C"});
        const std::string before = bag.Next();
        bag.Add("D");
        std::set<std::string> cycle;
        // Four deals cover all four items, including the one dealt before the Add, because the new
        // cycle starts over the whole bag.
        for (int k = 0; k < 4; ++k) cycle.insert(bag.Next());
        ASSERT_EQ(cycle, (std::set<std::string>{"A", "B", "C", "D"}));
        ASSERT_TRUE(cycle.count(before));
    }
}

TEST(ShuffleBag, ListInterfaceWorksOnStorageAndLeavesTheCursor) {
    engine::Random::Seed(5);
    Bag bag = Filled({"A", "B", "C", "D"});
    const std::string dealt = bag.Next();
    EXPECT_EQ(bag.Cursor(), 2);
    EXPECT_EQ(bag[3], dealt) << "the latest deal sits just behind the cursor";

    std::vector<std::string> order(bag.begin(), bag.end());
    std::array<std::string, 6> copy;
    bag.CopyTo(copy, 1);
    EXPECT_EQ(copy[0], "");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(copy[static_cast<size_t>(i) + 1], order[static_cast<size_t>(i)]);
    // Four items from index 3 would need seven slots, and the array has six.
    EXPECT_THROW(bag.CopyTo(copy, 3), std::invalid_argument);
    EXPECT_THROW(bag.CopyTo(copy, -1), std::out_of_range);

    EXPECT_TRUE(bag.Contains("C"));
    EXPECT_EQ(bag.IndexOf(order[1]), 1);
    EXPECT_EQ(bag.IndexOf("Z"), -1);
    bag[0] = "Z";
    EXPECT_EQ(bag.IndexOf("Z"), 0);
    bag.Insert(0, "E");
    EXPECT_TRUE(bag.Remove("Z"));
    EXPECT_FALSE(bag.Remove("Q"));
    bag.RemoveAt(1);
    EXPECT_FALSE(bag.IsReadOnly());
    // Four items plus one inserted, minus two removed, leave three, so valid positions are 0 to 2.
    EXPECT_EQ(bag.Count(), 3);
    EXPECT_EQ(bag.Cursor(), 2) << "only Add and Next move the cursor";
    EXPECT_THROW(bag[3], std::out_of_range);
    EXPECT_THROW(bag.RemoveAt(3), std::out_of_range);
    EXPECT_THROW(bag.Insert(5, "F"), std::out_of_range);
}

TEST(ShuffleBag, InsertBehindTheCursorKeepsTheLastItemOutOfThisCycle) {
    engine::Random::Seed(8);
    Bag bag = Filled({"A", "B", "C"});  // cursor 2
    bag.Insert(0, "N");                  // "C" is pushed to position 3, behind the cursor
    std::set<std::string> cycle;
    // The cursor stays at 2, so this cycle covers positions 0 to 2, which now hold N, A and B.
    for (int k = 0; k < 3; ++k) cycle.insert(bag.Next());
    EXPECT_EQ(cycle, (std::set<std::string>{"N", "A", "B"}));
}

TEST(ShuffleBag, StaleCursorFailsWithoutChangingTheBagUntilAnAdd) {
    Bag cleared = Filled({"A", "B", "C"});
    cleared.Clear();
    EXPECT_THROW(cleared.Next(), std::out_of_range);
    EXPECT_EQ(cleared.Count(), 0);
    // Clear leaves the cursor pointing past the end, and the failed Next does not repair it. The
    // Add below puts it on the only item, position 0.
    EXPECT_EQ(cleared.Cursor(), 2);
    cleared.Add("D");
    EXPECT_EQ(cleared.Next(), "D");
    EXPECT_EQ(cleared.Next(), "D");

    Bag removed = Filled({"A", "B", "C"});
    removed.RemoveAt(0);  // cursor 2 == Count
    const std::vector<std::string> before(removed.begin(), removed.end());
    EXPECT_THROW(removed.Next(), std::out_of_range);
    // The error must come before any item is moved, so both the order and the cursor survive a
    // failed deal.
    EXPECT_EQ(std::vector<std::string>(removed.begin(), removed.end()), before);
    EXPECT_EQ(removed.Cursor(), 2);
}
}  // namespace
