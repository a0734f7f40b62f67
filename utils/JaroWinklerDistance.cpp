// Jaro matching within a window of half the longer length, transpositions counted in halves,
// then Winkler's common-prefix bonus.
#include "utils/JaroWinklerDistance.h"

#include <algorithm>
#include <vector>

#include "utils/CharacterComparer.h"

// Scores how alike two strings are. Proximity pairs equal characters that lie close together,
// lowers the score for pairs out of order, and raises high scores for a shared prefix; Distance is
// one minus that. "MARTHA" and "MARHTA" have 6 pairs and 1 transposition, so Jaro is (1 + 1 + 5/6)
// / 3 = 0.944, and a prefix of 3 lifts it to 0.961.
double JaroWinklerDistance::Proximity(const std::u16string& aString1, const std::u16string& aString2,
                                      const CharEqualityComparer* comparer) {
    const auto same = [comparer](char16_t a, char16_t b) { return comparer ? comparer->Equals(a, b) : a == b; };
    const int l1 = static_cast<int>(aString1.size());
    const int l2 = static_cast<int>(aString2.size());
    if (l1 == 0) return l2 == 0 ? 1.0 : 0.0;

    const int range = std::max(0, std::max(l1, l2) / 2 - 1);
    std::vector<bool> matched1(static_cast<size_t>(l1), false);
    std::vector<bool> matched2(static_cast<size_t>(l2), false);
    int common = 0;
    for (int i = 0; i < l1; ++i) {
        const int end = std::min(i + range + 1, l2);
        for (int j = std::max(0, i - range); j < end; ++j) {
            // A character of the second string can be paired once only, so "aa" against "a" has
            // one match.
            if (matched2[j] || !same(aString1[i], aString2[j])) continue;
            matched1[i] = true;
            matched2[j] = true;
            ++common;
            break;
        }
    }
    if (common == 0) return 0.0;

    int half = 0;
    int k = 0;
    // Walks the paired characters of both strings in order. Both flag arrays hold the same number
    // of set entries, so k finds a partner before the end.
    for (int i = 0; i < l1; ++i) {
        if (!matched1[i]) continue;
        while (!matched2[k]) ++k;
        if (!same(aString1[i], aString2[k])) ++half;
        ++k;
    }
    const int transpositions = half / 2;
    const double c = common;
    const double jaro = ((c / l1 + c / l2) + (common - transpositions) / c) / 3.0;
    if (jaro <= WeightThreshold) return jaro;

    const int m = std::min(NumChars, std::min(l1, l2));
    int prefix = 0;
    while (prefix < m && same(aString1[prefix], aString2[prefix])) ++prefix;
    if (prefix == 0) return jaro;
    return jaro + (prefix * 0.1) * (1.0 - jaro);
}

double JaroWinklerDistance::Distance(const std::u16string& aString1, const std::u16string& aString2,
                                     const CharEqualityComparer* comparer) {
    return 1.0 - Proximity(aString1, aString2, comparer);
}
