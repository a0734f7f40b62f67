// Marks an obstacle template for the course generator. No behaviour: the colliders that kill
// balls are tagged "Obstacle" and the balls react to the tag, not to this component.
#pragma once
#include "engine/Component.h"

class Obstacle : public engine::Component {};
