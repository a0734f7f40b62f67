// Vibration bookkeeping; the platform handler, if any, does the buzzing.
#include "engine/Vibration.h"

#include "engine/Log.h"

namespace engine {
namespace {
std::function<void()>& Handler() {
    static std::function<void()> handler;
    return handler;
}
}  // namespace

void Vibration::Vibrate() {
    if (!s_enabled) return;
    ++s_count;
    Log::Debug("vibrate (" + std::to_string(s_count) + ")");
    if (Handler()) Handler()();
}

void Vibration::SetPlatformHandler(std::function<void()> handler) { Handler() = std::move(handler); }

}  // namespace engine
