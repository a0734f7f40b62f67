// Vibration bookkeeping; the platform handler, if any, does the buzzing.
#include "engine/Vibration.h"

#include "engine/Log.h"

namespace engine {
namespace {
// Built on first use, so a handler can be installed even during static initialisation; empty until
// then.
std::function<void(const VibrationPattern&)>& Handler() {
    static std::function<void(const VibrationPattern&)> handler;
    return handler;
}
}  // namespace

// Values past count are ignored: {10, 20} and {10, 30} are equal when both counts are 1.
bool VibrationPattern::operator==(const VibrationPattern& o) const {
    if (count != o.count) return false;
    for (int i = 0; i < count; ++i)
        if (ms[i] != o.ms[i]) return false;
    return true;
}

void Vibration::Vibrate() { Vibrate(VibrationPattern{}); }

void Vibration::Vibrate(const VibrationPattern& pattern) {
    if (!s_enabled) return;
    ++s_count;
    s_last = pattern;
    // Clamped in the stored copy, so the handler can index ms up to count: 12 becomes 8, -1
    // becomes 0, a plain buzz.
    if (s_last.count < 0) s_last.count = 0;
    if (s_last.count > VibrationPattern::kMax) s_last.count = VibrationPattern::kMax;
    Log::Debug("vibrate (" + std::to_string(s_count) + ")");
    // Calling an empty std::function would throw.
    if (Handler()) Handler()(s_last);
}

// Replaces the previous handler; an empty one leaves only the counting and logging.
void Vibration::SetPlatformHandler(std::function<void(const VibrationPattern&)> handler) {
    Handler() = std::move(handler);
}

}  // namespace engine
