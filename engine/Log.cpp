// Default sink writes to stderr with a level prefix; tests swap it for a capture.
#include "engine/Log.h"

#include <cstdio>

namespace engine {
namespace {
// A function-local static is built on first use, so a line logged while another file's statics are
// still being set up finds a constructed, empty sink and goes to stderr.
Log::Sink& CurrentSink() {
    static Log::Sink sink;
    return sink;
}
LogLevel& CurrentLevel() {
    static LogLevel level = LogLevel::INFO;
    return level;
}
const char* Prefix(LogLevel level) {
    switch (level) {
        case LogLevel::DEBUG: return "debug";
        case LogLevel::INFO: return "info";
        case LogLevel::WARNING: return "warning";
        case LogLevel::ERROR: return "error";
    }
    return "";
}
}  // namespace

void Log::Write(LogLevel level, const std::string& message) {
    // Relies on LogLevel's values rising with severity: at WARNING (2), debug (0) and info (1) are
    // dropped.
    if (level < CurrentLevel()) return;
    if (CurrentSink()) {
        CurrentSink()(level, message);
        return;
    }
    std::fprintf(stderr, "[%s] %s\n", Prefix(level), message.c_str());
}

void Log::SetLevel(LogLevel level) { CurrentLevel() = level; }
LogLevel Log::Level() { return CurrentLevel(); }
void Log::SetSink(Sink sink) { CurrentSink() = std::move(sink); }

// The initialisers save the old sink and level before the body replaces them. The new sink holds
// this object's address, so it must not outlive it; nested captures have to end in reverse order.
LogCapture::LogCapture(LogLevel level) : _previous(CurrentSink()), _previousLevel(CurrentLevel()) {
    CurrentLevel() = level;
    CurrentSink() = [this](LogLevel l, const std::string& text) { _lines.push_back({l, text}); };
}

LogCapture::~LogCapture() {
    CurrentSink() = std::move(_previous);
    CurrentLevel() = _previousLevel;
}

int LogCapture::Count(const std::string& text) const {
    int n = 0;
    for (const Line& line : _lines)
        if (line.text.find(text) != std::string::npos) ++n;
    return n;
}

std::string Log::Quoted(const std::string& text, size_t maxBytes) {
    std::string out;
    // maxBytes counts bytes of the input: a control byte grows to four characters, so the result
    // can be longer.
    for (size_t i = 0; i < text.size() && i < maxBytes; ++i) {
        // Where char is signed, bytes from 0x80 up would compare below 0x20 and be escaped;
        // unsigned keeps UTF-8 text as it is.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return text.size() <= maxBytes ? out : out + "...";
}

}  // namespace engine
