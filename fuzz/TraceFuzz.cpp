// Fuzz target for pointer traces (--replay): any text is either refused with TraceError naming a
// line, or parses into a trace that writes back to text reading as the same events, and that
// plays through the input state without leaving its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/Input.h"
#include "engine/Time.h"

using namespace engine;

namespace {
bool Same(const PointerTrace::Entry& a, const PointerTrace::Entry& b) {
    return a.frame == b.frame && a.event.kind == b.event.kind && a.event.position == b.event.position &&
           a.event.finger == b.event.finger;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::shared_ptr<PointerTrace> trace;
    try {
        trace = std::make_shared<PointerTrace>(PointerTrace::Parse(text, "fuzz.trace"));
    } catch (const TraceError& e) {
        if (e.Line() < 1) std::abort();
        return 0;
    }
    PointerTrace again;
    try {
        again = PointerTrace::Parse(trace->ToText(), "written.trace");
    } catch (const TraceError&) {
        std::abort();  // a trace we wrote must read back
    }
    if (again.Entries().size() != trace->Entries().size()) std::abort();
    for (size_t i = 0; i < again.Entries().size(); ++i)
        if (!Same(again.Entries()[i], trace->Entries()[i])) std::abort();

    Time::Reset();
    Input::Reset();
    Input::Play(trace);
    const int64_t frames = trace->LastFrame() < 200 ? trace->LastFrame() + 1 : 200;
    for (int64_t f = 0; f < frames; ++f) {
        Time::Advance(1.0f / 60.0f);
        Input::AdvanceFrame();
        const int n = Input::TouchCount();
        if (n < 0 || n > 10) std::abort();
        for (int i = 0; i < n; ++i) (void)Input::GetTouch(i);
    }
    Input::Reset();
    return 0;
}
