// The authored start of the course: loose balls laid where the crowd rolls before the first
// course element, so a run gathers a handful before anything can hurt it. Each child node of
// this one marks a spot; the balls come from the ball pool like every other loose ball.
#pragma once
#include "engine/Component.h"

class LeadIn : public engine::Component {
public:
    // Runs with the other starts, after the pools, the game manager and the crowd are set up.
    void Start() override;
};
