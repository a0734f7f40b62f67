// Run events for the publisher's analytics: appended to events.jsonl in the data folder, one JSON
// object a line, flushed per event so a crash loses nothing already sent. Also kept in memory so
// tests and the run summary can read them. No network here.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace engine {

class Analytics {
public:
    struct Event {
        std::string name;       // "run_started" or "run_finished"
        std::string level;      // run_started only; empty when the game names no level
        float score = 0.0f;     // run_finished only
        std::string timestamp;  // UTC, ISO 8601 with milliseconds
    };

    // Appends to dir/events.jsonl (folder created if needed). When the folder or the file cannot
    // be used, one error line is logged and events are only kept in memory; returns false then.
    // Until Open is called, events are kept in memory only.
    static bool Open(const std::string& dir);
    static bool OpenDefault();  // Open(DataDir::Path())
    static void Close();
    static std::string FilePath();  // empty when not writing to a file

    static void RunStarted(const std::string& level = "");
    static void RunFinished(float score);

    // The most recent events of this process, oldest first (at most 256).
    static std::vector<Event> Recorded();
    static void ClearRecorded();

    // A platform's own event log (the web build: the browser console and local storage) gets
    // every event line too, file or not; null removes it.
    static void SetPlatformSink(std::function<void(const std::string& jsonLine)> sink);
};

}  // namespace engine
