// Switches its effect object off once the particle system's duration has passed, counted from
// each activation. Holds no state; stops its wait whenever the object is switched on again.
#pragma once
#include <cstddef>

#include "engine/Component.h"
#include "engine/Routine.h"

class DisableParticlesOnComplete : public engine::Component {
public:
    void OnEnable() override;
    // Room for the waits of `count` activations of effects like this one.
    void ReserveWaits(size_t count);

private:
    engine::Routine DisableAfterDuration();
};
