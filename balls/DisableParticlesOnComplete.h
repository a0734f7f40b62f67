// Switches its effect object off once the particle system's duration has passed, counted from
// each activation. Holds no state; stops its wait whenever the object is switched on again.
#pragma once
#include "engine/Component.h"
#include "engine/Routine.h"

class DisableParticlesOnComplete : public engine::Component {
public:
    void OnEnable() override;

private:
    engine::Routine DisableAfterDuration();
};
