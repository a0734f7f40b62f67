// Clip synthesis, play counting and audio sources. The device, if any, only makes the sound:
// counts and playing state never depend on it.
#include "engine/Audio.h"

#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Time.h"

namespace engine {
namespace {
constexpr int kRate = 22050;
constexpr float kTwoPi = 6.2831853f;

uint64_t NextClipId() {
    static uint64_t next = 0;
    return ++next;
}

std::unique_ptr<AudioDevice>& DeviceSlot() {
    static std::unique_ptr<AudioDevice> device;
    return device;
}

std::map<std::string, int64_t>& PlaysByName() {
    static std::map<std::string, int64_t> plays;
    return plays;
}

int16_t ToSample(float v) {
    v = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
    return static_cast<int16_t>(std::lround(v * 32767.0f));
}

// A short fade at both ends, so clips start and stop without a click.
float Envelope(size_t i, size_t n) {
    const size_t ramp = std::min<size_t>(n / 4, kRate / 200);
    if (ramp == 0) return 1.0f;
    if (i < ramp) return static_cast<float>(i) / static_cast<float>(ramp);
    if (i + ramp > n) return static_cast<float>(n - i) / static_cast<float>(ramp);
    return 1.0f;
}
}  // namespace

AudioClip::AudioClip(std::string name, int sampleRate, std::vector<int16_t> samples)
    : _name(std::move(name)), _sampleRate(sampleRate > 0 ? sampleRate : kRate), _samples(std::move(samples)),
      _id(NextClipId()) {}

float AudioClip::Length() const { return static_cast<float>(_samples.size()) / static_cast<float>(_sampleRate); }

std::shared_ptr<const AudioClip> AudioClip::Tone(const std::string& name, float fromHz, float toHz, float seconds,
                                                 float volume) {
    const size_t n = static_cast<size_t>(std::max(0.0f, seconds) * kRate);
    std::vector<int16_t> s(n);
    float phase = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        const float t = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
        phase += kTwoPi * (fromHz + (toHz - fromHz) * t) / kRate;
        s[i] = ToSample(std::sin(phase) * volume * Envelope(i, n));
    }
    return std::make_shared<const AudioClip>(name, kRate, std::move(s));
}

std::shared_ptr<const AudioClip> AudioClip::Noise(const std::string& name, float seconds, float volume) {
    const size_t n = static_cast<size_t>(std::max(0.0f, seconds) * kRate);
    std::vector<int16_t> s(n);
    uint32_t x = 0x12345678u;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        const float white = static_cast<float>(x >> 8) / 8388608.0f - 1.0f;
        const float decay = 1.0f - static_cast<float>(i) / static_cast<float>(n);
        s[i] = ToSample(white * volume * decay * Envelope(i, n));
    }
    return std::make_shared<const AudioClip>(name, kRate, std::move(s));
}

std::shared_ptr<const AudioClip> AudioClip::Builtin(const std::string& name) {
    static const std::map<std::string, std::shared_ptr<const AudioClip>> table = [] {
        std::map<std::string, std::shared_ptr<const AudioClip>> t;
        t["collect"] = Tone("collect", 660.0f, 1320.0f, 0.08f, 0.4f);
        t["destroy"] = Noise("destroy", 0.15f, 0.5f);
        // Two notes, a fifth apart.
        auto a = Tone("switch", 440.0f, 440.0f, 0.05f, 0.4f), b = Tone("switch", 660.0f, 660.0f, 0.05f, 0.4f);
        std::vector<int16_t> s = a->Samples();
        s.insert(s.end(), b->Samples().begin(), b->Samples().end());
        t["switch"] = std::make_shared<const AudioClip>("switch", kRate, std::move(s));
        return t;
    }();
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

void Audio::SetDevice(std::unique_ptr<AudioDevice> device) { DeviceSlot() = std::move(device); }
AudioDevice* Audio::Device() { return DeviceSlot().get(); }

int64_t Audio::PlayCount(const std::string& clipName) {
    auto it = PlaysByName().find(clipName);
    return it == PlaysByName().end() ? 0 : it->second;
}

void Audio::ResetCounts() {
    s_plays = 0;
    PlaysByName().clear();
}

int Audio::Play(const AudioClip& clip, float volume, float pitch, bool loop) {
    ++s_plays;
    ++PlaysByName()[clip.Name()];
    Log::Debug("sound " + clip.Name());
    return Device() ? Device()->Play(clip, volume, pitch, loop) : -1;
}

void Audio::Stop(int voice) {
    if (voice >= 0 && Device()) Device()->Stop(voice);
}

void AudioSource::Awake() {
    if (_playOnAwake) Play();
}

void AudioSource::Play() {
    if (!_clip || !IsActiveAndEnabled()) return;
    Stop();
    _voice = Audio::Play(*_clip, _volume, _pitch, _loop);
    _startTime = Time::UnscaledTime();
}

void AudioSource::Stop() {
    Audio::Stop(_voice);
    _voice = -1;
    _startTime = -1.0;
}

bool AudioSource::IsPlaying() const {
    if (!_clip || _startTime < 0.0) return false;
    if (_loop) return true;
    return static_cast<double>(Time::UnscaledTime()) - _startTime < static_cast<double>(_clip->Length()) / _pitch;
}

void AudioSource::OnDisable() { Stop(); }

void FieldIO<std::shared_ptr<const AudioClip>>::Read(std::shared_ptr<const AudioClip>& out, const nlohmann::json& j,
                                                      LoadContext& ctx, const std::string& path) {
    if (j.is_null()) {
        out = nullptr;
        return;
    }
    std::string name;
    FieldIO<std::string>::Read(name, j, ctx, path);
    out = AudioClip::Builtin(name);
    if (!out) ctx.Fail(path, "no audio clip named '" + name + "' (collect, destroy, switch)");
}

struct AudioSourceRegistration {
    AudioSourceRegistration() {
        ComponentType<AudioSource>("AudioSource")
            .Field("clip", &AudioSource::_clip)
            .Field("volume", &AudioSource::_volume)
            .Field("pitch", &AudioSource::_pitch)
            .Field("loop", &AudioSource::_loop)
            .Field("playOnAwake", &AudioSource::_playOnAwake)
            .Method("Play", &AudioSource::Play)
            .Method("Stop", &AudioSource::Stop);
    }
};
namespace {
const AudioSourceRegistration s_audioSource;
}

}  // namespace engine
