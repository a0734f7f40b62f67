// Pointer and touch input as the game reads it: the primary pointer (down this frame, held, up
// this frame, position in pixels from the bottom-left), touches and the multi-touch switch, and
// the text typed this frame. Fed by the window or by a scripted trace; no backend types here.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace engine {

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };

struct Touch {
    int fingerId = 0;
    glm::vec2 position{0.0f};
    glm::vec2 deltaPosition{0.0f};
    TouchPhase phase = TouchPhase::Began;
};

// One raw event as a window or a trace delivers it. A desktop mouse gives MOUSE_* only, so it
// produces no touches; touches also drive the primary pointer, as a phone does.
struct PointerEvent {
    enum class Kind { MOUSE_DOWN, MOUSE_MOVE, MOUSE_UP, TOUCH_DOWN, TOUCH_MOVE, TOUCH_UP, TOUCH_CANCEL };
    Kind kind = Kind::MOUSE_MOVE;
    glm::vec2 position{0.0f};
    int finger = 0;  // touches only
};

// "<file>:<line>: <reason>" for a line of a trace that cannot be read.
class TraceError : public std::runtime_error {
public:
    TraceError(const std::string& name, int line, const std::string& reason)
        : std::runtime_error(name + ":" + std::to_string(line) + ": " + reason), _line(line) {}
    int Line() const { return _line; }

private:
    int _line;
};

// Pointer events by frame, as text one event a line:
//   <frame> <kind> <x> <y> [<finger>]
// kind is down, move, up (the mouse) or touch-down, touch-move, touch-up, touch-cancel, which
// take a finger id. Frames are Time::FrameCount() values and never decrease (the first frame run
// is 1; events of frame 0 are applied with it); '#' starts a comment line. Coordinates are pixels from the bottom-left corner.
class PointerTrace {
public:
    struct Entry {
        int64_t frame;
        PointerEvent event;
    };
    static PointerTrace Parse(const std::string& text, const std::string& name = "trace");
    static PointerTrace Load(const std::string& path);  // TraceError (line 0) when unreadable
    std::string ToText() const;
    bool Save(const std::string& path, std::string& error) const;

    void Add(int64_t frame, const PointerEvent& event) { _entries.push_back({frame, event}); }
    const std::vector<Entry>& Entries() const { return _entries; }
    bool Empty() const { return _entries.empty(); }
    int64_t LastFrame() const { return _entries.empty() ? 0 : _entries.back().frame; }

private:
    std::vector<Entry> _entries;
};

class Input {
public:
    // Button 0 is the primary pointer; there is no other.
    static bool GetMouseButtonDown(int button = 0);
    static bool GetMouseButton(int button = 0);
    static bool GetMouseButtonUp(int button = 0);
    static glm::vec3 MousePosition() { return glm::vec3(s().mouse, 0.0f); }

    static int TouchCount() { return s().touchCount; }
    // Valid for 0 <= index < TouchCount() in the current frame.
    static const Touch& GetTouch(int index);
    static bool MultiTouchEnabled() { return s().multiTouch; }
    static void SetMultiTouchEnabled(bool on) { s().multiTouch = on; }

    // UTF-8 text typed this frame; '\b' is a backspace, '\n' a return.
    static const std::string& InputString() { return s().typed; }

    // Feeding. Posted events apply at the start of the next frame, in order.
    static void Post(const PointerEvent& event);
    static void PostText(const std::string& utf8);
    // Replays a trace: its events for frame N are applied when frame N starts.
    static void Play(std::shared_ptr<const PointerTrace> trace);
    static bool Playing();
    // Appends every event applied from now on, with its frame; null stops recording.
    static void Record(PointerTrace* trace);

    // Called by the scene at the start of each frame, after time has advanced.
    static void AdvanceFrame();
    // Forgets all state, sources and the multi-touch setting (tests, scene restarts keep it).
    static void Reset();

private:
    static constexpr int kMaxTouches = 10;
    struct State {
        bool down = false, held = false, up = false;
        glm::vec2 mouse{0.0f};
        int primaryFinger = -1;
        Touch touches[kMaxTouches];
        int touchCount = 0;
        bool multiTouch = true;
        std::string typed, pendingText;
        std::vector<PointerEvent> queue;
        std::shared_ptr<const PointerTrace> trace;
        size_t traceIndex = 0;
        PointerTrace* recorder = nullptr;
    };
    static State& s();
    static void Apply(const PointerEvent& e);
};

}  // namespace engine
