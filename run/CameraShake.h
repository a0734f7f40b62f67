// A short shake of the camera when the crowd loses balls: the camera's own local position is
// nudged about its rest and returned to it. Only while the run is in play; the end-of-run
// camera move owns the camera after that.
#pragma once
#include <glm/glm.hpp>

#include "engine/Component.h"
#include "engine/Ref.h"

class CameraShake : public engine::Component {
public:
    static inline engine::Ref<CameraShake> Instance;

    float Duration = 0.25f;   // seconds a kick lasts
    float Amplitude = 0.3f;   // world units at its start

    void Awake() override;
    void LateUpdate() override;

    // Starts (or restarts) a shake; does nothing without a shake in the scene.
    static void Kick();
    bool Shaking() const { return _left > 0.0f; }
    const glm::vec3& Offset() const { return _applied; }

private:
    float _left = 0.0f;
    glm::vec3 _applied{0.0f};
    glm::vec3 _rest{0.0f};  // the camera's place when the shake began
};
