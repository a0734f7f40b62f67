// Event lines are built with nlohmann/json so any level text is escaped; the file stays open in
// append mode and is flushed after each line.
#include "engine/Analytics.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <nlohmann/json.hpp>

#include "engine/DataDir.h"
#include "engine/Log.h"

namespace engine {
namespace {

constexpr size_t kKept = 256;

struct State {
    std::FILE* file = nullptr;
    std::string path;
    std::deque<Analytics::Event> recent;
    std::function<void(const std::string&)> sink;
};

State& S() {
    static State state;
    return state;
}

std::string UtcNow() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    const long ms = static_cast<long>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    std::snprintf(buf + n, sizeof buf - n, ".%03ldZ", ms);
    return buf;
}

void Send(Analytics::Event event, nlohmann::json line) {
    State& s = S();
    event.timestamp = UtcNow();
    line["time"] = event.timestamp;
    s.recent.push_back(event);
    if (s.recent.size() > kKept) s.recent.pop_front();
    if (s.sink) s.sink(line.dump());
    if (s.file == nullptr) return;
    const std::string text = line.dump() + "\n";
    if (std::fwrite(text.data(), 1, text.size(), s.file) != text.size() || std::fflush(s.file) != 0) {
        Log::Error("Analytics: cannot write to " + s.path + "; further events are kept in memory only");
        std::fclose(s.file);
        s.file = nullptr;
        s.path.clear();
    }
}

}  // namespace

bool Analytics::Open(const std::string& dir) {
    Close();
    State& s = S();
    std::string error;
    if (!DataDir::Ensure(dir, error)) {
        Log::Error("Analytics: cannot use the data folder '" + dir + "': " + error +
                   "; events are kept in memory only");
        return false;
    }
    const std::string path = dir + "/events.jsonl";
    s.file = std::fopen(path.c_str(), "a");
    if (s.file == nullptr) {
        Log::Error("Analytics: cannot open " + path + "; events are kept in memory only");
        return false;
    }
    s.path = path;
    return true;
}

bool Analytics::OpenDefault() { return Open(DataDir::Path()); }

void Analytics::Close() {
    State& s = S();
    if (s.file != nullptr) std::fclose(s.file);
    s.file = nullptr;
    s.path.clear();
}

std::string Analytics::FilePath() { return S().path; }

void Analytics::RunStarted(const std::string& level) {
    Event e;
    e.name = "run_started";
    e.level = level;
    Send(e, {{"event", e.name}, {"level", level}});
}

void Analytics::RunFinished(float score) {
    Event e;
    e.name = "run_finished";
    e.score = score;
    // Widening keeps the float's exact value, so the line reads back as the same float.
    Send(e, {{"event", e.name}, {"score", static_cast<double>(score)}});
}

std::vector<Analytics::Event> Analytics::Recorded() {
    return std::vector<Event>(S().recent.begin(), S().recent.end());
}

void Analytics::ClearRecorded() { S().recent.clear(); }

void Analytics::SetPlatformSink(std::function<void(const std::string&)> sink) { S().sink = std::move(sink); }

}  // namespace engine
