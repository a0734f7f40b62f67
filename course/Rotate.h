// A fixed spin about an axis of the node's own frame, in degrees per second of game time.
#pragma once
#include <glm/glm.hpp>

#include "engine/Component.h"

class Rotate : public engine::Component {
public:
    void Update() override;

    float speed = 0.0f;
    // The axis of rotation, in the node's own frame (not Euler angles despite the name).
    glm::vec3 eulerAngles = glm::vec3(0.0f);
};
