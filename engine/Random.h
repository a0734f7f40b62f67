// The one shared random generator. The game never seeds it; the engine seeds it from the device
// at start, or from --seed so that runs and tests repeat. Distributions are written out here
// because the standard ones differ between standard libraries (desktop vs web build).
#pragma once
#include <cstdint>
#include <random>

namespace engine {

class Random {
public:
    // Uniform integer in [a, b): b excluded. Returns a when b <= a.
    static int Range(int a, int b);
    // Uniform float in [a, b], both ends included.
    static float Range(float a, float b);
    // Uniform fraction in [0, 1].
    static float Value();

    static void Seed(uint32_t seed);
    static void SeedFromDevice();
    static uint32_t CurrentSeed();

private:
    static std::mt19937& Engine();
};

}  // namespace engine
