// A one-time random offset of a course element when it starts, so clones of a template differ.
#pragma once
#include <glm/glm.hpp>

#include "engine/Component.h"

class LD_Position : public engine::Component {
public:
    void Start() override;

    glm::vec3 MoveAmplitudeMin = glm::vec3(0.0f);
    glm::vec3 MoveAmplitudeMax = glm::vec3(0.0f);
};
