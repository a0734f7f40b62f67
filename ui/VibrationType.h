// Haptic patterns a caller may name; VibrationUtils plays each as its own pattern where the
// device can (a phone's browser), a plain buzz elsewhere. No behaviour here.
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
