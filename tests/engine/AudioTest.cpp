// Sound without a device: sources keep working silently and every play is counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/Audio.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/Time.h"
#include "engine/Vibration.h"
#include "engine/openal/OpenALDevice.h"
#include "support/AllocationCounter.h"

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

// A name's first play counts without the heap (a gate's switch sound first plays in the middle
// of a frame); counting goes on after a reset, and clips of one name share their count.
TEST(AudioSilent, FirstPlayOfANameAllocatesNothingAndCountsAfterAReset) {
    Time::Reset();
    Audio::SetDevice(nullptr);
    Audio::ResetCounts();
    const std::string name = "first-play";
    auto clip = AudioClip::Tone(name, 440.0f, 440.0f, 0.05f);
    EXPECT_EQ(Audio::PlayCount(name), 0);
    const bool counting = test_support::AllocationCountingAvailable();
    if (counting) test_support::StartCountingAllocations();
    Audio::Play(*clip, 1.0f, 1.0f, false);
    if (counting) {
        EXPECT_EQ(test_support::StopCountingAllocations(), 0);
    }
    EXPECT_EQ(Audio::PlayCount(name), 1);

    Audio::ResetCounts();
    EXPECT_EQ(Audio::PlayCount(name), 0);
    Audio::Play(*clip, 1.0f, 1.0f, false);
    auto twin = AudioClip::Tone(name, 660.0f, 660.0f, 0.05f);
    Audio::Play(*twin, 1.0f, 1.0f, false);
    EXPECT_EQ(Audio::PlayCount(name), 2);
    EXPECT_EQ(Audio::PlayCount(), 2);
    EXPECT_EQ(Audio::PlayCount("never-made"), 0);
    Audio::StopAll();
}

// The plucked clips are synthesised by turning the sine one step a sample: they must still be
// the note's own formula, sin + overtones under an exponential decay, to within a step of the
// 16-bit samples. "switch" is two plucks, A5 then E6, scaled to a peak of 0.5.
TEST(AudioSynth, PluckedClipFollowsItsFormula) {
    const int rate = 22050;
    std::vector<double> buf(static_cast<size_t>(0.2f * rate), 0.0);
    auto pluck = [&](double at, int midi, double seconds, double amp, double decay, double bright) {
        const double hz = 440.0 * std::pow(2.0, (midi - 69) / 12.0), attack = 0.004 * rate;
        const size_t first = static_cast<size_t>(at * rate), n = static_cast<size_t>(seconds * rate);
        for (size_t k = 0; k < n && first + k < buf.size(); ++k) {
            const double t = static_cast<double>(k) / rate, ph = 2.0 * M_PI * hz * t;
            const double env = std::min(1.0, k / attack) * std::exp(-decay * t) * std::min(1.0, (n - k) / (0.01 * rate));
            buf[first + k] += amp * env * (std::sin(ph) + bright * std::sin(2 * ph) + bright * 0.3 * std::sin(3 * ph));
        }
    };
    pluck(0.0, 81, 0.1, 0.6, 18.0, 0.5);
    pluck(0.07, 88, 0.13, 0.6, 16.0, 0.5);
    double top = 0.0;
    for (double v : buf) top = std::max(top, std::abs(v));
    const auto clip = AudioClip::Builtin("switch");
    ASSERT_EQ(clip->Samples().size(), buf.size());
    const size_t ramp = std::min<size_t>(buf.size() / 4, rate / 200);
    int worst = 0;
    for (size_t i = ramp; i + ramp <= buf.size(); ++i)  // the clip's own fade at each end aside
        worst = std::max(worst, std::abs(clip->Samples()[i] - static_cast<int>(std::lround(buf[i] * 0.5 / top * 32767.0))));
    EXPECT_LE(worst, 2);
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

namespace {
// Stands in for the sound card: what was started, at what gain, and the master gain.
class MixRecorder : public AudioDevice {
public:
    struct Started {
        uint64_t clip;
        float gain;
        bool loop;
    };
    std::vector<Started> started;
    float master = 1.0f;
    int Play(const AudioClip& clip, float volume, float, bool loop) override {
        started.push_back({clip.Id(), volume, loop});
        return static_cast<int>(started.size() - 1);
    }
    void Stop(int) override {}
    void SetMasterGain(float gain) override { master = gain; }
};
}  // namespace

// A hundred balls land in the same frame, each hole's source asking for its note: a few notes
// sound, the rest are dropped, and the peaks reaching the output never add up past full scale.
TEST(AudioMixer, VoiceLimitHoldsWhenAHundredBallsLandInOneFrame) {
    Time::Reset();
    Audio::ResetCounts();
    auto* device = new MixRecorder;
    Audio::SetDevice(std::unique_ptr<AudioDevice>(device));
    {
        Scene scene;
        auto& music = scene.CreateNode("music").AddComponent<AudioSource>();
        music.SetClip(AudioClip::Builtin("music"));
        music.SetLoop(true);
        music.SetVolume(0.45f);
        music.Play();
        std::vector<AudioSource*> holes;
        for (int i = 0; i < 100; ++i) {
            auto& s = scene.CreateNode("hole" + std::to_string(i)).AddComponent<AudioSource>();
            s.SetClip(AudioClip::Builtin(i % 2 ? "land" : "collect"));
            s.SetVolume(0.8f);
            holes.push_back(&s);
        }
        for (AudioSource* s : holes) s->Play();

        EXPECT_EQ(Audio::PlayCount(), 101) << "every request is counted";
        EXPECT_LE(Audio::ActiveVoices(*AudioClip::Builtin("land")), Audio::kMaxVoicesPerClip);
        EXPECT_LE(Audio::ActiveVoices(*AudioClip::Builtin("collect")), Audio::kMaxVoicesPerClip);
        EXPECT_LE(Audio::ActiveVoices(), Audio::kMaxVoices);
        EXPECT_GE(Audio::DroppedCount(), 100 - 2 * Audio::kMaxVoicesPerClip);
        float peakSum = 0.0f;
        for (const MixRecorder::Started& v : device->started) {
            const auto& clip = v.clip == music.Clip()->Id()              ? music.Clip()
                               : v.clip == AudioClip::Builtin("land")->Id() ? AudioClip::Builtin("land")
                                                                           : AudioClip::Builtin("collect");
            peakSum += v.gain * clip->Peak();
        }
        EXPECT_GT(device->started.size(), 2u) << "some notes still sound";
        EXPECT_LE(peakSum, 1.0f + 1e-4f) << "no clipping at the output";
        EXPECT_NEAR(Audio::MixPeak(), peakSum, 1e-4f);

        // Once the notes are over, voices are free again; the music loop keeps its own.
        const int frames = static_cast<int>(AudioClip::Builtin("land")->Length() * 60.0f) + 2;
        for (int i = 0; i < frames; ++i) scene.Step(1.0f / 60.0f);
        EXPECT_EQ(Audio::ActiveVoices(), 1);
        const size_t before = device->started.size();
        holes[1]->Play();
        EXPECT_EQ(device->started.size(), before + 1);
    }
    Audio::SetDevice(nullptr);
}
