// The program around the scene: backends chosen from the options (window, offscreen or none),
// the scene list, the pilot, pointer traces, screenshots and the end-of-run summary. Runs one
// frame per Step(), so a browser's frame callback can drive it as well as a desktop loop.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "app/Autopilot.h"
#include "app/Options.h"

namespace engine {
class Display;
class Scene;
class PointerTrace;
}  // namespace engine

class Application {
public:
    explicit Application(Options options);
    ~Application();

    // Loads everything; throws with a message naming what failed.
    void Init();
    // Opens the preference and event stores on the data folder. Init calls it unless the options
    // defer it; called later, the game takes up the stored best score and switches.
    void OpenStores();
    // One frame. False once the program should stop.
    bool Step();
    // Writes the trace and the summary; the process exit code.
    int Finish();

    engine::Scene& GetScene() { return *_scene; }
    int64_t Frame() const { return _frame; }
    // After a pause (a hidden page) the next frame is one plain step, not the time away.
    void RestartClock() { _clockRestart = true; }

private:
    bool RunEnded() const;
    // True (with the line for the player in _unended) when a headless run must be stopped.
    bool HeadlessRunStalled();
    const char* StateName() const;
    void PrintSummary() const;
    bool WriteScreenshot();
    void NoteCrowdAtFirstObstacle();

    Options _o;
    std::unique_ptr<engine::Scene> _scene;
    std::unique_ptr<engine::Display> _display;
    std::unique_ptr<Autopilot> _pilot;
    std::unique_ptr<engine::PointerTrace> _recording;
    int64_t _frame = 0;
    int64_t _runStartFrame = 0;
    int64_t _frameCap = 0;  // frames a headless run without --frames may take (from the tuning)
    int64_t _traceEndFrame = -1;  // Time::FrameCount() when the replayed trace ran out
    std::string _unended;         // why a headless run was stopped before its end
    std::chrono::steady_clock::time_point _lastTick;
    bool _clockRestart = false;
    int _loadCountAtRunStart = 0;
    bool _summaryPrinted = false;
    bool _screenshotDone = false;
    bool _failed = false;
    int _runsEnded = 0;
    int _restartTapFrames = 0;  // frames left in the pilot's tap on the restart button
};
