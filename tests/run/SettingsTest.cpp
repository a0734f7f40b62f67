// The sound and vibration switches: kept in the preference store across a restart of the
// program, and obeyed by every sound and vibration of the game while off.
#include <filesystem>

#include <stdlib.h>

#include "run/Settings.h"
#include "support/GameScene.h"

using namespace gametest;
namespace fs = std::filesystem;

namespace {

// Runs the settings component against a recording audio device and a preference store in a
// temporary directory. StartProgram imitates a restart: it closes the store, puts the engine's
// switches back to their defaults, reopens the same directory and builds the scene anew, so a
// switch that is still off can only have come from the store. Feedback then asks for a sound and a
// vibration, and the tests compare counters taken before and after it. The device lives across
// these restarts, while the settings pointer is replaced by each scene build.
class CountingDevice : public engine::AudioDevice {
public:
    int oneShots = 0;
    float master = 1.0f;
    int Play(const engine::AudioClip&, float, float, bool loop) override {
        // Looping plays stay out of the count, so a looping source cannot upset the exact one-shot
        // comparisons.
        if (!loop) ++oneShots;
        return 0;
    }
    void Stop(int) override {}
    void SetMasterGain(float gain) override { master = gain; }
};

class SettingsTest : public GameScene {
protected:
    void SetUp() override {
        GameScene::SetUp();
        // mkdtemp overwrites the trailing XXXXXX in place, so the pattern must be a writable
        // string and holds the real directory name afterwards.
        std::string pattern = (fs::temp_directory_path() / "crowd-settings-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        _dir = pattern;
        // The engine takes ownership on the next line; this raw pointer is kept only to read the
        // counters and must not be used once TearDown has replaced the device.
        device = new CountingDevice;
        engine::Audio::SetDevice(std::unique_ptr<engine::AudioDevice>(device));
    }
    // The device, the switches and the store are process-wide, so they are put back here or they
    // would leak into the next test. The store is closed before its directory is removed, and the
    // error_code overload keeps a failed removal from throwing.
    void TearDown() override {
        engine::Audio::SetDevice(nullptr);
        engine::Audio::SetMuted(false);
        engine::Vibration::SetEnabled(true);
        engine::Prefs::Close();
        std::error_code ec;
        fs::remove_all(_dir, ec);
    }
    // A fresh process: the engine's switches at their defaults, the store opened from disk, a scene loaded.
    void StartProgram() {
        engine::Prefs::Close();
        engine::Audio::SetMuted(false);
        engine::Vibration::SetEnabled(true);
        ASSERT_TRUE(engine::Prefs::Open(_dir.string()));
        scene.AddSceneToList("game", [this](engine::Scene&) {
            Build([this](engine::Scene& sc) {
                engine::Node& n = sc.CreateNode("Settings");
                // Reassigned on every load, so a test must not hold on to a Settings pointer from
                // before a restart.
                settings = &n.AddComponent<Settings>();
                settings->References.SoundLabel = &sc.CreateNode("SoundLabel", &n).AddComponent<engine::Text>();
                settings->References.VibrationLabel =
                    &sc.CreateNode("VibrationLabel", &n).AddComponent<engine::Text>();
            });
        });
        scene.LoadSceneNow(0);
        Step();
    }
    // Asks for the game's own feedback: a collect sound and a landing vibration, a second apart.
    void Feedback() {
        RunUntil(engine::Time::GameTime() + 1.0f);
        gm->OnBallCollect();
        VibrationUtils::Vibrate(VibrationType::Light);
    }

    fs::path _dir;
    CountingDevice* device = nullptr;
    Settings* settings = nullptr;
};

TEST_F(SettingsTest, SwitchesPersistAcrossARestartAndSilenceSoundAndVibration) {
    StartProgram();
    EXPECT_EQ(settings->References.SoundLabel->GetText(), "SOUND ON") << "a first launch has both on";
    EXPECT_EQ(settings->References.VibrationLabel->GetText(), "VIBRATION ON");
    Feedback();
    EXPECT_EQ(device->oneShots, 1);
    const int64_t buzzes = engine::Vibration::Count();
    EXPECT_GE(buzzes, 1);

    settings->ToggleSound();
    settings->ToggleVibration();
    EXPECT_EQ(settings->References.SoundLabel->GetText(), "SOUND OFF");

    StartProgram();
    EXPECT_TRUE(engine::Audio::Muted()) << "read back from the store after the restart";
    EXPECT_FALSE(engine::Vibration::Enabled());
    EXPECT_EQ(settings->References.SoundLabel->GetText(), "SOUND OFF");
    EXPECT_EQ(settings->References.VibrationLabel->GetText(), "VIBRATION OFF");
    // The device's count runs on across restarts, hence a fresh snapshot instead of a comparison
    // with zero.
    const int shotsBefore = device->oneShots;
    const int64_t buzzesBefore = engine::Vibration::Count();
    Feedback();
    EXPECT_EQ(device->oneShots, shotsBefore) << "no sound reaches the output";
    EXPECT_EQ(device->master, 0.0f) << "loops such as the music go silent too";
    EXPECT_EQ(engine::Vibration::Count(), buzzesBefore) << "no vibration";

    settings->ToggleSound();
    settings->ToggleVibration();
    StartProgram();
    const int64_t buzzesOn = engine::Vibration::Count();
    Feedback();
    EXPECT_EQ(device->oneShots, shotsBefore + 1);
    EXPECT_EQ(device->master, 1.0f);
    EXPECT_EQ(engine::Vibration::Count(), buzzesOn + 1);
}

// The page's scene is built before its store is open, with both switches at their defaults; the
// stored ones apply, and show, once it is.
TEST_F(SettingsTest, SwitchesStoredOffApplyWhenTheStoreOpensAfterTheScene) {
    StartProgram();
    settings->ToggleSound();
    settings->ToggleVibration();
    engine::Prefs::Close();
    engine::Audio::SetMuted(false);
    engine::Vibration::SetEnabled(true);
    // An empty store stands in while the scene is built; the switches saved as off stay in the
    // directory on disk.
    engine::Prefs::OpenInMemory();
    scene.LoadSceneNow(0);
    Step();
    // Proves the scene really came up with the defaults; without this, the OFF labels checked
    // below could be left from the load and say nothing about ReadStored.
    ASSERT_EQ(settings->References.SoundLabel->GetText(), "SOUND ON");

    ASSERT_TRUE(engine::Prefs::Open(_dir.string()));
    settings->ReadStored();
    EXPECT_TRUE(engine::Audio::Muted());
    EXPECT_FALSE(engine::Vibration::Enabled());
    EXPECT_EQ(settings->References.SoundLabel->GetText(), "SOUND OFF");
    EXPECT_EQ(settings->References.VibrationLabel->GetText(), "VIBRATION OFF");
    const int shots = device->oneShots;
    Feedback();
    EXPECT_EQ(device->oneShots, shots) << "no sound reaches the output";
}

}  // namespace
