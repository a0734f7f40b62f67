// The platform's vibration: a plain buzz or a pattern. Desktop and headless builds have no
// motor: a call is counted and logged at debug level, so tests and the run summary can see it.
#pragma once
#include <cstdint>
#include <functional>

namespace engine {

// Milliseconds on, off, on, ...; no values: the platform's own plain buzz.
struct VibrationPattern {
    static constexpr int kMax = 8;
    int ms[kMax] = {};
    int count = 0;
    bool operator==(const VibrationPattern& o) const;
};

class Vibration {
public:
    // Nothing at all while switched off (the player's setting): no buzz, no count.
    static void Vibrate();
    static void SetEnabled(bool enabled) { s_enabled = enabled; }
    static bool Enabled() { return s_enabled; }
    static void Vibrate(const VibrationPattern& pattern);
    static int64_t Count() { return s_count; }
    static void ResetCount() { s_count = 0; }
    // What the last call asked for.
    static const VibrationPattern& LastPattern() { return s_last; }
    // A platform with a motor installs its buzz here (the web build: navigator.vibrate).
    static void SetPlatformHandler(std::function<void(const VibrationPattern&)> handler);

private:
    static inline int64_t s_count = 0;
    static inline bool s_enabled = true;
    static inline VibrationPattern s_last;
};

}  // namespace engine
