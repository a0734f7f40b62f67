// Tween bookkeeping: start values read when a tween starts (after its delay), eased progress
// from tweeny's easing functions, sequences as timelines of child tweens. Records come from the
// facility's pool and go back to it when their tween ends; a handle knows its record by the
// generation it was made with.
#include "engine/Tween.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <tweeny/easing.h>

#include "engine/Node.h"
#include "engine/Render.h"

namespace engine {

using te = tweeny::easing;

float Evaluate(Ease ease, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    switch (ease) {
        case Ease::Linear: return te::linear.run(t, 0.0f, 1.0f);
        case Ease::InQuad: return te::quadraticIn.run(t, 0.0f, 1.0f);
        case Ease::OutQuad: return te::quadraticOut.run(t, 0.0f, 1.0f);
        case Ease::InOutQuad: return te::quadraticInOut.run(t, 0.0f, 1.0f);
        case Ease::InCubic: return te::cubicIn.run(t, 0.0f, 1.0f);
        case Ease::OutCubic: return te::cubicOut.run(t, 0.0f, 1.0f);
        case Ease::InOutCubic: return te::cubicInOut.run(t, 0.0f, 1.0f);
        case Ease::InQuart: return te::quarticIn.run(t, 0.0f, 1.0f);
        case Ease::OutQuart: return te::quarticOut.run(t, 0.0f, 1.0f);
        case Ease::InOutQuart: return te::quarticInOut.run(t, 0.0f, 1.0f);
        case Ease::InQuint: return te::quinticIn.run(t, 0.0f, 1.0f);
        case Ease::OutQuint: return te::quinticOut.run(t, 0.0f, 1.0f);
        case Ease::InOutQuint: return te::quinticInOut.run(t, 0.0f, 1.0f);
        case Ease::InSine: return te::sinusoidalIn.run(t, 0.0f, 1.0f);
        case Ease::OutSine: return te::sinusoidalOut.run(t, 0.0f, 1.0f);
        case Ease::InOutSine: return te::sinusoidalInOut.run(t, 0.0f, 1.0f);
        case Ease::InExpo: return te::exponentialIn.run(t, 0.0f, 1.0f);
        case Ease::OutExpo: return te::exponentialOut.run(t, 0.0f, 1.0f);
        case Ease::InOutExpo: return te::exponentialInOut.run(t, 0.0f, 1.0f);
        case Ease::InCirc: return te::circularIn.run(t, 0.0f, 1.0f);
        case Ease::OutCirc: return te::circularOut.run(t, 0.0f, 1.0f);
        case Ease::InOutCirc: return te::circularInOut.run(t, 0.0f, 1.0f);
        case Ease::InBack: return te::backIn.run(t, 0.0f, 1.0f);
        case Ease::OutBack: return te::backOut.run(t, 0.0f, 1.0f);
        case Ease::InOutBack: return te::backInOut.run(t, 0.0f, 1.0f);
        case Ease::InElastic: return te::elasticIn.run(t, 0.0f, 1.0f);
        case Ease::OutElastic: return te::elasticOut.run(t, 0.0f, 1.0f);
        case Ease::InOutElastic: return te::elasticInOut.run(t, 0.0f, 1.0f);
        case Ease::InBounce: return te::bounceIn.run(t, 0.0f, 1.0f);
        case Ease::OutBounce: return te::bounceOut.run(t, 0.0f, 1.0f);
        case Ease::InOutBounce: return te::bounceInOut.run(t, 0.0f, 1.0f);
    }
    return t;
}

// What an update of a built-in tween reads and a start writes lies in the record's first two
// lines (after a re-layout thousands run at once); callbacks, free values and sequences in the
// lines after them are looked at only when `extras` says they hold something.
struct alignas(64) TweenState {
    enum class Kind : uint8_t { CUSTOM, MOVE, LOCAL_MOVE, LOCAL_MOVE_Z, ROTATE, LOCAL_ROTATE, SCALE, RENDERER_COLOR, SEQUENCE };
    uint32_t generation = 1;
    uint32_t completedGeneration = 0;  // the last generation that ended complete
    Kind kind = Kind::CUSTOM;
    bool pooled = false;
    // Its delay is counted down by its entry in the running list, which holds its elapsed time.
    bool asleep = false;
    bool started = false;
    bool complete = false;
    bool killed = false;
    bool inSequence = false;
    bool extras = false;  // a callback, a free value or a sequence step has been set
    Ease ease = Ease::OutQuad;
    float duration = 0.0f;
    float delay = 0.0f;
    float elapsed = 0.0f;  // includes the delay
    // Target and link: the tween ends untouched once either is gone.
    Token target;
    Token link;
    // The built-in kinds keep what they move here.
    Node* node = nullptr;
    Renderer* renderer = nullptr;
    MaterialPropertyBlock::Slot slot;  // where the fade's colour sits in the renderer's block
    Tweens* owner = nullptr;
    glm::vec4 from{0.0f}, to{0.0f};
    // The fade's property, found again by name should the renderer's block drop its colours.
    std::string property;
    glm::quat qfrom{1.0f, 0.0f, 0.0f, 0.0f}, qto{1.0f, 0.0f, 0.0f, 0.0f};
    // Callbacks, free values.
    std::function<void()> onUpdate;
    std::function<void()> onComplete;
    std::function<void()> begin;            // reads start values
    std::function<void(float eased)> apply;  // writes the value at eased progress
    // A free float value's setter, kept on the record so that `apply` captures the record alone and
    // fits std::function's own storage: a tween started every landing of the payout takes no heap.
    std::function<void(float)> setFloat;
    // The same for a free colour's getter and setter (a gate's flash at every switch).
    std::function<glm::vec4()> getColor;
    std::function<void(const glm::vec4&)> setColor;
    // Sequences: children with their start offsets.
    struct Step {
        float at;
        TweenState* tween;
        uint32_t generation;
        std::function<void()> callback;
        bool fired = false;
    };
    std::vector<Step> steps;
    float cursor = 0.0f;      // end of the last appended step
    float lastStart = 0.0f;   // start of the last appended step

    // Back to a fresh record, keeping the capacity of its lists.
    void Clear() {
        kind = Kind::CUSTOM;
        target.Reset();
        link.Reset();
        duration = delay = elapsed = 0.0f;
        ease = Ease::OutQuad;
        started = complete = killed = inSequence = asleep = false;
        node = nullptr;
        renderer = nullptr;
        slot = {};
        if (extras) {
            extras = false;
            begin = nullptr;
            apply = nullptr;
            setFloat = nullptr;
            getColor = nullptr;
            setColor = nullptr;
            onUpdate = nullptr;
            onComplete = nullptr;
            steps.clear();
            cursor = lastStart = 0.0f;
        }
    }

    // The tokens Alive reads, the line of the node a move writes and the renderer a fade writes
    // through; reads nothing but the record.
    void PrefetchTargets() const {
        __builtin_prefetch(target.Get());
        __builtin_prefetch(link.Get());
        if (node) node->PrefetchMove();
        if (renderer) renderer->PrefetchPropertyBlock();
    }
    // The next stage, once PrefetchTargets has had time: the colour a fade writes.
    void PrefetchColor() const {
        if (renderer) renderer->PrefetchPropertyBlockSlot(slot);
    }

    bool Alive() const {
        if (killed) return false;
        if (target && !target->alive) return false;
        if (link && !link->alive) return false;
        return true;
    }
    float Total() const { return delay + duration; }
    static glm::quat ShortestSlerp(const glm::quat& a, const glm::quat& b, float p) {
        glm::quat target = b;
        if (glm::dot(a, b) < 0.0f) target = -b;  // same rotation, the short way round
        return glm::normalize(glm::slerp(a, target, p));
    }

    void Begin() {
        switch (kind) {
            case Kind::MOVE: from = glm::vec4(node->Position(), 0.0f); break;
            case Kind::LOCAL_MOVE: from = glm::vec4(node->LocalPosition(), 0.0f); break;
            case Kind::LOCAL_MOVE_Z: from.z = node->LocalPosition().z; break;
            case Kind::ROTATE: qfrom = node->Rotation(); break;
            case Kind::LOCAL_ROTATE: qfrom = node->LocalRotation(); break;
            case Kind::SCALE: from = glm::vec4(node->LocalScale(), 0.0f); break;
            case Kind::CUSTOM:
                if (extras && begin) begin();
                break;
            case Kind::RENDERER_COLOR:
            case Kind::SEQUENCE: break;
        }
    }
    void Apply(float p) {
        const glm::vec3 f(from), t(to);
        switch (kind) {
            case Kind::MOVE: node->SetPosition(f + (t - f) * p); break;
            case Kind::LOCAL_MOVE: node->SetLocalPosition(f + (t - f) * p); break;
            case Kind::LOCAL_MOVE_Z: {
                glm::vec3 l = node->LocalPosition();
                l.z = from.z + (to.z - from.z) * p;
                node->SetLocalPosition(l);
                break;
            }
            case Kind::ROTATE: node->SetRotation(p >= 1.0f ? qto : ShortestSlerp(qfrom, qto, p)); break;
            case Kind::LOCAL_ROTATE: node->SetLocalRotation(p >= 1.0f ? qto : ShortestSlerp(qfrom, qto, p)); break;
            case Kind::SCALE: node->SetLocalScale(f + (t - f) * p); break;
            case Kind::RENDERER_COLOR: renderer->SetPropertyBlockColor(property, from + (to - from) * p, slot); break;
            case Kind::CUSTOM:
                if (extras && apply) apply(p);
                break;
            case Kind::SEQUENCE: break;
        }
    }

    // Moves to local time t (seconds since the tween's own start, delay included). toEnd: t is
    // the tween's end, reached whatever the rounding of t - delay (0.5f - 0.3f falls short of 0.2f).
    void Seek(float t, bool toEnd = false) {
        elapsed = t;
        if (t < delay && !toEnd) return;
        if (!started) {
            started = true;
            Begin();
        }
        const float local = t - delay;
        if (kind == Kind::SEQUENCE) {
            for (Step& s : steps) {
                if (local < s.at && !toEnd) continue;
                if (s.callback) {
                    if (!s.fired) {
                        s.fired = true;
                        s.callback();
                    }
                    continue;
                }
                if (!s.tween || s.tween->generation != s.generation) continue;
                if (s.tween->complete || !s.tween->Alive()) continue;
                s.tween->Seek(local - s.at, toEnd);
            }
        } else {
            const float p = duration > 0.0f && !toEnd ? std::min(local / duration, 1.0f) : 1.0f;
            Apply(Evaluate(ease, p));
        }
        if (extras && onUpdate) onUpdate();
        if (local >= duration || toEnd) {
            complete = true;
            // Interpolation can miss the end by a rounding step; a colour fade ends on its target.
            if (kind == Kind::RENDERER_COLOR) renderer->SetPropertyBlockColor(property, to, slot);
            if (extras && onComplete) onComplete();
        }
    }
};

Tween::Tween(TweenState* state) : _state(state), _generation(state ? state->generation : 0) {}
TweenState* Tween::State() const { return _state && _state->generation == _generation ? _state : nullptr; }

Tween& Tween::SetEase(Ease ease) {
    if (TweenState* s = State()) s->ease = ease;
    return *this;
}
Tween& Tween::SetDelay(float seconds) {
    if (TweenState* s = State()) {
        s->delay = std::max(0.0f, seconds);
        s->owner->DelayChanged(*s);
    }
    return *this;
}
Tween& Tween::SetLink(const Object& object) {
    if (TweenState* s = State()) s->link = object.LifeToken();
    return *this;
}
Tween& Tween::OnUpdate(std::function<void()> call) {
    if (TweenState* s = State()) {
        s->onUpdate = std::move(call);
        s->extras = true;
    }
    return *this;
}
Tween& Tween::OnComplete(std::function<void()> call) {
    if (TweenState* s = State()) {
        s->onComplete = std::move(call);
        s->extras = true;
    }
    return *this;
}
void Tween::Kill(bool complete) {
    TweenState* s = State();
    if (!s || s->killed || s->complete) return;
    if (complete && s->Alive()) s->Seek(s->Total(), true);
    s->killed = true;
}
bool Tween::IsActive() const {
    const TweenState* s = State();
    return s && !s->killed && !s->complete && s->Alive();
}
bool Tween::IsComplete() const {
    if (const TweenState* s = State()) return s->complete;
    return _state && _state->completedGeneration == _generation;
}
float Tween::Duration() const {
    const TweenState* s = State();
    return s ? s->duration : 0.0f;
}
float Tween::Elapsed() const {
    const TweenState* s = State();
    return s ? std::max(0.0f, s->elapsed - s->delay) : 0.0f;
}

Sequence& Sequence::Append(const Tween& tween) {
    TweenState* s = _tween.State();
    TweenState* child = tween.State();
    if (!s || !child) return *this;
    child->inSequence = true;
    s->lastStart = s->cursor;
    s->extras = true;
    s->steps.push_back({s->cursor, child, child->generation, nullptr});
    s->cursor += child->Total();
    s->duration = std::max(s->duration, s->cursor);
    return *this;
}
Sequence& Sequence::AppendInterval(float seconds) {
    TweenState* s = _tween.State();
    if (!s) return *this;
    s->extras = true;
    s->lastStart = s->cursor;
    s->cursor += seconds;
    s->duration = std::max(s->duration, s->cursor);
    return *this;
}
Sequence& Sequence::Join(const Tween& tween) {
    TweenState* s = _tween.State();
    TweenState* child = tween.State();
    if (!s || !child) return *this;
    child->inSequence = true;
    s->extras = true;
    s->steps.push_back({s->lastStart, child, child->generation, nullptr});
    s->duration = std::max(s->duration, s->lastStart + child->Total());
    s->cursor = std::max(s->cursor, s->lastStart + child->Total());
    return *this;
}
Sequence& Sequence::Insert(float at, const Tween& tween) {
    TweenState* s = _tween.State();
    TweenState* child = tween.State();
    if (!s || !child) return *this;
    child->inSequence = true;
    s->extras = true;
    s->steps.push_back({at, child, child->generation, nullptr});
    s->duration = std::max(s->duration, at + child->Total());
    return *this;
}
Sequence& Sequence::AppendCallback(std::function<void()> call) {
    TweenState* s = _tween.State();
    if (!s) return *this;
    s->extras = true;
    s->steps.push_back({s->cursor, nullptr, 0, std::move(call)});
    return *this;
}

Tweens::Tweens() = default;
Tweens::~Tweens() = default;

TweenState& Tweens::Take() {
    if (_free.empty()) {
        // Records are made in blocks, side by side: the update walks thousands of them each frame
        // after a re-layout, and records scattered one by one over the heap each cost a cache miss.
        if (_records.empty() || _lastBlockUsed == _lastBlockSize) {
            _lastBlockSize = std::min<size_t>(kMaxBlock, std::max<size_t>(kFirstBlock, _made));
            _records.push_back(std::make_unique<TweenState[]>(_lastBlockSize));
            _lastBlockUsed = 0;
        }
        ++_made;
        TweenState& made = _records.back()[_lastBlockUsed++];
        made.owner = this;
        return made;
    }
    TweenState* s = _free.back();
    _free.pop_back();
    s->pooled = false;
    return *s;
}

void Tweens::Reserve(size_t records) {
    if (_made >= records) return;
    // In small blocks, a few at each call: a crowd that grows ball by ball makes its records a
    // block at a time as it grows, instead of the switch that first needs them making (and the
    // system first touching) megabytes of them in one frame.
    constexpr size_t kReserveBlock = 64;
    const size_t count = std::max(kReserveBlock, records - _made);
    _records.push_back(std::make_unique<TweenState[]>(count));
    TweenState* block = _records.back().get();
    if (_free.capacity() < _free.size() + count) _free.reserve(std::max(2 * _free.capacity(), _free.size() + count));
    // Pushed from the last, so the pool hands them out in address order.
    for (size_t i = count; i-- > 0;) {
        block[i].owner = this;
        block[i].pooled = true;
        _free.push_back(&block[i]);
    }
    _made += count;
    // The block Take fills one by one stays the last one it was: what is left in it is used
    // before a new one is made.
    if (_records.size() > 1) std::swap(_records.back(), _records[_records.size() - 2]);
    // Grown by doubling, as the lists would grow themselves, only as often.
    if (_running.capacity() < records) _running.reserve(2 * records);
    if (_added.capacity() < records) _added.reserve(2 * records);
}

Tween Tweens::Add(TweenState& state) {
    (_updating ? _added : _running).push_back({&state, state.generation, false, Entry::Verdict::KEEP, 0.0f, 0.0f});
    return Tween(&state);
}

Tween Tweens::Add(TweenState& state, float delay) {
    state.delay = std::max(0.0f, delay);
    state.asleep = state.delay > 0.0f;  // a fresh tween's elapsed time is 0
    (_updating ? _added : _running).push_back({&state, state.generation, state.asleep, Entry::Verdict::KEEP, 0.0f, state.delay});
    return Tween(&state);
}

// Back to the pool with its sequence's children; handles to it go stale.
void Tweens::Release(TweenState& state) {
    if (state.pooled) return;
    if (state.kind == TweenState::Kind::SEQUENCE)
        for (TweenState::Step& step : state.steps)
            if (step.tween && step.tween->generation == step.generation) Release(*step.tween);
    if (state.complete) state.completedGeneration = state.generation;
    ++state.generation;
    state.Clear();
    state.pooled = true;
    _free.push_back(&state);
}

bool Tweens::Current(const Entry& e) const { return e.state->generation == e.generation; }

void Tweens::Sleep(Entry& e, TweenState& state) {
    e.asleep = true;
    e.elapsed = state.elapsed;
    e.delay = state.delay;
    state.asleep = true;
}

void Tweens::Wake(Entry& e) {
    e.asleep = false;
    if (!Current(e)) return;
    TweenState& s = *e.state;
    s.asleep = false;
    // A sequence sets its children's time itself, and a tween completed by Kill keeps its end.
    if (!s.inSequence && !s.complete) s.elapsed = e.elapsed;
}

void Tweens::DelayChanged(TweenState& state) {
    // Rare (a delay changed after an update): the entry is found by a search from the end.
    auto wake = [&](std::vector<Entry>& list) {
        for (size_t i = list.size(); i-- > 0;) {
            Entry& e = list[i];
            if (e.asleep && e.state == &state && e.generation == state.generation) {
                Wake(e);
                return true;
            }
        }
        return false;
    };
    if (state.asleep && !wake(_added)) wake(_running);
    std::vector<Entry>& list = _updating ? _added : _running;
    if (list.empty()) return;
    Entry& last = list.back();
    if (last.state != &state || last.generation != state.generation || last.asleep) return;
    if (state.inSequence || state.complete || state.elapsed >= state.delay || !state.Alive()) return;
    Sleep(last, state);
}

namespace {
TweenState& NodeTween(TweenState& s, TweenState::Kind kind, Node& node, float duration) {
    s.kind = kind;
    s.node = &node;
    s.target = node.LifeToken();
    s.duration = std::max(0.0f, duration);
    return s;
}

// Sequence children are driven by their sequence, not by the manager.
bool Driven(const TweenState& s) { return s.inSequence; }
}  // namespace

Tween Tweens::Move(Node& node, const glm::vec3& to, float duration) {
    TweenState& s = NodeTween(Take(), TweenState::Kind::MOVE, node, duration);
    s.to = glm::vec4(to, 0.0f);
    return Add(s);
}

Tween Tweens::LocalMove(Node& node, const glm::vec3& to, float duration) {
    TweenState& s = NodeTween(Take(), TweenState::Kind::LOCAL_MOVE, node, duration);
    s.to = glm::vec4(to, 0.0f);
    return Add(s);
}

Tween Tweens::LocalMove(Node& node, const glm::vec3& to, float duration, float delay) {
    TweenState& s = NodeTween(Take(), TweenState::Kind::LOCAL_MOVE, node, duration);
    s.to = glm::vec4(to, 0.0f);
    return Add(s, delay);
}

Tween Tweens::LocalMoveZ(Node& node, float to, float duration) {
    TweenState& s = NodeTween(Take(), TweenState::Kind::LOCAL_MOVE_Z, node, duration);
    s.to = glm::vec4(0.0f, 0.0f, to, 0.0f);
    return Add(s);
}

Tween Tweens::Rotate(Node& node, const glm::vec3& eulerTo, float duration) {
    TweenState& s = NodeTween(Take(), TweenState::Kind::ROTATE, node, duration);
    s.qto = EulerToQuat(eulerTo);
    return Add(s);
}

Tween Tweens::LocalRotate(Node& node, const glm::vec3& eulerTo, float duration) {
    TweenState& s = NodeTween(Take(), TweenState::Kind::LOCAL_ROTATE, node, duration);
    s.qto = EulerToQuat(eulerTo);
    return Add(s);
}

Tween Tweens::Scale(Node& node, const glm::vec3& to, float duration) {
    TweenState& s = NodeTween(Take(), TweenState::Kind::SCALE, node, duration);
    s.to = glm::vec4(to, 0.0f);
    return Add(s);
}

Tween Tweens::RendererColor(Renderer& renderer, const std::string& property, const glm::vec4& from,
                            const glm::vec4& to, float duration) {
    return RendererColor(renderer, property, from, to, duration, 0.0f);
}

Tween Tweens::RendererColor(Renderer& renderer, const std::string& property, const glm::vec4& from,
                            const glm::vec4& to, float duration, float delay) {
    TweenState& s = Take();
    s.kind = TweenState::Kind::RENDERER_COLOR;
    s.renderer = &renderer;
    s.property = property;
    s.link = renderer.LifeToken();
    s.from = from;
    s.to = to;
    s.duration = std::max(0.0f, duration);
    return Add(s, delay);
}

Tween Tweens::Value(std::function<float()> get, std::function<void(float)> set, float to, float duration) {
    TweenState& s = Take();
    s.extras = true;
    s.duration = std::max(0.0f, duration);
    TweenState* self = &s;
    s.begin = [get = std::move(get), self] { self->from.x = get(); };
    s.apply = [set = std::move(set), self, to](float p) { set(self->from.x + (to - self->from.x) * p); };
    return Add(s);
}

Tween Tweens::Value(float from, float to, float duration, std::function<void(float)> set) {
    TweenState& s = Take();
    s.extras = true;
    s.duration = std::max(0.0f, duration);
    s.from.x = from;
    s.to.x = to;
    s.setFloat = std::move(set);
    TweenState* self = &s;
    s.apply = [self](float p) { self->setFloat(self->from.x + (self->to.x - self->from.x) * p); };
    return Add(s);
}

Tween Tweens::Value(int from, int to, float duration, std::function<void(int)> set) {
    TweenState& s = Take();
    s.extras = true;
    s.duration = std::max(0.0f, duration);
    s.apply = [set = std::move(set), from, to](float p) {
        set(static_cast<int>(std::lround(static_cast<float>(from) + static_cast<float>(to - from) * p)));
    };
    return Add(s);
}

Tween Tweens::Value(const glm::vec3& from, const glm::vec3& to, float duration,
                    std::function<void(const glm::vec3&)> set) {
    TweenState& s = Take();
    s.extras = true;
    s.duration = std::max(0.0f, duration);
    s.apply = [set = std::move(set), from, to](float p) { set(from + (to - from) * p); };
    return Add(s);
}

Tween Tweens::Value(const glm::vec4& from, const glm::vec4& to, float duration,
                    std::function<void(const glm::vec4&)> set) {
    TweenState& s = Take();
    s.extras = true;
    s.duration = std::max(0.0f, duration);
    s.apply = [set = std::move(set), from, to](float p) { set(from + (to - from) * p); };
    return Add(s);
}

Tween Tweens::Color(std::function<glm::vec4()> get, std::function<void(const glm::vec4&)> set, const glm::vec4& to,
                    float duration) {
    TweenState& s = Take();
    s.extras = true;
    s.duration = std::max(0.0f, duration);
    s.to = to;
    s.getColor = std::move(get);
    s.setColor = std::move(set);
    TweenState* self = &s;
    s.begin = [self] { self->from = self->getColor(); };
    s.apply = [self](float p) { self->setColor(self->from + (self->to - self->from) * p); };
    return Add(s);
}

Sequence Tweens::MakeSequence() {
    TweenState& s = Take();
    s.extras = true;
    s.kind = TweenState::Kind::SEQUENCE;
    s.ease = Ease::Linear;
    return Sequence(Add(s));
}

namespace {
enum GlideKind : uint8_t { GLIDE_NONE = 0, GLIDE_MOVE, GLIDE_MOVE_Z, GLIDE_FADE };

// Fade properties by number: a start compares no name.
std::vector<std::string>& PropertyNames() {
    static std::vector<std::string> names;
    return names;
}
}  // namespace

// What a glide moves and where to: the node (GLIDE_MOVE, GLIDE_MOVE_Z) or the renderer
// (GLIDE_FADE), and the Life it ends with, untouched, once that is gone.
struct Tweens::GlideBody {
    Token life;
    void* target = nullptr;
    float duration = 0.0f;
    uint32_t property = 0;
    MaterialPropertyBlock::Slot slot;
    glm::vec4 from{0.0f}, to{0.0f};
};

// Clocks and bodies side by side in blocks: made a block at a time and never moved, so the
// array grows without copying what runs and without one large first touch of memory.
struct Tweens::GlideBlock {
    static constexpr size_t kSize = 512;
    GlideClock clock[kSize];
    GlideBody body[kSize];
};

Tweens::GlideClock& Tweens::ClockAt(size_t i) { return _glideBlocks[i / GlideBlock::kSize]->clock[i % GlideBlock::kSize]; }
Tweens::GlideBody& Tweens::BodyAt(size_t i) { return _glideBlocks[i / GlideBlock::kSize]->body[i % GlideBlock::kSize]; }

uint32_t Tweens::PropertyId(const std::string& name) {
    std::vector<std::string>& names = PropertyNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<uint32_t>(i);
    names.push_back(name);
    return static_cast<uint32_t>(names.size() - 1);
}

size_t Tweens::GlideRoom() const { return _glideRoom; }

void Tweens::ReserveGlides(size_t count) {
    if (_glideRoom >= count) return;
    if (_glideBlocks.capacity() == _glideBlocks.size()) _glideBlocks.reserve(2 * _glideBlocks.size() + 8);
    _glideBlocks.push_back(std::make_unique<GlideBlock>());
    _glideRoom += GlideBlock::kSize;
    _glidesDue.resize(_glideRoom);
}

void Tweens::MakeGlideRoom() {
    // Full of ended glides: packing them costs less than a block more.
    if (_glideEnded > 0 && _glideEnded * 4 >= _glideCount) {
        PackGlides();
        return;
    }
    _glideBlocks.push_back(std::make_unique<GlideBlock>());
    _glideRoom += GlideBlock::kSize;
    _glidesDue.resize(_glideRoom);
}

// Inline in the starts: a re-layout makes two per ball, thousands in one frame.
[[gnu::always_inline]] inline Tweens::GlideBody& Tweens::TakeGlide(uint8_t kind, float delay, float duration) {
    if (_glideCount == _glideRoom) [[unlikely]]
        MakeGlideRoom();
    GlideBlock& block = *_glideBlocks[_glideCount / GlideBlock::kSize];
    const size_t k = _glideCount % GlideBlock::kSize;
    ++_glideCount;
    block.clock[k] = GlideClock{0.0f, std::max(0.0f, delay), kind, false};
    GlideBody& b = block.body[k];
    b.duration = std::max(0.0f, duration);
    return b;
}

void Tweens::EndGlide(size_t i) { EndGlide(ClockAt(i), BodyAt(i)); }

void Tweens::EndGlide(GlideClock& clock, GlideBody& body) {
    clock.kind = GLIDE_NONE;
    body.life.Reset();
    ++_glideEnded;
}

void Tweens::PackGlides() {
    size_t kept = 0;
    for (size_t i = 0; i < _glideCount; ++i) {
        GlideClock& c = ClockAt(i);
        if (c.kind == GLIDE_NONE) continue;
        if (kept != i) {
            ClockAt(kept) = c;
            c.kind = GLIDE_NONE;
            BodyAt(kept) = std::move(BodyAt(i));
        }
        ++kept;
    }
    _glideCount = kept;
    _glideEnded = 0;
}

void Tweens::Glide(const Ref<Node>& node, const glm::vec3& to, float duration, float delay) {
    GlideBody& b = TakeGlide(GLIDE_MOVE, delay, duration);
    b.life = node.HeldToken();
    if (Life* life = b.life.Get()) life->glided = true;
    b.target = node.Get();
    b.to = glm::vec4(to, 0.0f);
}

void Tweens::GlideZ(const Ref<Node>& node, float to, float duration) {
    GlideBody& b = TakeGlide(GLIDE_MOVE_Z, 0.0f, duration);
    b.life = node.HeldToken();
    if (Life* life = b.life.Get()) life->glided = true;
    b.target = node.Get();
    b.to = glm::vec4(0.0f, 0.0f, to, 0.0f);
}

void Tweens::Fade(const Ref<Renderer>& renderer, uint32_t property, const glm::vec4& from, const glm::vec4& to,
                  float duration, float delay) {
    GlideBody& b = TakeGlide(GLIDE_FADE, delay, duration);
    b.life = renderer.HeldToken();
    if (Life* life = b.life.Get()) life->glided = true;
    b.target = renderer.Get();
    b.property = property;
    b.slot = {};
    b.from = from;
    b.to = to;
}

namespace {
// Evaluate(Ease::OutQuad, p), the glides' ease, where the update can inline it.
inline float OutQuad(float t) { return te::quadraticOut.run(std::clamp(t, 0.0f, 1.0f), 0.0f, 1.0f); }

// The same expressions as TweenState's Begin, Apply and Seek for these kinds. Always inline:
// tens of thousands run each frame of a re-layout's glide, and the two calls per glide held its
// loads back.
[[gnu::always_inline]] inline void GlideBegin(uint8_t kind, glm::vec4& from, void* target) {
    if (kind == GLIDE_MOVE)
        from = glm::vec4(static_cast<Node*>(target)->LocalPosition(), 0.0f);
    else if (kind == GLIDE_MOVE_Z)
        from.z = static_cast<Node*>(target)->LocalPosition().z;
}
// names: PropertyNames(), looked up once by a caller that applies many.
[[gnu::always_inline]] inline void GlideApply(uint8_t kind, const glm::vec4& from, const glm::vec4& to, void* target,
                                              const std::vector<std::string>& names, uint32_t property,
                                              MaterialPropertyBlock::Slot& slot, float p) {
    if (kind == GLIDE_MOVE) {
        const glm::vec3 f(from), t(to);
        static_cast<Node*>(target)->SetLocalPosition(f + (t - f) * p);
    } else if (kind == GLIDE_MOVE_Z) {
        Node& node = *static_cast<Node*>(target);
        glm::vec3 l = node.LocalPosition();
        l.z = from.z + (to.z - from.z) * p;
        node.SetLocalPosition(l);
    } else {
        static_cast<Renderer*>(target)->SetPropertyBlockColor(names[property], from + (to - from) * p, slot);
    }
}
}  // namespace

void Tweens::UpdateGlides(float dt) {
    const size_t n = _glideCount;
    // The clocks first, a block at a time: right after a re-layout thousands count their delay
    // down and few are due, and those few are listed in order. Nothing a glide writes is read by
    // another's clock, so running the due ones after all the clocks have moved changes no value.
    uint32_t* due = _glidesDue.data();
    size_t dueCount = 0;
    for (size_t first = 0, block = 0; first < n; first += GlideBlock::kSize, ++block) {
        GlideClock* clocks = _glideBlocks[block]->clock;
        const size_t count = std::min(n - first, GlideBlock::kSize);
        for (size_t k = 0; k < count; ++k) {
            GlideClock& c = clocks[k];
            if (c.kind == GLIDE_NONE) continue;
            const float t = c.elapsed + dt;
            c.elapsed = t;
            if (t >= c.delay) due[dueCount++] = static_cast<uint32_t>(first + k);
        }
    }
    // The Life each due one checks and the node or colour each writes lie anywhere: those of
    // the next due ones are started loading a few ahead, then the colour a fade's renderer holds.
    constexpr size_t kTargetAhead = 8, kColorAhead = 4;
    const std::vector<std::string>& names = PropertyNames();
    for (size_t q = 0; q < dueCount; ++q) {
        if (q + kTargetAhead < dueCount) {
            const size_t ahead = due[q + kTargetAhead];
            const GlideBody& b = BodyAt(ahead);
            __builtin_prefetch(b.life.Get());
            if (ClockAt(ahead).kind == GLIDE_FADE)
                static_cast<const Renderer*>(b.target)->PrefetchPropertyBlock();
            else
                static_cast<const Node*>(b.target)->PrefetchMove();
        }
        if (q + kColorAhead < dueCount) {
            const size_t ahead = due[q + kColorAhead];
            if (ClockAt(ahead).kind == GLIDE_FADE)
                static_cast<const Renderer*>(BodyAt(ahead).target)->PrefetchPropertyBlockSlot(BodyAt(ahead).slot);
        }
        const size_t i = due[q];
        GlideBlock& block = *_glideBlocks[i / GlideBlock::kSize];
        GlideClock& c = block.clock[i % GlideBlock::kSize];
        GlideBody& b = block.body[i % GlideBlock::kSize];
        if (!b.life.Alive()) {
            EndGlide(c, b);
            continue;
        }
        if (!c.started) {
            c.started = true;
            GlideBegin(c.kind, b.from, b.target);
        }
        const float local = c.elapsed - c.delay;
        const float p = b.duration > 0.0f ? std::min(local / b.duration, 1.0f) : 1.0f;
        GlideApply(c.kind, b.from, b.to, b.target, names, b.property, b.slot, OutQuad(p));
        if (local >= b.duration) {
            // Interpolation can miss the end by a rounding step; a colour fade ends on its target.
            if (c.kind == GLIDE_FADE)
                static_cast<Renderer*>(b.target)->SetPropertyBlockColor(names[b.property], b.to, b.slot);
            EndGlide(c, b);
        }
    }
    if (_glideEnded == _glideCount) {
        _glideCount = _glideEnded = 0;
    } else if (_glideEnded * 2 > _glideCount) {
        PackGlides();
    }
}

void Tweens::Update(float dt) {
    UpdateGlides(dt);
    _updating = true;
    // After a re-layout thousands of glides and fades run at once, each record, its tokens and
    // its target on lines of their own: the records of awake entries are started loading a few
    // ahead, then what they point at. Asleep entries are counted down in the list alone; a tween
    // whose target dies meanwhile is found dead, untouched, when its delay ends.
    constexpr size_t kRecordAhead = 12, kTargetAhead = 6, kColorAhead = 3;
    bool outsideCode = false;
    // The list's size is read again each turn: a callback may end every tween (KillAll).
    for (size_t i = 0; i < _running.size(); ++i) {
        const size_t n = _running.size();
        if (i + kRecordAhead < n && !_running[i + kRecordAhead].asleep) {
            const char* record = reinterpret_cast<const char*>(_running[i + kRecordAhead].state);
            __builtin_prefetch(record);
            __builtin_prefetch(record + 64);
        }
        if (i + kTargetAhead < n && !_running[i + kTargetAhead].asleep) _running[i + kTargetAhead].state->PrefetchTargets();
        if (i + kColorAhead < n && !_running[i + kColorAhead].asleep) _running[i + kColorAhead].state->PrefetchColor();
        Entry& e = _running[i];
        if (e.asleep) {
            const float t = e.elapsed + dt;
            if (t < e.delay) {
                e.elapsed = t;
                continue;
            }
            Wake(e);
        }
        if (!Current(e) || Driven(*e.state)) {
            e.verdict = Entry::Verdict::DROP;
            continue;
        }
        TweenState& s = *e.state;
        if (s.complete || !s.Alive()) {
            e.verdict = Entry::Verdict::RELEASE;
            continue;
        }
        // Built-in kinds only move nodes and colours; anything else may end or start tweens.
        if (s.extras || s.kind == TweenState::Kind::CUSTOM || s.kind == TweenState::Kind::SEQUENCE) outsideCode = true;
        s.Seek(s.elapsed + dt);
        if (i >= _running.size()) continue;
        Entry& after = _running[i];
        after.verdict = s.complete ? Entry::Verdict::RELEASE : Entry::Verdict::KEEP;
        // Still in its delay (a tween whose delay was set after its first update).
        if (Current(after) && s.elapsed < s.delay && !s.complete && !s.killed && !Driven(s)) Sleep(after, s);
    }
    _updating = false;
    // Completed, killed and orphaned tweens go back to the pool; sequence children leave the list
    // and go back with their sequence. Releasing only ever ends a sequence's children, which the
    // update has already marked to drop, so the verdicts hold through this pass.
    size_t kept = 0;
    for (size_t i = 0; i < _running.size(); ++i) {
        const Entry e = _running[i];
        if (e.asleep) {
            _running[kept++] = e;
            continue;
        }
        if (!outsideCode) {
            if (e.verdict == Entry::Verdict::KEEP)
                _running[kept++] = e;
            else if (e.verdict == Entry::Verdict::RELEASE && Current(e))
                Release(*e.state);
            continue;
        }
        if (!Current(e)) continue;
        TweenState& s = *e.state;
        if (Driven(s)) continue;
        if (s.complete || !s.Alive()) {
            Release(s);
            continue;
        }
        _running[kept++] = e;
    }
    _running.resize(kept);
    if (!_added.empty()) {
        for (const Entry& e : _added) _running.push_back(e);
        _added.clear();
    }
}

size_t Tweens::Count() const {
    size_t n = 0;
    for (size_t i = 0; i < _glideCount; ++i) {
        const GlideBlock& block = *_glideBlocks[i / GlideBlock::kSize];
        n += block.clock[i % GlideBlock::kSize].kind != GLIDE_NONE && block.body[i % GlideBlock::kSize].life.Alive();
    }
    for (auto* list : {&_running, &_added})
        for (const Entry& e : *list)
            if (Current(e)) n += !e.state->complete && e.state->Alive() && !Driven(*e.state);
    return n;
}

void Tweens::KillOrphans() {
    for (size_t i = 0; i < _glideCount; ++i)
        if (ClockAt(i).kind != GLIDE_NONE && !BodyAt(i).life.Alive()) EndGlide(i);
    for (auto* list : {&_running, &_added})
        for (const Entry& e : *list) {
            if (!Current(e)) continue;
            TweenState& s = *e.state;
            if (!s.Alive() || (!s.target && !s.link)) s.killed = true;
        }
}

void Tweens::KillAll() {
    for (size_t i = 0; i < _glideCount; ++i)
        if (ClockAt(i).kind != GLIDE_NONE) EndGlide(i);
    _glideCount = _glideEnded = 0;
    for (auto* list : {&_running, &_added})
        for (const Entry& e : *list)
            if (Current(e)) e.state->killed = true;
    // Sequences first hand back their children; what is left (children never updated) after.
    for (auto* list : {&_running, &_added})
        for (const Entry& e : *list)
            if (Current(e) && !Driven(*e.state)) Release(*e.state);
    for (auto* list : {&_running, &_added})
        for (const Entry& e : *list)
            if (Current(e)) Release(*e.state);
    _running.clear();
    _added.clear();
}

int Tweens::KillTweensOf(const Object& object, bool complete) {
    int n = 0;
    const Life* life = object.LifeToken().Get();
    for (size_t i = 0; life->glided && i < _glideCount; ++i) {
        GlideClock& c = ClockAt(i);
        GlideBody& b = BodyAt(i);
        if (c.kind == GLIDE_NONE || b.life != object.LifeToken()) continue;
        // As Kill(complete) seeks a tween to its end: started if it was not, then at 1.
        if (complete && b.life.Alive()) {
            if (!c.started) {
                c.started = true;
                GlideBegin(c.kind, b.from, b.target);
            }
            GlideApply(c.kind, b.from, b.to, b.target, PropertyNames(), b.property, b.slot, Evaluate(Ease::OutQuad, 1.0f));
            if (c.kind == GLIDE_FADE)
                static_cast<Renderer*>(b.target)->SetPropertyBlockColor(PropertyNames()[b.property], b.to, b.slot);
        }
        EndGlide(i);
        ++n;
    }
    for (auto* list : {&_running, &_added})
        for (const Entry& e : *list) {
            if (!Current(e)) continue;
            TweenState& s = *e.state;
            if (s.killed || s.complete) continue;
            if (s.target != object.LifeToken() && s.link != object.LifeToken()) continue;
            Tween(&s).Kill(complete);
            ++n;
        }
    return n;
}

}  // namespace engine
