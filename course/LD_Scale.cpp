// Multiplies the authored scale rather than replacing it; draws x, then y, then z.
#include "course/LD_Scale.h"

#include "engine/Node.h"
#include "engine/Random.h"
#include "engine/Registry.h"

namespace {
const bool registered = [] {
    engine::ComponentType<LD_Scale>("LD_Scale")
        .Field("ScaleAmplitudeMin", &LD_Scale::ScaleAmplitudeMin)
        .Field("ScaleAmplitudeMax", &LD_Scale::ScaleAmplitudeMax);
    return true;
}();
}  // namespace

void LD_Scale::Awake() {
    _scale.x = engine::Random::Range(ScaleAmplitudeMin.x, ScaleAmplitudeMax.x);
    _scale.y = engine::Random::Range(ScaleAmplitudeMin.y, ScaleAmplitudeMax.y);
    _scale.z = engine::Random::Range(ScaleAmplitudeMin.z, ScaleAmplitudeMax.z);
    GetNode().SetLocalScale(GetNode().LocalScale() * _scale);
}
