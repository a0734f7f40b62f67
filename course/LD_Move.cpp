// The node heads for one turning point at constant speed and turns in the first frame it is
// closer than 0.25 to it; the flag keeps it from turning again while it is still that close.
#include "course/LD_Move.h"

#include "course/SceneryMath.h"
#include "engine/Node.h"
#include "engine/Random.h"
#include "engine/Registry.h"
#include "engine/Time.h"

namespace {
const bool registered = [] {
    engine::ComponentType<LD_Move>("LD_Move")
        .Field("MoveAmplitude", &LD_Move::MoveAmplitude)
        .Field("MoveSpeedMin", &LD_Move::MoveSpeedMin)
        .Field("MoveSpeedMax", &LD_Move::MoveSpeedMax)
        .Field("MoveCoeff", &LD_Move::MoveCoeff);
    return true;
}();
}  // namespace

void LD_Move::Awake() {
    const float r = engine::Random::Value();
    if (r < MoveCoeff) _speed = engine::Random::Range(MoveSpeedMin, MoveSpeedMax);
    // Clones are built at their final pose before they wake, so this is the placed position.
    _initPosition = GetNode().Position();
}

void LD_Move::Update() {
    engine::Node& node = GetNode();
    const glm::vec3 target = _initPosition + MoveAmplitude * static_cast<float>(_way);
    node.SetPosition(scenery::MoveTowards(node.Position(), target, _speed * engine::Time::DeltaTime()));
    if (glm::distance(node.Position(), target) < 0.25f) {
        if (!_waySwitched) {
            _waySwitched = true;
            _way = -_way;
        }
    } else {
        _waySwitched = false;
    }
}
