// Fuzz target for Jaro-Winkler on arbitrary UTF-16 (lone surrogates included): the first
// byte picks the comparer and the split, the rest is two strings of code units. The result
// must stay in [0, 1] and a string is always fully similar to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "utils/CharacterComparer.h"
#include "utils/JaroWinklerDistance.h"

namespace {
const CharEqualityComparer* PickComparer(uint8_t which) {
    switch (which % 7) {
        case 0: return nullptr;
        case 1: return &CharacterComparer::Ordinal();
        case 2: return &CharacterComparer::OrdinalIgnoreCase();
        case 3: return &CharacterComparer::CurrentCulture();
        case 4: return &CharacterComparer::CurrentCultureIgnoreCase();
        case 5: return &CharacterComparer::InvariantCulture();
        default: return &CharacterComparer::InvariantCultureIgnoreCase();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const CharEqualityComparer* comparer = PickComparer(data[0]);
    const size_t units = (size - 2) / 2;
    std::u16string all(units, u'\0');
    if (units) std::memcpy(all.data(), data + 2, units * 2);
    const size_t split = units ? data[1] % (units + 1) : 0;
    const std::u16string a = all.substr(0, split);
    const std::u16string b = all.substr(split);

    const double p = JaroWinklerDistance::Proximity(a, b, comparer);
    if (!(p >= 0.0 && p <= 1.0)) std::abort();
    const double d = JaroWinklerDistance::Distance(a, b, comparer);
    if (!(d >= 0.0 && d <= 1.0)) std::abort();
    if (JaroWinklerDistance::Proximity(a, a, comparer) != 1.0) std::abort();
    return 0;
}
