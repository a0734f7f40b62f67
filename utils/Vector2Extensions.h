// Random numbers within a range carried by a 2-vector (x = lower bound, y = upper bound), on the
// shared engine generator: one draw each. No state here.
#pragma once
#include <glm/vec2.hpp>

class Vector2Extensions {
public:
    // Float in [x, y], both ends reachable.
    static float Random(glm::vec2 vector);
    // Integer in [round(x), round(y)), halves rounded to even; a reversed or empty range is
    // passed to the generator unchanged.
    static int RandomInt(glm::vec2 vector);
    // Nearest integer, halves to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2); saturates outside int.
    static int RoundToInt(float value);
};
