// Sound without a device: sources keep working silently and every play is counted.
#include <gtest/gtest.h>

#include "engine/Audio.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/Time.h"
#include "engine/Vibration.h"
#include "engine/openal/OpenALDevice.h"

using namespace engine;

TEST(AudioSilent, PlaysAreCountedAndLastTheClipLength) {
    Time::Reset();
    Audio::SetDevice(nullptr);
    Audio::ResetCounts();
    Scene scene;
    Node& n = scene.CreateNode("sound");
    auto& source = n.AddComponent<AudioSource>();
    EXPECT_FALSE(source.IsPlaying());
    source.Play();
    EXPECT_EQ(Audio::PlayCount(), 0) << "no clip, nothing played";

    for (const char* name : {"collect", "destroy", "switch"}) {
        auto clip = AudioClip::Builtin(name);
        ASSERT_TRUE(clip) << name;
        EXPECT_GT(clip->Length(), 0.03f);
        EXPECT_LT(clip->Length(), 0.5f);
    }
    source.SetClip(AudioClip::Builtin("destroy"));
    source.Play();
    source.Play();
    EXPECT_EQ(Audio::PlayCount(), 2);
    EXPECT_EQ(Audio::PlayCount("destroy"), 2);
    EXPECT_TRUE(source.IsPlaying());
    const int frames = static_cast<int>(source.Clip()->Length() * 60.0f) + 2;
    for (int i = 0; i < frames; ++i) scene.Step(1.0f / 60.0f);
    EXPECT_FALSE(source.IsPlaying());

    n.SetActive(false);
    source.Play();
    EXPECT_EQ(Audio::PlayCount(), 2) << "an inactive source stays silent";
}

TEST(VibrationDesktop, CountedAndLoggedAtDebugLevel) {
    Vibration::ResetCount();
    LogCapture log(LogLevel::DEBUG);
    Vibration::Vibrate();
    Vibration::Vibrate();
    EXPECT_EQ(Vibration::Count(), 2);
    EXPECT_EQ(log.Count("vibrate"), 2);
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_EQ(log.Lines().back().level, LogLevel::DEBUG);
}

TEST(AudioOpenAL, NullDriverOrNoDeviceKeepsSourcesPlaying) {
    // CI runs OpenAL Soft on its null driver; a machine without one gets no device. Both play.
    Time::Reset();
    Audio::ResetCounts();
    Audio::SetDevice(openal::OpenDevice());
    {
        Scene scene;
        auto& source = scene.CreateNode("s").AddComponent<AudioSource>();
        source.SetClip(AudioClip::Builtin("collect"));
        source.Play();
        source.Play();
        EXPECT_TRUE(source.IsPlaying());
        source.Stop();
        EXPECT_FALSE(source.IsPlaying());
    }
    EXPECT_EQ(Audio::PlayCount("collect"), 2);
    Audio::SetDevice(nullptr);
}
