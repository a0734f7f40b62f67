// The diagnostic log. Everything the engine or the game reports goes through here, so tests can
// capture it and the executable can decide where it goes. No backend types, no formatting library.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace engine {

enum class LogLevel { DEBUG = 0, INFO = 1, WARNING = 2, ERROR = 3 };

class Log {
public:
    using Sink = std::function<void(LogLevel, const std::string&)>;

    static void Debug(const std::string& message) { Write(LogLevel::DEBUG, message); }
    static void Info(const std::string& message) { Write(LogLevel::INFO, message); }
    static void Warning(const std::string& message) { Write(LogLevel::WARNING, message); }
    static void Error(const std::string& message) { Write(LogLevel::ERROR, message); }
    static void Write(LogLevel level, const std::string& message);

    // Text from outside (a server's page, a redirect's target) made safe for one log line: control
    // bytes escaped so that a newline cannot forge a line, cut after maxBytes with "...".
    static std::string Quoted(const std::string& text, size_t maxBytes);

    // Lines below this level are dropped before they reach the sink (default INFO).
    static void SetLevel(LogLevel level);
    static LogLevel Level();
    // Replaces the sink (default: stderr). An empty sink restores the default.
    static void SetSink(Sink sink);
};

// Captures every line written while it lives; restores the previous sink and level afterwards.
class LogCapture {
public:
    struct Line { LogLevel level; std::string text; };
    explicit LogCapture(LogLevel level = LogLevel::DEBUG);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<Line>& Lines() const { return _lines; }
    // Number of captured lines containing the text.
    int Count(const std::string& text) const;
    bool Contains(const std::string& text) const { return Count(text) > 0; }
    void Clear() { _lines.clear(); }

private:
    std::vector<Line> _lines;
    Log::Sink _previous;
    LogLevel _previousLevel;
};

}  // namespace engine
