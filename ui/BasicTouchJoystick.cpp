// Virtual joystick (see the header).
#include "ui/BasicTouchJoystick.h"

#include <stdexcept>

#include "engine/Registry.h"
#include "engine/Scene.h"

namespace {
// Turns pointer movement into a clamped deflection that callers read as a fraction of the maximum.
// Each frame Update feeds either the first touch or the primary mouse button into the same press,
// drag and reset steps, which share the accumulated direction and the last pointer position.
// Instance hands out one joystick through a static reference and finds or creates it on demand.
const engine::ComponentType<BasicTouchJoystick> kType =
    engine::ComponentType<BasicTouchJoystick>("BasicTouchJoystick")
        .Field("sensibility", &BasicTouchJoystick::sensibility)
        .Field("maxMagnitude", &BasicTouchJoystick::maxMagnitude)
        .Method("Reset", &BasicTouchJoystick::Reset);

// Very short vectors give zero, which avoids dividing by zero and keeps a centred stick centred.
glm::vec3 Unit(const glm::vec3& v) {
    const float length = glm::length(v);
    return length > 0.00001f ? v / length : glm::vec3(0.0f);
}
}  // namespace

BasicTouchJoystick& BasicTouchJoystick::Instance() {
    // The static reference outlives a single scene, so it is used only while its node is not
    // marked destroyed; otherwise the running scene is searched before a node is created.
    if (BasicTouchJoystick* live = _instance.Get(); live && !live->GetNode().IsDestroyed()) return *live;
    engine::Scene* scene = engine::Scene::Current();
    if (!scene) throw std::logic_error("BasicTouchJoystick::Instance: no scene is running");
    BasicTouchJoystick* found = scene->FindObjectOfType<BasicTouchJoystick>();
    if (found && found->GetNode().IsDestroyed()) found = nullptr;
    if (!found) found = &scene->CreateNode("BasicTouchJoystick").AddComponent<BasicTouchJoystick>();
    _instance = found;
    return *found;
}

void BasicTouchJoystick::Reset() { direction = glm::vec3(0.0f); }

glm::vec3 BasicTouchJoystick::GetDirection() const { return direction / maxMagnitude; }

void BasicTouchJoystick::SetDirection(const glm::vec3& newDirection) {
    // The input's y is dropped and its length is ignored: with a maximum of 70, (3, 9, 4) becomes
    // (42, 56, 0). A zero input centres the stick.
    direction = Unit(glm::vec3(newDirection.x, newDirection.z, 0.0f)) * maxMagnitude;
}

// A new press keeps half a unit of whatever the last press (or SetDirection) left behind.
void BasicTouchJoystick::Press() { direction = Unit(direction) * 0.5f; }

void BasicTouchJoystick::Drag(const glm::vec3& delta) {
    direction += delta * sensibility;
    // Overshoot is discarded, not stored, so pulling back from the rim takes effect at once: from
    // 70, a drag of -10 gives 60.
    if (glm::length(direction) > maxMagnitude) direction = Unit(direction) * maxMagnitude;
}

void BasicTouchJoystick::TouchStep(const engine::Touch& touch) {
    using engine::TouchPhase;
    const glm::vec3 position(touch.position, 0.0f);
    if (touch.phase == TouchPhase::Began) {
        // Must precede any drag in this frame, or the first delta would be measured from where the
        // previous press ended.
        lastMousePosition = position;
        Press();
    }
    if (touch.phase == TouchPhase::Moved) Drag(position - lastMousePosition);
    if (touch.phase == TouchPhase::Ended || touch.phase == TouchPhase::Canceled) Reset();
    lastMousePosition = position;
}

void BasicTouchJoystick::MouseStep(bool down, bool held, bool up, const glm::vec3& mousePosition) {
    if (down) {
        lastMousePosition = mousePosition;
        Press();
    }
    if (held) Drag(mousePosition - lastMousePosition);
    // Comes after the drag, so a frame that reports both held and up still ends centred.
    if (up) Reset();
    lastMousePosition = mousePosition;
}

// Touches win over the mouse: a phone reports both for one finger.
void BasicTouchJoystick::Update() {
    using engine::Input;
    if (Input::TouchCount() > 0)
        TouchStep(Input::GetTouch(0));
    else
        MouseStep(Input::GetMouseButtonDown(0), Input::GetMouseButton(0), Input::GetMouseButtonUp(0),
                  Input::MousePosition());
}
