// Sound output through OpenAL Soft. Only the app chooses it; without a sound device the engine
// stays silent (Audio keeps counting plays).
#pragma once
#include <memory>

#include "engine/Audio.h"

namespace engine::openal {

// Null when alcOpenDevice finds no device: sound is off, which is not an error.
std::unique_ptr<AudioDevice> OpenDevice();

}  // namespace engine::openal
