// Each activation restarts the wait, so a pooled effect handed out again gets its full time.
#include "balls/DisableParticlesOnComplete.h"

#include "engine/Node.h"
#include "engine/Registry.h"
#include "engine/Particles.h"
#include "engine/Scene.h"

namespace {
const bool kRegistered = [] {
    engine::ComponentType<DisableParticlesOnComplete>("DisableParticlesOnComplete");
    return true;
}();
}  // namespace

void DisableParticlesOnComplete::OnEnable() {
    StopAllCoroutines();
    StartCoroutine(DisableAfterDuration());
}

void DisableParticlesOnComplete::ReserveWaits(size_t count) {
    GetScene().ReserveRoutines(count, [this] { return DisableAfterDuration(); });
}

engine::Routine DisableParticlesOnComplete::DisableAfterDuration() {
    const float duration = GetComponent<engine::ParticleSystem>()->main.duration;
    co_await engine::WaitForSeconds{duration};
    GetNode().SetActive(false);
}
