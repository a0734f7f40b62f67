// Ranges on a 2-vector: halves rounded to even, the upper integer bound excluded, draw counts.
#include "utils/Vector2Extensions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "RandomDraws.h"

namespace {
// Checks the float-to-int rounding, the integer draw and the float draw of a range helper against
// fixed cases. The sampling tests seed the shared generator first, so each run sees the same
// sequence. They then compare the values or extremes seen with what the range allows, and count
// how many draws one call takes from the generator.
TEST(Vector2Extensions, RoundsHalvesToEven) {
    struct Case { float in; int out; };
    for (const Case& c : {Case{2.5f, 2}, Case{3.5f, 4}, Case{-2.5f, -2}, Case{-3.5f, -4}, Case{0.5f, 0},
                          Case{-0.5f, 0}, Case{2.4999f, 2}, Case{2.5001f, 3}, Case{-1.6f, -2}, Case{7.0f, 7},
                          Case{3e9f, 2147483647}, Case{-3e9f, -2147483647 - 1}})
        EXPECT_EQ(Vector2Extensions::RoundToInt(c.in), c.out) << c.in;
}

TEST(Vector2Extensions, RandomIntExcludesTheRoundedUpperBound) {
    struct Case { glm::vec2 range; std::set<int> values; };
    engine::Random::Seed(21);
    // Both ends are rounded before drawing: {2.5, 4.5} becomes 2 and 4, giving 2 or 3, and {-2.5,
    // 0.4} becomes -2 and 0, giving -2 or -1.
    for (const Case& c : {Case{{2.5f, 4.5f}, {2, 3}}, Case{{1, 3}, {1, 2}}, Case{{-2.5f, 0.4f}, {-2, -1}}}) {
        std::set<int> seen;
        for (int i = 0; i < 200; ++i) seen.insert(Vector2Extensions::RandomInt(c.range));
        // Set equality fails on a stray value as well as on one that never came up.
        EXPECT_EQ(seen, c.values);
    }
    EXPECT_EQ(testing_draws::DrawsTaken([] { Vector2Extensions::RandomInt({1, 3}); }), 1);
    EXPECT_EQ(Vector2Extensions::RandomInt({4, 4}), 4) << "an empty range is the generator's case";
}

TEST(Vector2Extensions, RandomStaysInsideTheClosedRange) {
    engine::Random::Seed(2);
    float lo = 10, hi = -10;
    for (int i = 0; i < 2000; ++i) {
        const float v = Vector2Extensions::Random({-1.0f, 1.0f});
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_GE(lo, -1.0f);
    EXPECT_LE(hi, 1.0f);
    // Each outer band is 0.05 wide in a span of 2, so about 50 of the 2000 draws should land
    // there.
    EXPECT_LT(lo, -0.95f);
    EXPECT_GT(hi, 0.95f);
    EXPECT_EQ(Vector2Extensions::Random({3.0f, 3.0f}), 3.0f) << "both ends are reachable";
    EXPECT_EQ(testing_draws::DrawsTaken([] { Vector2Extensions::Random({0, 1}); }), 1);
}
}  // namespace
