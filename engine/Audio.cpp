// Clip synthesis, play counting and audio sources. The device, if any, only makes the sound:
// counts and playing state never depend on it.
#include "engine/Audio.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

// A clip's entry is made when the clip is, and entries are only ever zeroed, never erased: a
// play then counts through the clip's own pointer into it, where the first play of a name
// inserted a node from the heap in the middle of a frame (a gate's switch, say).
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

namespace {
float PeakOf(const std::vector<int16_t>& samples) {
    int peak = 0;
    for (int16_t v : samples) peak = std::max(peak, std::abs(static_cast<int>(v)));
    return static_cast<float>(peak) / 32767.0f;
}

// A float buffer that notes are added into, then scaled to a peak and turned into a clip. A
// note may run past the end of a looping clip: its tail wraps to the start, so the loop is seamless.
struct Synth {
    std::vector<float> buf;
    bool wrap = false;
    explicit Synth(float seconds, bool loop = false)
        : buf(static_cast<size_t>(std::max(0.0f, seconds) * kRate)), wrap(loop) {}
    void Add(size_t i, float v) {
        if (i < buf.size())
            buf[i] += v;
        else if (wrap && !buf.empty())
            buf[i % buf.size()] += v;
    }
    // A plucked note: a sine with two soft overtones, a 4 ms attack and an exponential decay.
    // The sine turns by a fixed rotation each sample and the decay shrinks by a fixed factor (in
    // double, so that neither drifts over a note): the music loop is a million samples, and a
    // sine and an exponential apiece cost a tenth of a second in the browser at start. Out of
    // line: a browser gives a hot function its optimised code between calls, not within one, so
    // the music's hundred notes run mostly optimised instead of all in one first-tier call.
    [[gnu::noinline]] void Pluck(float at, float hz, float seconds, float amp, float decay, float bright = 0.3f) {
        const size_t first = static_cast<size_t>(at * kRate), n = static_cast<size_t>(seconds * kRate);
        const float attack = 0.004f * kRate;
        const double step = 2.0 * 3.14159265358979323846 * static_cast<double>(hz) / kRate;
        const double cosStep = std::cos(step), sinStep = std::sin(step);
        const double shrink = std::exp(-static_cast<double>(decay) / kRate);
        double c = 1.0, s = 0.0, fall = 1.0;  // cos and sin of the phase, the decay so far
        for (size_t k = 0; k < n; ++k) {
            const float env = std::min(1.0f, static_cast<float>(k) / attack) * static_cast<float>(fall) *
                              std::min(1.0f, static_cast<float>(n - k) / (0.01f * kRate));
            const double s2 = 2.0 * s * c, s3 = s * (3.0 - 4.0 * s * s);  // sin 2ph, sin 3ph
            Add(first + k, amp * env * static_cast<float>(s + bright * s2 + bright * 0.3 * s3));
            const double nc = c * cosStep - s * sinStep;
            s = s * cosStep + c * sinStep;
            c = nc;
            fall *= shrink;
        }
    }
    // A tone gliding from one frequency to another, with a vibrato, for sweeps.
    void Glide(float at, float fromHz, float toHz, float seconds, float amp, float vibratoHz = 0.0f) {
        const size_t first = static_cast<size_t>(at * kRate), n = static_cast<size_t>(seconds * kRate);
        float phase = 0.0f;
        for (size_t k = 0; k < n; ++k) {
            const float u = static_cast<float>(k) / static_cast<float>(n);
            const float t = static_cast<float>(k) / kRate;
            const float hz = fromHz * std::pow(toHz / fromHz, u) * (1.0f + 0.03f * std::sin(kTwoPi * vibratoHz * t));
            phase += kTwoPi * hz / kRate;
            const float env = std::min(1.0f, u * 20.0f) * (1.0f - u) * (1.0f - u);
            Add(first + k, amp * env * (std::sin(phase) + 0.25f * std::sin(2.0f * phase)));
        }
    }
    void Noise(float at, float seconds, float amp, float decay) {
        const size_t first = static_cast<size_t>(at * kRate), n = static_cast<size_t>(seconds * kRate);
        uint32_t x = 0x12345678u;
        float low = 0.0f;
        for (size_t k = 0; k < n; ++k) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            const float white = static_cast<float>(x >> 8) / 8388608.0f - 1.0f;
            low += 0.25f * (white - low);  // a soft low-pass: a thud rather than a hiss
            Add(first + k, amp * low * std::exp(-decay * static_cast<float>(k) / kRate));
        }
    }
    std::shared_ptr<const AudioClip> Make(const std::string& name, float peak) const {
        float top = 0.0f;
        for (float v : buf) top = std::max(top, std::abs(v));
        const float scale = top > 0.0f ? peak / top : 0.0f;
        std::vector<int16_t> s(buf.size());
        for (size_t i = 0; i < buf.size(); ++i) s[i] = ToSample(buf[i] * scale * (wrap ? 1.0f : Envelope(i, buf.size())));
        return std::make_shared<const AudioClip>(name, kRate, std::move(s));
    }
};

float Hz(int midi) { return 440.0f * std::pow(2.0f, static_cast<float>(midi - 69) / 12.0f); }

// Four bars of C, A minor, F and G at 112 beats a minute: a soft bass on the beats, chord
// plucks on the off-beats and a pentatonic line on eighths. Quiet on purpose: it sits under
// the game's sounds.
std::shared_ptr<const AudioClip> Music() {
    const float beat = 60.0f / 112.0f;
    Synth m(16 * beat, true);
    const int roots[4] = {48, 45, 41, 43};
    const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    const int line[32] = {72, 76, 79, 76, 74, 72, 74, 76, 69, 72, 76, 72, 74, 76, 72, 69,
                          65, 69, 72, 74, 72, 69, 67, 69, 67, 71, 74, 71, 72, 74, 76, 79};
    for (int bar = 0; bar < 4; ++bar)
        for (int b = 0; b < 4; ++b) {
            const float at = static_cast<float>(bar * 4 + b) * beat;
            m.Pluck(at, Hz(roots[bar]), beat * 0.95f, 0.55f, 3.0f, 0.2f);
            for (int k = 0; k < 3; ++k) m.Pluck(at + beat * 0.5f, Hz(chords[bar][k]), beat * 0.5f, 0.12f, 6.0f, 0.1f);
            for (int e = 0; e < 2; ++e) {
                const int note = line[(bar * 8 + b * 2 + e) % 32];
                m.Pluck(at + static_cast<float>(e) * beat * 0.5f, Hz(note), beat * 0.7f, 0.22f, 5.0f, 0.35f);
            }
        }
    return m.Make("music", 0.35f);
}
}  // namespace

AudioClip::AudioClip(std::string name, int sampleRate, std::vector<int16_t> samples)
    : _name(std::move(name)), _sampleRate(sampleRate > 0 ? sampleRate : kRate), _samples(std::move(samples)),
      _id(NextClipId()), _peak(PeakOf(_samples)), _plays(&PlaysByName()[_name]) {}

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
    // Made on first use: the music loop takes a few milliseconds to synthesise.
    static const std::map<std::string, std::shared_ptr<const AudioClip>> table = [] {
        std::map<std::string, std::shared_ptr<const AudioClip>> t;
        {
            Synth c(0.16f);  // E6 then B6: a bright pick-up
            c.Pluck(0.0f, Hz(88), 0.08f, 0.6f, 30.0f, 0.2f);
            c.Pluck(0.05f, Hz(95), 0.11f, 0.7f, 25.0f, 0.2f);
            t["collect"] = c.Make("collect", 0.5f);
        }
        {
            Synth d(0.22f);  // a falling pop over a soft thud
            d.Glide(0.0f, 420.0f, 90.0f, 0.18f, 0.8f);
            d.Noise(0.0f, 0.2f, 0.9f, 18.0f);
            t["destroy"] = d.Make("destroy", 0.6f);
        }
        {
            Synth w(0.2f);  // a plucked fifth, A5 then E6
            w.Pluck(0.0f, Hz(81), 0.1f, 0.6f, 18.0f, 0.5f);
            w.Pluck(0.07f, Hz(88), 0.13f, 0.6f, 16.0f, 0.5f);
            t["switch"] = w.Make("switch", 0.5f);
        }
        {
            Synth r(0.42f);  // a spring rising an octave and a half
            r.Glide(0.0f, 220.0f, 700.0f, 0.4f, 0.8f, 14.0f);
            t["ramp"] = r.Make("ramp", 0.55f);
        }
        {
            Synth l(0.3f);  // A4 with a woody second partial, played at a pitch per multiplier
            l.Pluck(0.0f, Hz(69), 0.3f, 0.8f, 14.0f, 0.6f);
            l.Pluck(0.0f, Hz(69) * 4.0f, 0.08f, 0.15f, 40.0f, 0.0f);
            t["land"] = l.Make("land", 0.45f);
        }
        {
            Synth f(1.3f);  // C5 E5 G5 C6, then the chord held
            const int notes[4] = {72, 76, 79, 84};
            for (int i = 0; i < 4; ++i) f.Pluck(0.11f * static_cast<float>(i), Hz(notes[i]), 0.5f, 0.5f, 6.0f, 0.4f);
            for (int n : {72, 76, 79, 84}) f.Pluck(0.45f, Hz(n), 0.85f, 0.3f, 3.0f, 0.3f);
            t["finish"] = f.Make("finish", 0.6f);
        }
        t["music"] = Music();
        return t;
    }();
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

namespace {
struct Voice {
    uint64_t clip = 0;
    int handle = -1;  // -1: free
    int device = -1;
    double end = 0.0;
    float level = 0.0f;  // peak times gain: what it adds to the mix
    bool loop = false;
};
Voice s_voices[Audio::kMaxVoices];
int s_nextHandle = 0;

void Expire() {
    const double now = Time::UnscaledTime();
    for (Voice& v : s_voices)
        if (v.handle >= 0 && !v.loop && v.end <= now) v.handle = -1;
}
}  // namespace

void Audio::SetDevice(std::unique_ptr<AudioDevice> device) {
    for (Voice& v : s_voices) v.handle = -1;
    DeviceSlot() = std::move(device);
    if (Device()) Device()->SetMasterGain(s_muted ? 0.0f : 1.0f);
}
AudioDevice* Audio::Device() { return DeviceSlot().get(); }

int64_t Audio::PlayCount(const std::string& clipName) {
    auto it = PlaysByName().find(clipName);
    return it == PlaysByName().end() ? 0 : it->second;
}

void Audio::ResetCounts() {
    s_plays = 0;
    s_dropped = 0;
    for (auto& entry : PlaysByName()) entry.second = 0;
}

void Audio::SetMuted(bool muted) {
    s_muted = muted;
    if (Device()) Device()->SetMasterGain(muted ? 0.0f : 1.0f);
    if (muted)
        for (Voice& v : s_voices)
            if (v.handle >= 0 && !v.loop) Stop(v.handle);
}

int Audio::ActiveVoices() {
    Expire();
    int n = 0;
    for (const Voice& v : s_voices) n += v.handle >= 0;
    return n;
}

int Audio::ActiveVoices(const AudioClip& clip) {
    Expire();
    int n = 0;
    for (const Voice& v : s_voices) n += v.handle >= 0 && v.clip == clip.Id();
    return n;
}

float Audio::MixPeak() {
    Expire();
    float sum = 0.0f;
    for (const Voice& v : s_voices)
        if (v.handle >= 0) sum += v.level;
    return sum;
}

int Audio::Play(const AudioClip& clip, float volume, float pitch, bool loop) {
    ++s_plays;
    ++*clip._plays;
    // Built only when it is kept: a play would otherwise take a string from the heap.
    if (Log::Level() <= LogLevel::DEBUG) Log::Debug("sound " + clip.Name());
    if (s_muted && !loop) return -1;
    Expire();
    Voice* slot = nullptr;
    int sameClip = 0;
    float mix = 0.0f;
    for (Voice& v : s_voices) {
        if (v.handle < 0) {
            if (!slot) slot = &v;
            continue;
        }
        sameClip += v.clip == clip.Id();
        mix += v.level;
    }
    // The headroom left under full scale decides the gain; too little left and the play is dropped.
    const float peak = clip.Peak() > 0.0f ? clip.Peak() : 1.0f;
    const float gain = std::min(std::max(volume, 0.0f), (1.0f - mix) / peak);
    if (!slot || sameClip >= kMaxVoicesPerClip || gain < 0.05f * std::max(volume, 0.05f)) {
        ++s_dropped;
        return -1;
    }
    slot->clip = clip.Id();
    slot->handle = s_nextHandle = (s_nextHandle + 1) & 0x7fffffff;
    slot->loop = loop;
    slot->level = gain * peak;
    slot->end = Time::UnscaledTime() + static_cast<double>(clip.Length()) / static_cast<double>(pitch > 0.0f ? pitch : 1.0f);
    slot->device = Device() ? Device()->Play(clip, gain, pitch, loop) : -1;
    return slot->handle;
}

void Audio::Stop(int voice) {
    if (voice < 0) return;
    for (Voice& v : s_voices)
        if (v.handle == voice) {
            if (v.device >= 0 && Device()) Device()->Stop(v.device);
            v.handle = -1;
        }
}

void Audio::StopAll() {
    for (Voice& v : s_voices)
        if (v.handle >= 0) Stop(v.handle);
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
    if (!out)
        ctx.Fail(path, "no audio clip named '" + name + "' (collect, destroy, switch, ramp, land, finish, music)");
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
