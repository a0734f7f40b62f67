// The per-frame Euler step is applied in the node's own frame.
#include "course/LD_Rotate.h"

#include "engine/Node.h"
#include "engine/Random.h"
#include "engine/Registry.h"
#include "engine/Time.h"

namespace {
const bool registered = [] {
    engine::ComponentType<LD_Rotate>("LD_Rotate")
        .Field("RotateDirection", &LD_Rotate::RotateDirection)
        .Field("RotateSpeedMin", &LD_Rotate::RotateSpeedMin)
        .Field("RotateSpeedMax", &LD_Rotate::RotateSpeedMax)
        .Field("RotateCoeff", &LD_Rotate::RotateCoeff);
    return true;
}();
}  // namespace

void LD_Rotate::Awake() {
    const float r = engine::Random::Value();
    // A draw at or above RotateCoeff leaves _speed at 0, so that copy stands still, and skips the
    // second draw, which shifts later random values.
    if (r < RotateCoeff) _speed = engine::Random::Range(RotateSpeedMin, RotateSpeedMax);
}

void LD_Rotate::Update() {
    engine::Node& node = GetNode();
    // Scaling by frame time keeps the turn rate independent of frame rate: direction (0, 1, 0),
    // speed 90 and a 1/60 s frame give 1.5 about y.
    const glm::vec3 step = RotateDirection * _speed * engine::Time::DeltaTime();
    node.SetLocalRotation(node.LocalRotation() * engine::EulerToQuat(step));
}
