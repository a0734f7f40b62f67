// The player's sound and vibration switches: read from the preference store when the scene
// loads, applied to the engine's mixer and vibration (so every caller obeys them), written back
// on every toggle. The home screen's buttons call the two toggles.
#pragma once
#include "engine/Component.h"
#include "engine/Ref.h"

namespace engine {
class Text;
class UIImage;
}  // namespace engine

class Settings : public engine::Component {
public:
    static constexpr const char* kSoundKey = "sound_on";
    static constexpr const char* kVibrationKey = "vibration_on";

    struct EditorReferences {
        engine::Ref<engine::Text> SoundLabel;
        engine::Ref<engine::Text> VibrationLabel;
        engine::Ref<engine::UIImage> SoundFace;
        engine::Ref<engine::UIImage> VibrationFace;
    };
    EditorReferences References;

    // Reads both switches (on when never set) and applies them; any scene may call it.
    static void ApplyStored();
    static bool SoundOn();
    static bool VibrationOn();

    void Awake() override;
    // The store was opened after Awake (the page's first frame comes before its data folder).
    void ReadStored() {
        ApplyStored();
        Show();
    }
    void ToggleSound();
    void ToggleVibration();

private:
    void Show();
};
