// The offset comes from fixed sines of game time, not the shared random generator: drawing from
// it here would change where thrown balls land, and a seed would no longer replay a run.
#include "run/CameraShake.h"

#include <cmath>

#include "engine/Node.h"
#include "engine/Registry.h"
#include "engine/Time.h"
#include "run/GameManager.h"

namespace {
const bool kRegistered = [] {
    engine::ComponentType<CameraShake>("CameraShake")
        .Field("Duration", &CameraShake::Duration)
        .Field("Amplitude", &CameraShake::Amplitude);
    return true;
}();
}  // namespace

void CameraShake::Awake() { Instance = this; }

void CameraShake::Kick() {
    if (CameraShake* shake = Instance.Get()) shake->_left = shake->Duration;
}

void CameraShake::LateUpdate() {
    engine::Node& node = GetNode();
    GameManager* gm = GameManager::Instance.Get();
    const bool inPlay = gm && gm->State() == STATES::GAME;
    glm::vec3 offset(0.0f);
    if (_left > 0.0f && inPlay) {
        _left = std::max(0.0f, _left - engine::Time::DeltaTime());
        const float t = engine::Time::GameTime();
        const float a = Amplitude * (Duration > 0.0f ? _left / Duration : 0.0f);
        offset = a * glm::vec3(std::sin(t * 71.0f), std::sin(t * 53.0f + 1.3f), 0.0f);
    } else {
        _left = 0.0f;
    }
    // Once the end-of-run move has begun the camera is the tween's: leave it where it is.
    if (!inPlay && gm && gm->State() == STATES::ENDROUND) {
        _applied = glm::vec3(0.0f);
        return;
    }
    if (offset == _applied) return;
    // From rest and back to it exactly: offsets added and taken away again would drift.
    if (_applied == glm::vec3(0.0f)) _rest = node.LocalPosition();
    node.SetLocalPosition(offset == glm::vec3(0.0f) ? _rest : _rest + offset);
    _applied = offset;
}
