// Sound: clips synthesised at start, audio sources that play them, and the process-wide output.
// With no sound device the engine keeps working silently; plays are counted either way so tests
// and the run summary can see them. No backend types here.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Registry.h"

namespace engine {

class AudioClip {
public:
    AudioClip(std::string name, int sampleRate, std::vector<int16_t> samples);
    // The game's generated clips: "collect" (rising chirp), "destroy" (noise burst), "switch"
    // (two short tones); null for another name.
    static std::shared_ptr<const AudioClip> Builtin(const std::string& name);
    static std::shared_ptr<const AudioClip> Tone(const std::string& name, float fromHz, float toHz, float seconds,
                                                 float volume = 0.5f);
    static std::shared_ptr<const AudioClip> Noise(const std::string& name, float seconds, float volume = 0.5f);

    const std::string& Name() const { return _name; }
    int SampleRate() const { return _sampleRate; }
    const std::vector<int16_t>& Samples() const { return _samples; }  // mono
    float Length() const;
    uint64_t Id() const { return _id; }

private:
    std::string _name;
    int _sampleRate;
    std::vector<int16_t> _samples;
    uint64_t _id;
};

// A sound output (OpenAL in engine/openal). Voices are small integers >= 0.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual int Play(const AudioClip& clip, float volume, float pitch, bool loop) = 0;
    virtual void Stop(int voice) = 0;
};

class Audio {
public:
    // Null: silent (the default).
    static void SetDevice(std::unique_ptr<AudioDevice> device);
    static AudioDevice* Device();
    static bool HasDevice() { return Device() != nullptr; }
    static int64_t PlayCount() { return s_plays; }
    static int64_t PlayCount(const std::string& clipName);
    static void ResetCounts();
    // Bookkeeping for AudioSource.
    static int Play(const AudioClip& clip, float volume, float pitch, bool loop);
    static void Stop(int voice);

private:
    static inline int64_t s_plays = 0;
};

class AudioSource : public Component {
public:
    const std::shared_ptr<const AudioClip>& Clip() const { return _clip; }
    void SetClip(std::shared_ptr<const AudioClip> clip) { _clip = std::move(clip); }
    float Volume() const { return _volume; }
    void SetVolume(float v) { _volume = v; }
    bool Loop() const { return _loop; }
    void SetLoop(bool loop) { _loop = loop; }
    // Playback speed of the next Play (1 = as recorded); above 1 sounds higher.
    float Pitch() const { return _pitch; }
    void SetPitch(float pitch) { _pitch = pitch > 0.01f ? pitch : 0.01f; }

    // Restarts the clip; nothing without a clip or while the component is inactive.
    void Play();
    void Stop();
    // Until the clip's length has passed on the unscaled clock (a looping clip until Stop), so
    // the answer is the same with and without a sound device.
    bool IsPlaying() const;

    void Awake() override;
    void OnDisable() override;

private:
    friend struct AudioSourceRegistration;
    std::shared_ptr<const AudioClip> _clip;
    float _volume = 1.0f;
    float _pitch = 1.0f;
    bool _loop = false;
    bool _playOnAwake = false;
    int _voice = -1;
    double _startTime = -1.0;
};

// A clip by built-in name ("collect", "destroy", "switch").
template <>
struct FieldIO<std::shared_ptr<const AudioClip>> {
    static void Read(std::shared_ptr<const AudioClip>&, const nlohmann::json&, LoadContext&, const std::string&);
};

}  // namespace engine
