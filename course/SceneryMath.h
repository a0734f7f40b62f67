// Small pose helpers shared by the moving-scenery components. Pure functions on GLM values;
// nothing here touches a node.
#pragma once
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace scenery {

// Moves from current toward target by at most maxDelta, never past it.
inline glm::vec3 MoveTowards(const glm::vec3& current, const glm::vec3& target, float maxDelta) {
    const glm::vec3 d = target - current;
    const float dist = glm::length(d);
    if (dist <= maxDelta || dist == 0.0f) return target;
    return current + d / dist * maxDelta;
}

// Rotation whose forward (+z) points along forward with up as near to up as it can be; a zero
// forward gives the identity, a forward along up turns straight from +z.
glm::quat LookRotation(const glm::vec3& forward, const glm::vec3& up = glm::vec3(0, 1, 0));

}  // namespace scenery
