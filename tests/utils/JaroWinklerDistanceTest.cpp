// Reference values of the Jaro-Winkler similarity, its edge cases and the comparer hook.
#include "utils/JaroWinklerDistance.h"

#include <gtest/gtest.h>

#include "utils/CharacterComparer.h"
#include "utils/StringUtils.h"

namespace {

TEST(JaroWinklerDistance, ReferenceValues) {
    struct Case { std::u16string a, b; double proximity; };
    const Case cases[] = {
        {u"", u"", 1.0},
        {u"", u"abc", 0.0},
        {u"abc", u"", 0.0},
        {u"same", u"same", 1.0},
        {u"abc", u"xyz", 0.0},
        {u"ab", u"ba", 0.0},  // window 0 for a longer length of 2 or 3
        {u"MARTHA", u"MARHTA", 0.9611111111111111},
        {u"DWAYNE", u"DUANE", 0.84},
        {u"DIXON", u"DICKSONX", 0.8133333333333332},
        {u"crate", u"trace", 0.7333333333333334},  // no bonus: the first letters differ
        {u"apple", u"Apple", 0.8666666666666667},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(JaroWinklerDistance::Proximity(c.a, c.b), c.proximity, 1e-12) << ToUtf8(c.a) << "/" << ToUtf8(c.b);
        EXPECT_NEAR(JaroWinklerDistance::Distance(c.a, c.b), 1.0 - c.proximity, 1e-12);
    }
}

TEST(JaroWinklerDistance, ComparerDecidesCharacterEquality) {
    EXPECT_DOUBLE_EQ(JaroWinklerDistance::Proximity(u"apple", u"Apple", &CharacterComparer::Ordinal()),
                     JaroWinklerDistance::Proximity(u"apple", u"Apple"));
    EXPECT_DOUBLE_EQ(JaroWinklerDistance::Proximity(u"apple", u"Apple", &CharacterComparer::OrdinalIgnoreCase()), 1.0);
    EXPECT_DOUBLE_EQ(JaroWinklerDistance::Distance(u"apple", u"APPLE", &CharacterComparer::OrdinalIgnoreCase()), 0.0);
}

TEST(JaroWinklerDistance, CountsCodeUnitsNotCodePoints) {
    // U+1F600 is two code units: against its lone lead surrogate, one of the two units matches.
    const std::u16string emoji = u"\U0001F600";
    ASSERT_EQ(emoji.size(), 2u);
    const double p = JaroWinklerDistance::Proximity(emoji, emoji.substr(0, 1));
    EXPECT_NEAR(p, ((1.0 / 2 + 1.0 / 1) + 1.0) / 3.0 + 0.1 * (1 - ((1.0 / 2 + 1.0) + 1.0) / 3.0), 1e-12);
}

}  // namespace
