// A drawless virtual joystick: the drag since the finger (or primary mouse button) went down,
// scaled by a gain and clamped each frame, read as a vector of length at most 1. Reads the
// engine's pointer input only; nothing is drawn and no game rule lives here.
#pragma once
#include <glm/glm.hpp>

#include "engine/Component.h"
#include "engine/Input.h"
#include "engine/Ref.h"

class BasicTouchJoystick : public engine::Component {
public:
    // The scene's active joystick, or a new one on a node named "BasicTouchJoystick" (which does
    // not survive a scene load). Needs a running scene.
    static BasicTouchJoystick& Instance();

    float sensibility = 1.0f;
    float maxMagnitude = 70.0f;

    void Update() override;

    void Reset();
    // direction / maxMagnitude, per component.
    glm::vec3 GetDirection() const;
    // A ground-plane direction (x, z) becomes a full deflection on the screen plane (x, y).
    void SetDirection(const glm::vec3& newDirection);

private:
    void TouchStep(const engine::Touch& touch);
    void MouseStep(bool down, bool held, bool up, const glm::vec3& mousePosition);
    void Press();
    void Drag(const glm::vec3& delta);

    static inline engine::Ref<BasicTouchJoystick> _instance;

    glm::vec3 direction{0.0f};
    glm::vec3 lastMousePosition{0.0f};
};
