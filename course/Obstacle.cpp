// Lets a scene file place the marker.
#include "course/Obstacle.h"

#include "engine/Registry.h"

namespace {
const bool registered = [] {
    engine::ComponentType<Obstacle>("Obstacle");
    return true;
}();
}  // namespace
