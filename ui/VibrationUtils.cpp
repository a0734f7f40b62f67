// Rate limit on the unscaled clock: pauses of game time do not let a burst through.
#include "ui/VibrationUtils.h"

#include <iterator>

#include "engine/Time.h"
#include "engine/Vibration.h"

namespace {
// Milliseconds on, off, on: short taps for frequent events, longer and repeated pulses for the
// rare ones. Indexed by the type's value.
const engine::VibrationPattern kPatterns[] = {
    {{8}, 1},                      // ExtraSmall
    {{15}, 1},                     // Light
    {{35}, 1},                     // Medium
    {{70}, 1},                     // Strong
    {{35, 70, 35}, 3},             // Double
    {{15, 60, 15}, 3},             // DoubleLight
    {{30, 60, 30, 60, 30}, 5},     // Triple
};

void Gate(float gap, const engine::VibrationPattern& pattern) {
    const float now = engine::Time::UnscaledTime();
    if (now - VibrationUtils::lastVibration > gap) {
        VibrationUtils::lastVibration = engine::Time::UnscaledTime();
        engine::Vibration::Vibrate(pattern);
    }
}
}  // namespace

const engine::VibrationPattern& VibrationUtils::Pattern(VibrationType type) {
    const int i = static_cast<int>(type);
    return i >= 0 && i < static_cast<int>(std::size(kPatterns)) ? kPatterns[i] : kPatterns[0];
}

void VibrationUtils::Vibrate(VibrationType type) { Gate(timeBetweenVibrations, Pattern(type)); }

// No type named: the medium tap.
void VibrationUtils::VibrateWithCustomMax(float max) { Gate(max, Pattern(VibrationType::Medium)); }

void VibrationUtils::StrongVibrate() { engine::Vibration::Vibrate(Pattern(VibrationType::Strong)); }
