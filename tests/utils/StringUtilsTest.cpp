// Prefix/suffix symmetry, display rounding with exact halves, and ordinal labels.
#include "utils/StringUtils.h"

#include <gtest/gtest.h>

namespace {

// Feeds tables of UTF-16 text, floats and ranks to StringUtils and compares the results exactly.
// The prefix and suffix tests ask whether either string begins or ends with the other, so swapping
// the arguments changes nothing and an empty string matches everything.
TEST(StringUtils, PrefixAndSuffixTestsAreSymmetric) {
    struct Case { std::u16string a, b; bool endsWith, startsWith; };
    const Case cases[] = {
        {u"abc", u"bc", true, false}, {u"bc", u"abc", true, false}, {u"abc", u"", true, true},
        {u"", u"abc", true, true},     {u"abc", u"ab", false, true}, {u"ab", u"abc", false, true},
        {u"1", u"11", true, true},     {u"abc", u"abc", true, true}, {u"abc", u"xbc", false, false}, {u"abcd", u"bcd", true, false},
        {u"\u00e9t\u00e9", u"T\u00e9", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringUtils::EndsWith(c.a, c.b), c.endsWith) << ToUtf8(c.a) << " / " << ToUtf8(c.b);
        EXPECT_EQ(StringUtils::StartsWith(c.a, c.b), c.startsWith) << ToUtf8(c.a) << " / " << ToUtf8(c.b);
    }
}

TEST(StringUtils, FloatToRoundString) {
    struct Case { float f; const char16_t* plain; const char16_t* preserved; };
    // Rounding works in tenths and sends halves to the even digit: 1.25 is 12.5 tenths and gives
    // 1.2, 0.35 is 3.5 tenths and gives 0.4. The flag adds .0 to whole results but not to the
    // exponent form, and a negative value that rounds to zero loses its sign.
    const Case cases[] = {
        {0.25f, u"0.2", u"0.2"},  {0.35f, u"0.4", u"0.4"},    {1.25f, u"1.2", u"1.2"},
        {0.15f, u"0.2", u"0.2"},  {3.14f, u"3.1", u"3.1"},    {99.95f, u"100", u"100.0"},
        {2.0f, u"2", u"2.0"},     {0.05f, u"0", u"0.0"},      {2.5f, u"2.5", u"2.5"},
        {0.3f, u"0.3", u"0.3"},   {-1.25f, u"-1.2", u"-1.2"}, {-0.36f, u"-0.4", u"-0.4"},
        {-0.04f, u"0", u"0.0"},   {1234567.8f, u"1234568", u"1234568.0"},
        {12345678.0f, u"1.234568E+07", u"1.234568E+07"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringUtils::FloatToRoundString(c.f, false), c.plain) << c.f;
        EXPECT_EQ(StringUtils::FloatToRoundString(c.f, true), c.preserved) << c.f;
    }
}

TEST(StringUtils, ConvertRankToString) {
    struct Case { int rank; const char16_t* label; };
    // Ranks count from 0, so the label shows rank + 1. The last two digits decide first: 1012
    // becomes 1013, which ends in 13 and takes th.
    const Case cases[] = {
        {0, u"1st"},    {1, u"2nd"},    {2, u"3rd"},    {3, u"4th"},     {10, u"11th"},   {11, u"12th"},
        {12, u"13th"},  {20, u"21st"},  {21, u"22nd"},  {100, u"101st"}, {110, u"111th"}, {111, u"112th"},
        {1012, u"1013th"}, {-1, u"0th"}, {-2, u"-1th"},
    };
    for (const Case& c : cases) EXPECT_EQ(StringUtils::ConvertRankToString(c.rank), c.label) << c.rank;
}

}  // namespace
