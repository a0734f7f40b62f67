// The in-place shuffle: one draw per element, a permutation of the input, every order reachable.
#include "utils/FisherYatesRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "RandomDraws.h"

namespace {
// Tests the shuffle in two ways: by counting its random draws and checking that no element is
// lost, and by counting how often each order comes out under a fixed seed. The shuffle works on
// the caller's vector and returns a reference to it. SHAPES provides an element type other than
// int.
enum SHAPES { FLAG = 0, FLAT = 1 };

TEST(FisherYatesRandom, TakesOneDrawPerElementAndReturnsTheSameList) {
    for (int n : {0, 1, 2, 7}) {
        std::vector<int> list(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) list[static_cast<size_t>(i)] = i;
        std::vector<int>* returned = nullptr;
        EXPECT_EQ(testing_draws::DrawsTaken([&] { returned = &FisherYatesRandom::Fisher_Yates_CardDeck_Shuffle(list); }),
                  n);
        EXPECT_EQ(returned, &list);
        std::vector<int> sorted = list;
        std::sort(sorted.begin(), sorted.end());
        // Sorted back to 0, 1, 2 and so on, the list can have neither lost nor doubled an element.
        for (int i = 0; i < n; ++i) EXPECT_EQ(sorted[static_cast<size_t>(i)], i);
    }
    std::vector<std::string> one{"only"};
    FisherYatesRandom::Fisher_Yates_CardDeck_Shuffle(one);
    EXPECT_EQ(one, std::vector<std::string>{"only"});
}

TEST(FisherYatesRandom, ShapesComeOutInEitherOrderAndBothOnce) {
    engine::Random::Seed(7);
    int flagFirst = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<SHAPES> shapes{FLAG, FLAT};
        FisherYatesRandom::Fisher_Yates_CardDeck_Shuffle(shapes);
        ASSERT_NE(shapes[0], shapes[1]);
        flagFirst += shapes[0] == FLAG;
    }
    // 400 rounds average 200 with a standard deviation of 10, so the bounds lie five deviations
    // away.
    EXPECT_GT(flagFirst, 150);
    EXPECT_LT(flagFirst, 250);
}

TEST(FisherYatesRandom, EveryOrderOfThreeIsAboutEquallyLikely) {
    // A shuffle that draws j from [0, n) instead of [0, i] is biased; this shows it.
    engine::Random::Seed(99);
    std::map<std::vector<int>, int> seen;
    const int rounds = 6000;
    for (int r = 0; r < rounds; ++r) {
        std::vector<int> v{0, 1, 2};
        ++seen[FisherYatesRandom::Fisher_Yates_CardDeck_Shuffle(v)];
    }
    // Three elements have 3! = 6 orders, so 6000 rounds average 1000 each and the limits below are
    // 850 and 1150.
    ASSERT_EQ(seen.size(), 6u);
    for (auto& [order, count] : seen) {
        EXPECT_GT(count, rounds / 6 - 150);
        EXPECT_LT(count, rounds / 6 + 150);
    }
}
}  // namespace
