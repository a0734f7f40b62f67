// Random element of a list: one draw, every element reachable, the default for an empty list.
#include "utils/ListExtensions.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "RandomDraws.h"

namespace {
TEST(ListExtensions, RandomPicksEveryElementWithOneDrawAndDefaultsWhenEmpty) {
    const std::vector<std::string> empty;
    EXPECT_EQ(testing_draws::DrawsTaken([&] { EXPECT_EQ(ListExtensions::Random(empty), ""); }), 0);
    const std::vector<const int*> noPointers;
    EXPECT_EQ(ListExtensions::Random(noPointers), nullptr);

    const std::array<int, 4> items{10, 20, 30, 40};
    EXPECT_EQ(testing_draws::DrawsTaken([&] { ListExtensions::Random(items); }), 1);
    engine::Random::Seed(4);
    std::set<int> seen;
    for (int i = 0; i < 200; ++i) seen.insert(ListExtensions::Random(items));
    EXPECT_EQ(seen, (std::set<int>{10, 20, 30, 40}));
}

}  // namespace
