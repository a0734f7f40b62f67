// Command-line options of the crowdroll executable.
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

struct Options {
    // After the last event of a replayed trace, frames a run still in HOME is given (nothing can
    // start it any more).
    static constexpr int64_t TRACE_GRACE_FRAMES = 300;
    // --sim-time also times the frames after these on their own: the first ones run code for the
    // first time (the page's before its browser has optimised it), which says little of a run.
    static constexpr int64_t SIM_WARMUP_FRAMES = 300;

    bool headless = false;
    bool autoplay = false;
    bool fixedStep = false;  // 1/60 s a frame even with a window (the web page's replays)
    std::optional<uint32_t> seed;
    int64_t frames = -1;  // a limit; -1 runs until the game ends (or the window closes)
    std::string record;
    std::string replay;
    std::string screenshot;
    int64_t screenshotAt = -1;
    std::string tuning;
    std::string dataDir;
    std::string scene = "game";
    int runs = 1;  // runs played back to back, restarted through the game-over screen's button
    bool simTime = false;  // report the time the frames took (the page's speed is compared with it)
    // The data folder's stores are left closed by Init for a later Application::OpenStores (the
    // page's folder is still being copied in from IndexedDB when its first frame can be drawn).
    bool deferStores = false;
};

// The exit code of every mistake on the command line.
constexpr int USAGE_ERROR = 2;

// A mistake on the command line found only once the program knows more (a scene the list lacks).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses argv; on a bad value prints the error and returns the exit code to leave with.
std::optional<int> ParseOptions(int argc, char** argv, Options& options);
