// The platform's one plain vibration. Desktop and headless builds have no motor: a call is
// counted and logged at debug level, so tests and the run summary can see it.
#pragma once
#include <cstdint>
#include <functional>

namespace engine {

class Vibration {
public:
    // Nothing at all while switched off (the player's setting): no buzz, no count.
    static void Vibrate();
    static void SetEnabled(bool enabled) { s_enabled = enabled; }
    static bool Enabled() { return s_enabled; }
    static int64_t Count() { return s_count; }
    static void ResetCount() { s_count = 0; }
    // A platform with a motor installs its buzz here (the web build: navigator.vibrate).
    static void SetPlatformHandler(std::function<void()> handler);

private:
    static inline int64_t s_count = 0;
    static inline bool s_enabled = true;
};

}  // namespace engine
