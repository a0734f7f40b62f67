// A random element of any indexable list (size() and operator[]), on the shared engine
// generator: one integer draw, none for an empty list. No state here.
#pragma once
#include <cstddef>
#include <type_traits>

#include "engine/Random.h"

class ListExtensions {
public:
    // T's default value (null for pointers) when the list is empty.
    template <class List>
    static auto Random(const List& list) -> std::decay_t<decltype(list[0])> {
        using T = std::decay_t<decltype(list[0])>;
        if (list.size() == 0) return T{};
        return list[static_cast<size_t>(engine::Random::Range(0, static_cast<int>(list.size())))];
    }
};
