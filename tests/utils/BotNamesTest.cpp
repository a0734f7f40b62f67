// The name list's shape (the generator relies on its first 200 entries) and the two look-ups.
#include "utils/BotNames.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/Random.h"

namespace {

// Checks the name list entry by entry, then checks the random look-up against the same list. Valid
// indices run from 0 to Count() - 1, and both neighbours of that range must throw.
TEST(BotNames, ListShape) {
    ASSERT_GE(BotNames::Count(), 1183);
    EXPECT_EQ(BotNames::GetName(0), "Player");
    EXPECT_EQ(BotNames::GetName(1), "Marine");
    for (int i = 0; i < BotNames::Count(); ++i) {
        const std::string name = BotNames::GetName(i);
        EXPECT_GE(name.size(), 3u) << i;
        EXPECT_LE(name.size(), 22u) << i;
        EXPECT_EQ(name.find(','), std::string::npos) << i;
    }
    // Nicknames run to three words at most.
    for (int i = 41; i < BotNames::Count(); ++i) {
        const std::string name = BotNames::GetName(i);
        int spaces = 0;
        for (char c : name) spaces += c == ' ';
        EXPECT_LE(spaces, 2) << name;
    }
    EXPECT_THROW(BotNames::GetName(-1), std::out_of_range);
    EXPECT_THROW(BotNames::GetName(BotNames::Count()), std::out_of_range);
}

TEST(BotNames, RandomNameIsOneDrawOverTheWholeList) {
    engine::Random::Seed(77);
    std::vector<int> expected;
    for (int i = 0; i < 200; ++i) expected.push_back(engine::Random::Range(0, BotNames::Count()));
    // Seeding again replays the same sequence, so each name must match the index drawn above. An
    // extra draw inside GetRandomName would shift all the names after it.
    engine::Random::Seed(77);
    std::set<std::string> seen;
    for (int index : expected) {
        const std::string name = BotNames::GetRandomName();
        EXPECT_EQ(name, BotNames::GetName(index));
        seen.insert(name);
    }
    // Repeats are allowed, but 200 draws from at least 1183 names should produce only a few.
    EXPECT_GT(seen.size(), 150u);
}

}  // namespace
