// The bridge between character and string equalities, its constructor rules, and the six
// shared instances on ICU.
#include "utils/CharacterComparer.h"

#include <gtest/gtest.h>

#include "utils/Errors.h"

namespace {

// Character equality only: digits equal when their parity matches, everything else exactly.
class ParityChars : public CharEqualityComparer {
public:
    // Equality and hash both go through Key, so characters that compare equal also hash alike.
    bool Equals(char16_t x, char16_t y) const override { return Key(x) == Key(y); }
    int32_t GetHashCode(char16_t c) const override { return Key(c); }
    // '3' gives 1 and '2' gives 0, while 'a' (97) gives 1097. The offset of 1000 keeps other
    // characters from sharing a key with a digit.
    static int32_t Key(char16_t c) { return c >= u'0' && c <= u'9' ? (c - u'0') % 2 : 1000 + c; }
};

// Compares both kinds; counts string calls so the tests see which path was taken.
class CountingBoth : public CharEqualityComparer, public StringEqualityComparer {
public:
    bool Equals(char16_t x, char16_t y) const override { return x == y; }
    int32_t GetHashCode(char16_t c) const override { return c; }
    bool Equals(const std::u16string& x, const std::u16string& y) const override {
        ++stringCalls;
        return x == y;
    }
    int32_t GetHashCode(const std::u16string& s) const override {
        ++stringCalls;
        // Hashing by length is coarse but valid: equal strings have equal lengths.
        return static_cast<int32_t>(s.size());
    }
    // Mutable because the comparison methods that count are const.
    mutable int stringCalls = 0;
};

// The comparer gets an equality that knows only characters, so string results must be built from
// it position by position. "a13" equals "a35" because 1, 3 and 5 are all odd; "a34" fails on its
// last digit, and strings of different length are unequal even when one starts with the other.
TEST(CharacterComparer, StringsComparedThroughCharacterEquality) {
    const CharacterComparer c(std::make_shared<ParityChars>());
    EXPECT_TRUE(c.Equals(u'1', u'3'));
    EXPECT_FALSE(c.Equals(u'1', u'2'));
    EXPECT_TRUE(c.Equals(std::u16string(u"a13"), std::u16string(u"a35")));
    EXPECT_FALSE(c.Equals(std::u16string(u"a13"), std::u16string(u"a34")));
    EXPECT_FALSE(c.Equals(std::u16string(u"a1"), std::u16string(u"a13")));
    EXPECT_TRUE(c.Equals(std::u16string(), std::u16string()));

    // Hash: first character's hash, then h * 397 xor the next one, wrapping in 32 bits.
    const int32_t h0 = ParityChars::Key(u'a'), h1 = ParityChars::Key(u'1'), h2 = ParityChars::Key(u'3');
    // With keys 1097, 1 and 1: 1097 * 397 = 435509, xor 1 = 435508, * 397 = 172896676, xor 1 =
    // 172896677. The arithmetic is unsigned because signed overflow would be undefined, whereas
    // this wraps.
    const uint32_t expected = ((static_cast<uint32_t>(h0) * 397u) ^ h1) * 397u ^ h2;
    EXPECT_EQ(c.GetHashCode(std::u16string(u"a13")), static_cast<int32_t>(expected));
    EXPECT_EQ(c.GetHashCode(std::u16string(u"a13")), c.GetHashCode(std::u16string(u"a35")));
    // An empty string has no first character to start from; it hashes like the character NUL, here
    // 1000.
    EXPECT_EQ(c.GetHashCode(std::u16string()), ParityChars::Key(u'\0'));
}

TEST(CharacterComparer, ConstructorTakesBothRolesFromOneObject) {
    const auto both = std::make_shared<CountingBoth>();
    // CountingBoth converts to both constructor parameter types, so without the cast the call
    // would be ambiguous.
    const CharacterComparer fromString(std::static_pointer_cast<const StringEqualityComparer>(both));
    EXPECT_TRUE(fromString.Equals(u'x', u'x'));
    EXPECT_EQ(both->stringCalls, 0);  // characters went to the character equality
    EXPECT_TRUE(fromString.Equals(std::u16string(u"ab"), std::u16string(u"ab")));
    // One call for the whole string: it went to the object's own string equality and was not
    // rebuilt from characters.
    EXPECT_EQ(both->stringCalls, 1);

    // Wrapping a CharacterComparer shares its fields instead of nesting it.
    const auto inner = std::make_shared<CharacterComparer>(std::make_shared<ParityChars>());
    const CharacterComparer copy(std::static_pointer_cast<const StringEqualityComparer>(inner));
    // 1 and 3 are odd, 2 and 4 are even, so the strings are equal only if the copy still judges by
    // parity.
    EXPECT_TRUE(copy.Equals(std::u16string(u"12"), std::u16string(u"34")));
}

// The null pointers are typed so that each one selects its constructor, and the error must then
// name that constructor's parameter.
TEST(CharacterComparer, NullComparersNameTheirParameter) {
    try {
        CharacterComparer c{std::shared_ptr<const StringEqualityComparer>()};
        // Reached only if the constructor accepts null; an exception of another type would leave
        // the try block and fail the test as well.
        ADD_FAILURE();
    } catch (const ArgumentNullError& e) {
        EXPECT_EQ(e.ParamName(), "stringComparer");
    }
    try {
        CharacterComparer c{std::shared_ptr<const CharEqualityComparer>()};
        ADD_FAILURE();
    } catch (const ArgumentNullError& e) {
        EXPECT_EQ(e.ParamName(), "charComparer");
    }
}

// One row for each shared instance: the test name, the accessor, and whether upper and lower case
// count as equal.
struct SharedCase {
    const char* name;
    // Holding the accessor instead of the instance lets the test call it twice and compare the
    // addresses.
    const CharacterComparer& (*get)();
    bool caseBlind;
};

class SharedComparers : public ::testing::TestWithParam<SharedCase> {};

TEST_P(SharedComparers, CaseHandlingAndConsistentHashes) {
    const CharacterComparer& c = GetParam().get();
    EXPECT_EQ(&c, &GetParam().get());  // one instance
    EXPECT_EQ(c.Equals(u'a', u'A'), GetParam().caseBlind);
    EXPECT_EQ(c.Equals(std::u16string(u"Apple"), std::u16string(u"aPPLE")), GetParam().caseBlind);
    EXPECT_TRUE(c.Equals(std::u16string(u"apple"), std::u16string(u"apple")));
    EXPECT_FALSE(c.Equals(std::u16string(u"apple"), std::u16string(u"apples")));
    EXPECT_FALSE(c.Equals(u'a', u'b'));
    EXPECT_EQ(c.GetHashCode(std::u16string(u"apple")), c.GetHashCode(std::u16string(u"apple")));
    // Values that compare equal must hash alike. The reverse is no rule, since unequal strings may
    // collide, so the case-sensitive instances get no check that their hashes differ.
    if (GetParam().caseBlind) {
        EXPECT_EQ(c.GetHashCode(std::u16string(u"Apple")), c.GetHashCode(std::u16string(u"aPPLE")));
        EXPECT_EQ(c.GetHashCode(u'a'), c.GetHashCode(u'A'));
    }
}

// The last argument turns each row's name into the test's suffix, so names must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(CharacterComparer, SharedComparers,
                         ::testing::Values(SharedCase{"Ordinal", &CharacterComparer::Ordinal, false},
                                           SharedCase{"OrdinalIgnoreCase", &CharacterComparer::OrdinalIgnoreCase, true},
                                           SharedCase{"CurrentCulture", &CharacterComparer::CurrentCulture, false},
                                           SharedCase{"CurrentCultureIgnoreCase", &CharacterComparer::CurrentCultureIgnoreCase, true},
                                           SharedCase{"InvariantCulture", &CharacterComparer::InvariantCulture, false},
                                           SharedCase{"InvariantCultureIgnoreCase", &CharacterComparer::InvariantCultureIgnoreCase, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The two spellings differ even in length, 4 code units against 5, so an ordinal comparison cannot
// match them whether or not it ignores case.
TEST(CharacterComparer, CultureAwareEqualityDiffersFromOrdinal) {
    // Precomposed e-acute against e followed by a combining acute: the same text to a collator,
    // different code units to an ordinal comparison.
    const std::u16string composed = u"caf\u00e9", decomposed = u"cafe\u0301";
    EXPECT_FALSE(CharacterComparer::Ordinal().Equals(composed, decomposed));
    EXPECT_FALSE(CharacterComparer::OrdinalIgnoreCase().Equals(composed, decomposed));
    EXPECT_TRUE(CharacterComparer::InvariantCulture().Equals(composed, decomposed));
    // Since these strings compare equal, their hashes must agree too, which a hash over the raw
    // code units would not ensure.
    EXPECT_EQ(CharacterComparer::InvariantCulture().GetHashCode(composed),
              CharacterComparer::InvariantCulture().GetHashCode(decomposed));
    // Ignoring case keeps accents apart.
    EXPECT_FALSE(CharacterComparer::InvariantCultureIgnoreCase().Equals(std::u16string(u"cafe"), composed));
    // Simple folding: sharp s is not "ss" for an ordinal comparison.
    EXPECT_FALSE(CharacterComparer::OrdinalIgnoreCase().Equals(std::u16string(u"\u00df"), std::u16string(u"ss")));
}

}  // namespace
