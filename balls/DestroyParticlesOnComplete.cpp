// Destruction is deferred to the end of the frame by the scene, like every other destroy.
#include "balls/DestroyParticlesOnComplete.h"

#include "engine/Node.h"
#include "engine/Registry.h"
#include "engine/Particles.h"
#include "engine/Scene.h"

namespace {
const bool kRegistered = [] {
    engine::ComponentType<DestroyParticlesOnComplete>("DestroyParticlesOnComplete");
    return true;
}();
}  // namespace

void DestroyParticlesOnComplete::Start() {
    const float duration = GetComponent<engine::ParticleSystem>()->main.duration;
    Invoke("DestroyParticlesOnComplete", duration, [this] { GetScene().Destroy(GetNode()); });
}
