// Plays a sound when something enters the trigger on its node (a ramp as the crowd reaches it).
// A whole crowd enters within a few frames, so plays closer than MinInterval are skipped.
#pragma once
#include "engine/Component.h"
#include "engine/Ref.h"

namespace engine {
class AudioSource;
}

class PlaySoundOnTrigger : public engine::Component {
public:
    engine::Ref<engine::AudioSource> Sound;
    float MinInterval = 0.5f;

    void OnTriggerEnter(engine::Collider& other) override;

private:
    float _last = -1e9f;
};
