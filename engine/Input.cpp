// Input state machine and the pointer trace format. State changes only in AdvanceFrame, so every
// component sees the same pointer during a frame, whether a window or a trace fed it.
#include "engine/Input.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/Time.h"

namespace engine {

// Turns queued or replayed pointer events into per-frame mouse and touch state, kept in one
// function-local static. Post and PostText only store input; AdvanceFrame ages last frame's
// touches, then feeds the due trace entries and after them the queue through Apply, and the
// getters read the result until the next call. Apply also hands events to the recorder, whose
// trace ToText writes and Parse reads back. No lock guards the state, so calls belong on one
// thread.
Input::State& Input::s() {
    static State state;
    return state;
}

// Down and up last one frame, while held persists. A press and release within one frame leave both
// down and up true and held false.
bool Input::GetMouseButtonDown(int button) { return button == 0 && s().down; }
bool Input::GetMouseButton(int button) { return button == 0 && s().held; }
bool Input::GetMouseButtonUp(int button) { return button == 0 && s().up; }

// The reference points into the live array, which AdvanceFrame compacts, so the same index may be
// another finger next frame; copy the touch to keep it.
const Touch& Input::GetTouch(int index) {
    if (index < 0 || index >= s().touchCount) throw std::out_of_range("touch index " + std::to_string(index));
    return s().touches[index];
}

void Input::Post(const PointerEvent& event) { s().queue.push_back(event); }
void Input::PostText(const std::string& utf8) { s().pendingText += utf8; }

// A null trace stops playback. When started at frame 10, entries up to frame 10 are skipped and
// the first one played is at frame 11 or later.
void Input::Play(std::shared_ptr<const PointerTrace> trace) {
    s().trace = std::move(trace);
    s().traceIndex = 0;
    // Frames already run are behind us. No frame 0 is ever run: its events come with frame 1, so a
    // trace that presses at frame 0 still presses.
    if (s().trace)
        while (s().traceIndex < s().trace->Entries().size() &&
               std::max<int64_t>(s().trace->Entries()[s().traceIndex].frame, 1) <= Time::FrameCount())
            ++s().traceIndex;
}

bool Input::Playing() { return s().trace && s().traceIndex < s().trace->Entries().size(); }

// The pointer is not owned: the trace must outlive recording, which ends with Record(nullptr) or
// Reset.
void Input::Record(PointerTrace* trace) { s().recorder = trace; }

void Input::Reset() {
    State& st = s();
    st.down = st.held = st.up = false;
    st.mouse = glm::vec2(0.0f);
    st.primaryFinger = -1;
    st.touchCount = 0;
    st.multiTouch = true;
    st.typed.clear();
    st.pendingText.clear();
    st.queue.clear();
    st.trace.reset();
    st.traceIndex = 0;
    st.recorder = nullptr;
}

void Input::AdvanceFrame() {
    State& st = s();
    st.down = st.up = false;
    // Text posted since the last frame becomes this frame's text; the swap also keeps both
    // buffers' capacity for reuse.
    st.typed.swap(st.pendingText);
    st.pendingText.clear();
    int kept = 0;
    // Ended and cancelled touches stay visible for one frame and are dropped here. Since kept
    // never exceeds i, compacting in place cannot overwrite an unread touch: {Ended, Moved}
    // becomes one Stationary touch at index 0.
    for (int i = 0; i < st.touchCount; ++i) {
        Touch t = st.touches[i];
        if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) continue;
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = glm::vec2(0.0f);
        st.touches[kept++] = t;
    }
    st.touchCount = kept;

    const int64_t frame = Time::FrameCount();
    if (st.trace) {
        const auto& entries = st.trace->Entries();
        while (st.traceIndex < entries.size() && entries[st.traceIndex].frame <= frame)
            Apply(entries[st.traceIndex++].event);
    }
    // Index loop: the queue is reused, so a steady stream of events allocates nothing.
    for (size_t i = 0; i < st.queue.size(); ++i) Apply(st.queue[i]);
    st.queue.clear();
}

void Input::Apply(const PointerEvent& e) {
    State& st = s();
    // Recorded before it is interpreted, so events that change nothing are kept too, as are those
    // coming from a playing trace.
    if (st.recorder) st.recorder->Add(Time::FrameCount(), e);
    using K = PointerEvent::Kind;
    auto pointerDown = [&st](const glm::vec2& p) {
        st.mouse = p;
        // Mouse and primary finger share this button, so a second press while it is held only
        // moves the pointer and raises no new down.
        if (!st.held) {
            st.down = true;
            st.held = true;
        }
    };
    auto pointerUp = [&st](const glm::vec2& p) {
        st.mouse = p;
        if (st.held) {
            st.up = true;
            st.held = false;
        }
    };
    switch (e.kind) {
        case K::MOUSE_DOWN: pointerDown(e.position); return;
        case K::MOUSE_UP: pointerUp(e.position); return;
        case K::MOUSE_MOVE: st.mouse = e.position; return;
        default: break;
    }
    // Touches.
    Touch* touch = nullptr;
    for (int i = 0; i < st.touchCount; ++i)
        if (st.touches[i].fingerId == e.finger) touch = &st.touches[i];
    if (e.kind == K::TOUCH_DOWN) {
        // The first finger to land drives the mouse until it lifts. If 3 lands, then 5, and 3
        // lifts, the button goes up and 5 does not take over; the next finger to land does.
        if (st.primaryFinger < 0) st.primaryFinger = e.finger;
        const bool reported = st.multiTouch || e.finger == st.primaryFinger;
        if (!touch && reported && st.touchCount < kMaxTouches) {
            touch = &st.touches[st.touchCount++];
            touch->fingerId = e.finger;
            touch->position = e.position;
            touch->deltaPosition = glm::vec2(0.0f);
            touch->phase = TouchPhase::Began;
        }
        if (e.finger == st.primaryFinger) pointerDown(e.position);
        return;
    }
    if (touch) {
        // Adds up, because several moves can arrive in one frame: x going 10, 14, 17 gives a delta
        // of 7. It must run before position is overwritten.
        touch->deltaPosition += e.position - touch->position;
        touch->position = e.position;
        if (e.kind == K::TOUCH_MOVE) {
            // A move in the landing frame must not hide Began from code that looks for new
            // touches.
            if (touch->phase != TouchPhase::Began) touch->phase = TouchPhase::Moved;
        } else {
            // An end does replace Began, so a tap within one frame shows only Ended here, while
            // the mouse flags still report both down and up.
            touch->phase = e.kind == K::TOUCH_UP ? TouchPhase::Ended : TouchPhase::Canceled;
        }
    }
    // Kept outside the touch lookup, so the primary finger still drives the mouse when the full
    // array left it without an entry. A cancel releases the button just like a lift.
    if (e.finger == st.primaryFinger) {
        if (e.kind == K::TOUCH_MOVE) {
            st.mouse = e.position;
        } else {
            pointerUp(e.position);
            st.primaryFinger = -1;
        }
    }
}

// ---- Trace text.

namespace {
struct KindName {
    PointerEvent::Kind kind;
    const char* name;
    bool touch;
};
// Parse and ToText both read this table, so a name written is a name understood.
constexpr KindName kKinds[] = {
    {PointerEvent::Kind::MOUSE_DOWN, "down", false},        {PointerEvent::Kind::MOUSE_MOVE, "move", false},
    {PointerEvent::Kind::MOUSE_UP, "up", false},            {PointerEvent::Kind::TOUCH_DOWN, "touch-down", true},
    {PointerEvent::Kind::TOUCH_MOVE, "touch-move", true},   {PointerEvent::Kind::TOUCH_UP, "touch-up", true},
    {PointerEvent::Kind::TOUCH_CANCEL, "touch-cancel", true},
};

// strtoll reports overflow only through errno and never clears it, hence the reset first. On
// failure out may already be overwritten.
bool ParseInt(const std::string& token, long long& out) {
    if (token.empty()) return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtoll(token.c_str(), &end, 10);
    // The whole token, so that a NUL byte inside it does not end the number early.
    return errno == 0 && end == token.c_str() + token.size() && end != token.c_str();
}

// Leaves out untouched on failure. "1e39" is a finite double but exceeds FLT_MAX, so it is
// refused.
bool ParseFloat(const std::string& token, float& out) {
    if (token.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(token.c_str(), &end);
    // Beyond a float's range the position would be infinite and the trace could not be written back.
    if (errno != 0 || end != token.c_str() + token.size() || end == token.c_str() || !std::isfinite(v) ||
        std::fabs(v) > FLT_MAX)
        return false;
    out = static_cast<float>(v);
    return true;
}
}  // namespace

// Throws at the first bad line, so no partial trace is returned. Blank and '#' lines are skipped
// but still counted in the line number.
PointerTrace PointerTrace::Parse(const std::string& text, const std::string& name) {
    PointerTrace trace;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    int64_t lastFrame = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::vector<std::string> tok;
        for (std::string w; words >> w;) tok.push_back(w);
        if (tok.empty() || tok[0][0] == '#') continue;
        long long frame = 0;
        if (!ParseInt(tok[0], frame) || frame < 0)
            throw TraceError(name, lineNo, "frame '" + tok[0] + "' is not a non-negative integer");
        // Playback stops at the first entry that is not yet due, so frames must not decrease;
        // equal frames are fine and keep their order.
        if (frame < lastFrame)
            throw TraceError(name, lineNo, "frame " + tok[0] + " comes after frame " + std::to_string(lastFrame));
        if (tok.size() < 2) throw TraceError(name, lineNo, "missing event kind");
        const KindName* kind = nullptr;
        for (const KindName& k : kKinds)
            if (tok[1] == k.name) kind = &k;
        if (!kind) throw TraceError(name, lineNo, "unknown event kind '" + tok[1] + "'");
        // Frame, kind, x and y, plus a finger for touches; the message subtracts the first two.
        const size_t want = kind->touch ? 5 : 4;
        if (tok.size() != want)
            throw TraceError(name, lineNo, "'" + tok[1] + "' takes " + std::to_string(want - 2) + " values, found " +
                                               std::to_string(tok.size() - 2));
        PointerEvent e;
        e.kind = kind->kind;
        if (!ParseFloat(tok[2], e.position.x)) throw TraceError(name, lineNo, "x '" + tok[2] + "' is not a number");
        if (!ParseFloat(tok[3], e.position.y)) throw TraceError(name, lineNo, "y '" + tok[3] + "' is not a number");
        if (kind->touch) {
            long long finger = 0;
            // The upper bound keeps the cast to int lossless, and negatives are refused because -1
            // means no primary finger.
            if (!ParseInt(tok[4], finger) || finger < 0 || finger > 1000000)
                throw TraceError(name, lineNo, "finger '" + tok[4] + "' is not a finger id");
            e.finger = static_cast<int>(finger);
        }
        lastFrame = frame;
        trace.Add(frame, e);
    }
    return trace;
}

PointerTrace PointerTrace::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TraceError(path, 0, "cannot open the trace");
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str(), path);
}

std::string PointerTrace::ToText() const {
    std::string out = "# crowdroll pointer trace: <frame> <kind> <x> <y> [<finger>]\n";
    // The longest line, with a 20-character frame, "touch-cancel", two 15-character floats and an
    // 11-character finger, stays below 80 bytes.
    char buf[128];
    for (const Entry& e : _entries) {
        const char* kindName = "move";
        bool touch = false;
        for (const KindName& k : kKinds)
            if (k.kind == e.event.kind) {
                kindName = k.name;
                touch = k.touch;
            }
        // %.9g gives back the same float on reading, so a replay repeats the run exactly.
        if (touch)
            std::snprintf(buf, sizeof buf, "%lld %s %.9g %.9g %d\n", static_cast<long long>(e.frame), kindName,
                          e.event.position.x, e.event.position.y, e.event.finger);
        else
            std::snprintf(buf, sizeof buf, "%lld %s %.9g %.9g\n", static_cast<long long>(e.frame), kindName,
                          e.event.position.x, e.event.position.y);
        out += buf;
    }
    return out;
}

bool PointerTrace::Save(const std::string& path, std::string& error) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    out << ToText();
    // Output is buffered, so a full disk may show only once flushed; the stream is tested again
    // afterwards.
    out.flush();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace engine
