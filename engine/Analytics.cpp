// Event lines are built with nlohmann/json so any level text is escaped; the file stays open in
// append mode and each line goes out in one write. A write that fails half way (full disk, size
// limit) is cut off again, so the file only ever holds whole lines.
#include "engine/Analytics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <nlohmann/json.hpp>

#include "engine/DataDir.h"
#include "engine/Log.h"

namespace engine {
namespace {

constexpr size_t kKept = 256;

struct State {
    int fd = -1;
    std::string path;
    bool needsNewline = false;  // the file ended inside a line when it was opened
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

// One line, or nothing: the bytes of a failed write are truncated away while no other writer has
// appended behind them (another instance may share the file).
bool WriteWhole(int fd, const std::string& text, std::string& reason) {
    struct stat before {};
    if (::fstat(fd, &before) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        reason = n < 0 ? std::strerror(errno) : "nothing written";
        struct stat after {};
        if (done > 0 && ::fstat(fd, &after) == 0 && after.st_size == before.st_size + static_cast<off_t>(done))
            if (::ftruncate(fd, before.st_size) != 0)
                reason += ", and the torn line stays: " + std::string(std::strerror(errno));
        return false;
    }
    return true;
}

void Send(Analytics::Event event, nlohmann::json line) {
    State& s = S();
    event.timestamp = UtcNow();
    line["time"] = event.timestamp;
    s.recent.push_back(event);
    if (s.recent.size() > kKept) s.recent.pop_front();
    if (s.sink) s.sink(line.dump());
    if (s.fd < 0) return;
    const std::string text = (s.needsNewline ? "\n" : "") + line.dump() + "\n";
    std::string reason;
    if (!WriteWhole(s.fd, text, reason)) {
        Log::Error("Analytics: cannot write to " + s.path + " (" + reason +
                   "); further events are kept in memory only");
        Analytics::Close();
        return;
    }
    s.needsNewline = false;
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
    s.fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (s.fd < 0) {
        Log::Error("Analytics: cannot open " + path + " (" + std::strerror(errno) + "); events are kept in memory only");
        return false;
    }
    // A line torn by a crash or an older writer stays as it is; the next event starts below it.
    char last = '\n';
    struct stat st {};
    if (::fstat(s.fd, &st) == 0 && st.st_size > 0 && ::pread(s.fd, &last, 1, st.st_size - 1) != 1) last = '\n';
    s.needsNewline = last != '\n';
    s.path = path;
    return true;
}

bool Analytics::OpenDefault() { return Open(DataDir::Path()); }

void Analytics::Close() {
    State& s = S();
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    s.path.clear();
    s.needsNewline = false;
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
