// Rate limit on the unscaled clock: pauses of game time do not let a burst through.
#include "ui/VibrationUtils.h"

#include "engine/Time.h"
#include "engine/Vibration.h"

namespace {
void Gate(float gap) {
    const float now = engine::Time::UnscaledTime();
    if (now - VibrationUtils::lastVibration > gap) {
        VibrationUtils::lastVibration = engine::Time::UnscaledTime();
        engine::Vibration::Vibrate();
    }
}
}  // namespace

void VibrationUtils::Vibrate(VibrationType) { Gate(timeBetweenVibrations); }

void VibrationUtils::VibrateWithCustomMax(float max) { Gate(max); }

void VibrationUtils::StrongVibrate() { engine::Vibration::Vibrate(); }
