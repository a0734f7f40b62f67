/*
 * Limits how often a trigger's sound plays, by game time since the last play.
 */
#include "course/PlaySoundOnTrigger.h"

#include "engine/Audio.h"
#include "engine/Registry.h"
#include "engine/Time.h"

namespace {
const bool kRegistered = [] {
    engine::ComponentType<PlaySoundOnTrigger>("PlaySoundOnTrigger")
        .Field("Sound", &PlaySoundOnTrigger::Sound)
        .Field("MinInterval", &PlaySoundOnTrigger::MinInterval);
    return true;
}();
}  // namespace

void PlaySoundOnTrigger::OnTriggerEnter(engine::Collider&) {
    const float now = engine::Time::GameTime();
    // With 0.5, entries at 1.0, 1.3 and 1.6 play, skip and play, because a skip leaves _last
    // alone.
    if (now - _last < MinInterval || !Sound) return;
    _last = now;
    Sound->Play();
}
