// Game time of the running scene: advanced once a frame by dt times the time scale. The unscaled
// clock is real time since start in a window and the sum of fixed steps headless, so headless
// runs repeat exactly. Game code reads time only from here.
#pragma once
#include <cstdint>

namespace engine {

class Time {
public:
    static float GameTime() { return static_cast<float>(s_time); }
    static double GameTimeDouble() { return s_time; }
    static float DeltaTime() { return s_deltaTime; }
    static float UnscaledTime() { return static_cast<float>(s_unscaledTime); }
    static float UnscaledDeltaTime() { return s_unscaledDeltaTime; }
    static float TimeScale() { return s_timeScale; }
    static void SetTimeScale(float scale) { s_timeScale = scale < 0.0f ? 0.0f : scale; }
    static int64_t FrameCount() { return s_frameCount; }
    static constexpr float FixedDeltaTime = 1.0f / 60.0f;

    // Frames per second the window loop aims at; headless runs ignore it and use fixed steps.
    static int TargetFrameRate() { return s_targetFrameRate; }
    static void SetTargetFrameRate(int fps) { s_targetFrameRate = fps; }

    // Called by the scene at the start of each frame.
    static void Advance(float unscaledDt);
    static void Reset();

private:
    static inline double s_time = 0.0;
    static inline double s_unscaledTime = 0.0;
    static inline float s_deltaTime = 0.0f;
    static inline float s_unscaledDeltaTime = 0.0f;
    static inline float s_timeScale = 1.0f;
    static inline int64_t s_frameCount = 0;
    static inline int s_targetFrameRate = -1;
};

}  // namespace engine
