// Jaro-Winkler similarity of two UTF-16 strings, with an optional character equality.
// Pure computation: no locale, no allocation beyond the two match-flag arrays.
#pragma once
#include <cstdint>
#include <string>

class CharEqualityComparer;

class JaroWinklerDistance {
public:
    // The prefix bonus needs a Jaro value strictly above this.
    static constexpr double WeightThreshold = 0.7;
    // At most this many leading characters earn the bonus.
    static constexpr int32_t NumChars = 4;

    // 1 means equal; a null comparer compares code units exactly.
    static double Proximity(const std::u16string& aString1, const std::u16string& aString2,
                            const CharEqualityComparer* comparer = nullptr);
    static double Distance(const std::u16string& aString1, const std::u16string& aString2,
                           const CharEqualityComparer* comparer = nullptr);
};
