// A one-time random scale of a course element when it is created, so clones of a template differ.
#pragma once
#include <glm/glm.hpp>

#include "engine/Component.h"

class LD_Scale : public engine::Component {
public:
    void Awake() override;

    glm::vec3 ScaleAmplitudeMin = glm::vec3(0.0f);
    glm::vec3 ScaleAmplitudeMax = glm::vec3(0.0f);

    const glm::vec3& Scale() const { return _scale; }

private:
    glm::vec3 _scale = glm::vec3(0.0f);
};
