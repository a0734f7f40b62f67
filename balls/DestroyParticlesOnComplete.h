// Destroys its effect object once the particle system's duration has passed after it starts.
// For effects that are not pooled; a pooled effect must use DisableParticlesOnComplete.
#pragma once
#include "engine/Component.h"

class DestroyParticlesOnComplete : public engine::Component {
public:
    void Start() override;
};
