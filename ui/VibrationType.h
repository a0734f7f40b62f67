// Haptic patterns a caller may name. The device offers one plain buzz, so every pattern gives
// the same vibration; the names only record the caller's intent. No behaviour here.
#pragma once
#include <cstdint>

enum class VibrationType : int32_t {
    ExtraSmall = 0,
    Light = 1,
    Medium = 2,
    Strong = 3,
    Double = 4,
    DoubleLight = 5,
    Triple = 6,
};
