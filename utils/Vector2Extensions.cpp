// Range draws on a 2-vector. Rounding is written out rather than left to the FPU rounding mode,
// which a library call elsewhere could have changed.
#include "utils/Vector2Extensions.h"

#include <cmath>
#include <limits>

#include "engine/Random.h"

float Vector2Extensions::Random(glm::vec2 vector) { return engine::Random::Range(vector.x, vector.y); }

int Vector2Extensions::RandomInt(glm::vec2 vector) {
    const int a = RoundToInt(vector.x);
    const int b = RoundToInt(vector.y);
    return engine::Random::Range(a, b);
}

int Vector2Extensions::RoundToInt(float value) {
    // Converting an out-of-range float to int is undefined in C++; saturate instead, and send NaN
    // to the lowest value as the x86 conversion does.
    if (std::isnan(value)) return std::numeric_limits<int>::min();
    const double v = value;
    double r = std::floor(v);
    const double frac = v - r;
    if (frac > 0.5 || (frac == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
    if (r >= 2147483647.0) return std::numeric_limits<int>::max();
    if (r <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}
