// Counts how far an operation advances the shared generator, so tests can hold operations to
// the number of draws they promise. Small-range draws use one generator output each.
#pragma once
#include <functional>

#include "engine/Random.h"

namespace testing_draws {
// Number of generator outputs the call consumed (-1 when more than 1000).
inline int DrawsTaken(const std::function<void()>& call, uint32_t seed = 1234u) {
    engine::Random::Seed(seed);
    call();
    const float next = engine::Random::Value();
    engine::Random::Seed(seed);
    for (int k = 0; k <= 1000; ++k)
        if (engine::Random::Value() == next) return k;
    return -1;
}
}  // namespace testing_draws
