// A fixed pool of OpenAL sources and one buffer per clip, made on first play.
#include "engine/openal/OpenALDevice.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <unordered_map>

#include "engine/Log.h"

namespace engine::openal {
namespace {
// Plays clips on a set of sources created once and reused. Play uploads a clip's samples if
// needed, picks a source and restarts it with the new settings; the index it returns is what Stop
// takes. OpenDevice must make the context current before constructing the device object, which
// then owns both handles.
constexpr int kVoices = 16;

class OpenALDevice : public AudioDevice {
public:
    OpenALDevice(ALCdevice* device, ALCcontext* context) : _device(device), _context(context) {
        alGenSources(kVoices, _sources);
    }
    ~OpenALDevice() override {
        // Sources go first, since a buffer still attached to one cannot be deleted. The context is
        // released before it is destroyed, and the device closes last.
        alSourceStopv(kVoices, _sources);
        alDeleteSources(kVoices, _sources);
        for (auto& [id, buffer] : _buffers) alDeleteBuffers(1, &buffer);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(_context);
        alcCloseDevice(_device);
    }
    int Play(const AudioClip& clip, float volume, float pitch, bool loop) override {
        // A new clip id gets a zero entry, which is never a real buffer name, so zero means not
        // uploaded yet.
        ALuint& buffer = _buffers[clip.Id()];
        if (!buffer) {
            alGenBuffers(1, &buffer);
            alBufferData(buffer, AL_FORMAT_MONO16, clip.Samples().data(),
                         static_cast<ALsizei>(clip.Samples().size() * sizeof(int16_t)), clip.SampleRate());
        }
        // An idle voice, else the next in turn.
        int voice = -1;
        for (int i = 0; i < kVoices && voice < 0; ++i) {
            ALint state = 0;
            alGetSourcei(_sources[i], AL_SOURCE_STATE, &state);
            // Paused sources count as idle too.
            if (state != AL_PLAYING) voice = i;
        }
        // With all 16 playing, successive calls cut off voices 0, 1 and so on to 15, then 0 again.
        if (voice < 0) voice = _next++ % kVoices;
        const ALuint s = _sources[voice];
        // A playing source does not accept a new buffer.
        alSourceStop(s);
        alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcef(s, AL_GAIN, volume);
        // OpenAL requires a positive pitch.
        alSourcef(s, AL_PITCH, pitch > 0.0f ? pitch : 1.0f);
        alSourcei(s, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
        alSourcePlay(s);
        return voice;
    }
    void Stop(int voice) override {
        if (voice >= 0 && voice < kVoices) alSourceStop(_sources[voice]);
    }
    void SetMasterGain(float gain) override { alListenerf(AL_GAIN, gain); }

private:
    ALCdevice* _device;
    ALCcontext* _context;
    ALuint _sources[kVoices] = {};
    std::unordered_map<uint64_t, ALuint> _buffers;
    int _next = 0;
};
}  // namespace

std::unique_ptr<AudioDevice> OpenDevice() {
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) {
        Log::Info("no sound device: sound is off");
        return nullptr;
    }
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (!context || !alcMakeContextCurrent(context)) {
        // The context may exist but have failed to become current; it must go before its device
        // closes.
        if (context) alcDestroyContext(context);
        alcCloseDevice(device);
        Log::Info("no sound context: sound is off");
        return nullptr;
    }
    return std::make_unique<OpenALDevice>(device, context);
}

}  // namespace engine::openal
