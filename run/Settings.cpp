// Switches in the preference store as 1 or 0; an absent key means on, so a first launch has
// sound and vibration. A switched-off face is greyed so the state reads without the label.
#include "run/Settings.h"

#include "engine/Audio.h"
#include "engine/Prefs.h"
#include "engine/Registry.h"
#include "engine/UI.h"
#include "engine/Vibration.h"

namespace {
const glm::vec4 kOnFace{0.22f, 0.74f, 0.45f, 1.0f};
const glm::vec4 kOffFace{0.55f, 0.57f, 0.64f, 1.0f};

const bool kRegistered = [] {
    using S = Settings;
    using R = S::EditorReferences;
    engine::ComponentType<S>("Settings")
        .Field("References.SoundLabel", &S::References, &R::SoundLabel)
        .Field("References.VibrationLabel", &S::References, &R::VibrationLabel)
        .Field("References.SoundFace", &S::References, &R::SoundFace)
        .Field("References.VibrationFace", &S::References, &R::VibrationFace)
        .Method("ToggleSound", &S::ToggleSound)
        .Method("ToggleVibration", &S::ToggleVibration);
    return true;
}();
}  // namespace

bool Settings::SoundOn() { return engine::Prefs::GetInt(kSoundKey, 1) != 0; }
bool Settings::VibrationOn() { return engine::Prefs::GetInt(kVibrationKey, 1) != 0; }

void Settings::ApplyStored() {
    engine::Audio::SetMuted(!SoundOn());
    engine::Vibration::SetEnabled(VibrationOn());
}

void Settings::Awake() {
    ApplyStored();
    Show();
}

void Settings::ToggleSound() {
    engine::Prefs::SetInt(kSoundKey, SoundOn() ? 0 : 1);
    ApplyStored();
    Show();
}

void Settings::ToggleVibration() {
    engine::Prefs::SetInt(kVibrationKey, VibrationOn() ? 0 : 1);
    ApplyStored();
    // A short buzz says the motor is back on.
    if (VibrationOn()) engine::Vibration::Vibrate();
    Show();
}

void Settings::Show() {
    const bool sound = SoundOn(), vibration = VibrationOn();
    if (References.SoundLabel) References.SoundLabel->SetText(sound ? "SOUND ON" : "SOUND OFF");
    if (References.VibrationLabel) References.VibrationLabel->SetText(vibration ? "VIBRATION ON" : "VIBRATION OFF");
    if (References.SoundFace) References.SoundFace->SetColor(sound ? kOnFace : kOffFace);
    if (References.VibrationFace) References.VibrationFace->SetColor(vibration ? kOnFace : kOffFace);
}
