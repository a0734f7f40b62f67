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
    // The game's generated clips: "collect" (a bright two-note blip), "destroy" (a dull pop),
    // "switch" (a plucked fifth), "ramp" (a rising spring), "land" (a marimba note, pitched by
    // the player), "finish" (a rising arpeggio), "music" (a light loop of a few bars); null for
    // another name.
    static std::shared_ptr<const AudioClip> Builtin(const std::string& name);
    static std::shared_ptr<const AudioClip> Tone(const std::string& name, float fromHz, float toHz, float seconds,
                                                 float volume = 0.5f);
    static std::shared_ptr<const AudioClip> Noise(const std::string& name, float seconds, float volume = 0.5f);

    const std::string& Name() const { return _name; }
    int SampleRate() const { return _sampleRate; }
    const std::vector<int16_t>& Samples() const { return _samples; }  // mono
    float Length() const;
    uint64_t Id() const { return _id; }
    // The largest sample magnitude, 0..1: what one voice of this clip adds to the mix at volume 1.
    float Peak() const { return _peak; }

private:
    std::string _name;
    int _sampleRate;
    std::vector<int16_t> _samples;
    uint64_t _id;
    float _peak = 0.0f;
    friend class Audio;
    int64_t* _plays;  // this name's play count, which lives as long as the process
};

// A sound output (OpenAL in engine/openal). Voices are small integers >= 0.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual int Play(const AudioClip& clip, float volume, float pitch, bool loop) = 0;
    virtual void Stop(int voice) = 0;
    // The gain of everything it plays (0 silences, running loops included).
    virtual void SetMasterGain(float) {}
};

// The mixer's rules live here, not in the device, so they hold (and can be tested) with any
// device or none: at most kMaxVoices sounds at once and kMaxVoicesPerClip of one clip, and the
// peaks of all sounding voices never add up past full scale, so a hundred balls landing in one
// frame give a few notes, not a clipped roar. A play that does not fit is dropped, not queued.
class Audio {
public:
    static constexpr int kMaxVoices = 12;
    static constexpr int kMaxVoicesPerClip = 4;

    // Null: silent (the default).
    static void SetDevice(std::unique_ptr<AudioDevice> device);
    static AudioDevice* Device();
    static bool HasDevice() { return Device() != nullptr; }
    // Requests to play, whether they sounded or not.
    static int64_t PlayCount() { return s_plays; }
    static int64_t PlayCount(const std::string& clipName);
    // Requests dropped by the voice limit or the headroom.
    static int64_t DroppedCount() { return s_dropped; }
    static void ResetCounts();
    // Muted: one-shot sounds are dropped and loops go on at gain 0, so music picks up again
    // where it is when sound comes back.
    static void SetMuted(bool muted);
    static bool Muted() { return s_muted; }
    // Voices sounding now (on the unscaled clock), and the sum of their peaks times their gain.
    static int ActiveVoices();
    static int ActiveVoices(const AudioClip& clip);
    static float MixPeak();
    // Bookkeeping for AudioSource: a voice handle >= 0, or -1 when nothing sounds.
    static int Play(const AudioClip& clip, float volume, float pitch, bool loop);
    static void Stop(int voice);
    // Forgets every voice (the device's are stopped).
    static void StopAll();

private:
    static inline int64_t s_plays = 0;
    static inline int64_t s_dropped = 0;
    static inline bool s_muted = false;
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

// A clip by built-in name ("collect", "destroy", "switch", "ramp", "land", "finish", "music").
template <>
struct FieldIO<std::shared_ptr<const AudioClip>> {
    static void Read(std::shared_ptr<const AudioClip>&, const nlohmann::json&, LoadContext&, const std::string&);
};

}  // namespace engine
