// The one way the game makes the device vibrate, rate-limited on the unscaled clock so that
// bursts of events (many balls scoring within a few frames) buzz at most every 0.15 s.
// Process-wide state, main thread only. Each type is a pattern of its own (a light tap, a
// stronger one, double and triple pulses) for devices that play patterns.
#pragma once
#include "engine/Vibration.h"
#include "ui/VibrationType.h"

class VibrationUtils {
public:
    // Vibrates when strictly more than timeBetweenVibrations has passed since lastVibration;
    // a refused call leaves lastVibration where it was.
    static void Vibrate(VibrationType type);
    static void VibrateWithCustomMax(float max);
    // Always vibrates; neither reads nor moves lastVibration.
    static void StrongVibrate();
    // The pattern a type plays.
    static const engine::VibrationPattern& Pattern(VibrationType type);

    static inline float lastVibration = 0.0f;
    static inline float timeBetweenVibrations = 0.15f;
};
