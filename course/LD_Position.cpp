// Draws x, then y, then z: the order matters to everything drawn after it.
#include "course/LD_Position.h"

#include "engine/Node.h"
#include "engine/Random.h"
#include "engine/Registry.h"

namespace {
const bool registered = [] {
    engine::ComponentType<LD_Position>("LD_Position")
        .Field("MoveAmplitudeMin", &LD_Position::MoveAmplitudeMin)
        .Field("MoveAmplitudeMax", &LD_Position::MoveAmplitudeMax);
    return true;
}();
}  // namespace

void LD_Position::Start() {
    glm::vec3 offset;
    offset.x = engine::Random::Range(MoveAmplitudeMin.x, MoveAmplitudeMax.x);
    offset.y = engine::Random::Range(MoveAmplitudeMin.y, MoveAmplitudeMax.y);
    offset.z = engine::Random::Range(MoveAmplitudeMin.z, MoveAmplitudeMax.z);
    GetNode().SetPosition(GetNode().Position() + offset);
}
