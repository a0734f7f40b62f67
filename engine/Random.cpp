#include "engine/Random.h"

namespace engine {
namespace {
uint32_t g_seed = 5489u;
}

std::mt19937& Random::Engine() {
    static std::mt19937 engine(g_seed);
    return engine;
}

void Random::Seed(uint32_t seed) {
    g_seed = seed;
    Engine().seed(seed);
}

void Random::SeedFromDevice() {
    std::random_device device;
    Seed(device());
}

uint32_t Random::CurrentSeed() { return g_seed; }

int Random::Range(int a, int b) {
    if (b <= a) return a;
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(b) - a);
    // Rejection keeps the draw unbiased for spans that do not divide 2^32.
    const uint64_t limit = (uint64_t{1} << 32) - ((uint64_t{1} << 32) % span);
    uint64_t x;
    do {
        x = Engine()();
    } while (x >= limit);
    return static_cast<int>(static_cast<int64_t>(a) + static_cast<int64_t>(x % span));
}

float Random::Value() {
    // 24 bits give every float in [0, 1] on an even grid, both ends reachable.
    const uint32_t x = Engine()() >> 8;
    return static_cast<float>(x) / static_cast<float>((1u << 24) - 1u);
}

float Random::Range(float a, float b) { return a + (b - a) * Value(); }

}  // namespace engine
