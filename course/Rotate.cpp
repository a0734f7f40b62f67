// A zero axis turns nothing rather than filling the rotation with NaN.
#include "course/Rotate.h"

#include <glm/gtc/quaternion.hpp>

#include "engine/Node.h"
#include "engine/Registry.h"
#include "engine/Time.h"

namespace {
const bool registered = [] {
    engine::ComponentType<Rotate>("Rotate").Field("speed", &Rotate::speed).Field("eulerAngles", &Rotate::eulerAngles);
    return true;
}();
}  // namespace

void Rotate::Update() {
    const float len = glm::length(eulerAngles);
    if (len < 1e-6f) return;
    engine::Node& node = GetNode();
    const glm::quat step = glm::angleAxis(glm::radians(speed * engine::Time::DeltaTime()), eulerAngles / len);
    node.SetLocalRotation(node.LocalRotation() * step);
}
