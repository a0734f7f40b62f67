/*
 * Advances the scaled and unscaled clocks together, and marks a suspending coroutine with the
 * scaled time at which its wait ends.
 */
#include "engine/Time.h"

#include "engine/Routine.h"

namespace engine {

void Time::Advance(float unscaledDt) {
    s_unscaledDeltaTime = unscaledDt;
    s_deltaTime = unscaledDt * s_timeScale;
    s_time += s_deltaTime;
    s_unscaledTime += unscaledDt;
    ++s_frameCount;
}

void Time::Reset() {
    s_time = 0.0;
    s_unscaledTime = 0.0;
    s_deltaTime = 0.0f;
    s_unscaledDeltaTime = 0.0f;
    s_timeScale = 1.0f;
    s_frameCount = 0;
    s_targetFrameRate = -1;
}

void WaitForSeconds::await_suspend(Routine::Handle h) const noexcept {
    h.promise().wait = Routine::promise_type::Wait::SECONDS;
    // Counted in scaled time: with the time scale held at 0.5, a wait of 2 lasts 4 unscaled
    // seconds.
    h.promise().wakeTime = Time::GameTimeDouble() + seconds;
    h.promise().suspendFrame = Time::FrameCount();
}

}  // namespace engine
