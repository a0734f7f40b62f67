// Back-and-forth motion of a course element around the position it was cloned at, so copies of
// one obstacle template differ. Works on its own node only; no other component calls it.
#pragma once
#include <glm/glm.hpp>

#include "engine/Component.h"

class LD_Move : public engine::Component {
public:
    void Awake() override;
    void Update() override;

    glm::vec3 MoveAmplitude = glm::vec3(0.0f);
    float MoveSpeedMin = 0.0f;
    float MoveSpeedMax = 0.0f;
    float MoveCoeff = 1.0f;

    float Speed() const { return _speed; }
    int Way() const { return _way; }
    bool WaySwitched() const { return _waySwitched; }

private:
    float _speed = 0.0f;
    glm::vec3 _initPosition = glm::vec3(0.0f);
    int _way = 1;
    bool _waySwitched = false;
};
