// Look rotation for the left-handed, y-up frame of the engine.
#include "course/SceneryMath.h"

#include <glm/gtx/quaternion.hpp>

namespace scenery {

glm::quat LookRotation(const glm::vec3& forward, const glm::vec3& up) {
    const float len = glm::length(forward);
    if (len < 1e-6f) return glm::quat(1, 0, 0, 0);
    const glm::vec3 f = forward / len;
    const glm::vec3 right = glm::cross(up, f);
    if (glm::length(right) < 1e-6f) return glm::rotation(glm::vec3(0, 0, 1), f);
    glm::mat3 m;
    m[0] = glm::normalize(right);
    m[1] = glm::cross(f, m[0]);
    m[2] = f;
    return glm::normalize(glm::quat_cast(m));
}

}  // namespace scenery
