// Continuous rotation at a speed drawn once per copy, so clones of a template differ.
#pragma once
#include <glm/glm.hpp>

#include "engine/Component.h"

class LD_Rotate : public engine::Component {
public:
    void Awake() override;
    void Update() override;

    glm::vec3 RotateDirection = glm::vec3(0.0f);
    float RotateSpeedMin = 0.0f;
    float RotateSpeedMax = 0.0f;
    float RotateCoeff = 1.0f;

    float Speed() const { return _speed; }

private:
    float _speed = 0.0f;
};
