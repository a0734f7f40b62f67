// Tween bookkeeping: start values read when a tween starts (after its delay), eased progress
// from tweeny's easing functions, sequences as timelines of child tweens.
#include "engine/Tween.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <tweeny/easing.h>

#include "engine/Node.h"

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

struct TweenState {
    // Target and link: the tween ends untouched once either is gone.
    std::shared_ptr<Life> target;
    std::shared_ptr<Life> link;
    float duration = 0.0f;
    float delay = 0.0f;
    float elapsed = 0.0f;  // includes the delay
    Ease ease = Ease::OutQuad;
    bool started = false;
    bool complete = false;
    bool killed = false;
    bool inSequence = false;
    std::function<void()> begin;            // reads start values
    std::function<void(float eased)> apply;  // writes the value at eased progress
    std::function<void()> onUpdate;
    std::function<void()> onComplete;
    // Sequences: children with their start offsets.
    struct Step {
        float at;
        std::shared_ptr<TweenState> tween;
        std::function<void()> callback;
        bool fired = false;
    };
    std::vector<Step> steps;
    float cursor = 0.0f;      // end of the last appended step
    float lastStart = 0.0f;   // start of the last appended step
    bool isSequence = false;

    bool Alive() const {
        if (killed) return false;
        if (target && !target->alive) return false;
        if (link && !link->alive) return false;
        return true;
    }
    float Total() const { return delay + duration; }

    // Moves to local time t (seconds since the tween's own start, delay included).
    void Seek(float t) {
        elapsed = t;
        if (t < delay) return;
        if (!started) {
            started = true;
            if (begin) begin();
        }
        const float local = t - delay;
        if (isSequence) {
            for (Step& s : steps) {
                if (local < s.at) continue;
                if (s.callback) {
                    if (!s.fired) {
                        s.fired = true;
                        s.callback();
                    }
                    continue;
                }
                if (s.tween->complete || !s.tween->Alive()) continue;
                s.tween->Seek(local - s.at);
            }
        } else if (apply) {
            const float p = duration > 0.0f ? std::min(local / duration, 1.0f) : 1.0f;
            apply(Evaluate(ease, p));
        }
        if (onUpdate) onUpdate();
        if (local >= duration) {
            complete = true;
            if (onComplete) onComplete();
        }
    }
};

Tween& Tween::SetEase(Ease ease) {
    if (_state) _state->ease = ease;
    return *this;
}
Tween& Tween::SetDelay(float seconds) {
    if (_state) _state->delay = std::max(0.0f, seconds);
    return *this;
}
Tween& Tween::SetLink(const Object& object) {
    if (_state) _state->link = object.LifeToken();
    return *this;
}
Tween& Tween::OnUpdate(std::function<void()> call) {
    if (_state) _state->onUpdate = std::move(call);
    return *this;
}
Tween& Tween::OnComplete(std::function<void()> call) {
    if (_state) _state->onComplete = std::move(call);
    return *this;
}
void Tween::Kill(bool complete) {
    if (!_state || _state->killed || _state->complete) return;
    if (complete && _state->Alive()) _state->Seek(_state->Total());
    _state->killed = true;
}
bool Tween::IsActive() const { return _state && !_state->killed && !_state->complete && _state->Alive(); }
bool Tween::IsComplete() const { return _state && _state->complete; }
float Tween::Duration() const { return _state ? _state->duration : 0.0f; }
float Tween::Elapsed() const { return _state ? std::max(0.0f, _state->elapsed - _state->delay) : 0.0f; }

Sequence& Sequence::Append(const Tween& tween) {
    auto& s = *_tween.State();
    tween.State()->inSequence = true;
    s.lastStart = s.cursor;
    s.steps.push_back({s.cursor, tween.State(), nullptr});
    s.cursor += tween.State()->Total();
    s.duration = std::max(s.duration, s.cursor);
    return *this;
}
Sequence& Sequence::AppendInterval(float seconds) {
    auto& s = *_tween.State();
    s.lastStart = s.cursor;
    s.cursor += seconds;
    s.duration = std::max(s.duration, s.cursor);
    return *this;
}
Sequence& Sequence::Join(const Tween& tween) {
    auto& s = *_tween.State();
    tween.State()->inSequence = true;
    s.steps.push_back({s.lastStart, tween.State(), nullptr});
    s.duration = std::max(s.duration, s.lastStart + tween.State()->Total());
    s.cursor = std::max(s.cursor, s.lastStart + tween.State()->Total());
    return *this;
}
Sequence& Sequence::Insert(float at, const Tween& tween) {
    auto& s = *_tween.State();
    tween.State()->inSequence = true;
    s.steps.push_back({at, tween.State(), nullptr});
    s.duration = std::max(s.duration, at + tween.State()->Total());
    return *this;
}
Sequence& Sequence::AppendCallback(std::function<void()> call) {
    auto& s = *_tween.State();
    s.steps.push_back({s.cursor, nullptr, std::move(call)});
    return *this;
}

Tweens::Tweens() = default;
Tweens::~Tweens() = default;

Tween Tweens::Add(std::shared_ptr<TweenState> state) {
    (_updating ? _added : _running).push_back(state);
    return Tween(std::move(state));
}

namespace {
std::shared_ptr<TweenState> NodeTween(Node& node, float duration) {
    auto s = std::make_shared<TweenState>();
    s->target = node.LifeToken();
    s->duration = std::max(0.0f, duration);
    return s;
}

// Sequence children are driven by their sequence, not by the manager.
bool Driven(const TweenState& s) { return s.inSequence; }
}  // namespace

Tween Tweens::Move(Node& node, const glm::vec3& to, float duration) {
    auto s = NodeTween(node, duration);
    auto from = std::make_shared<glm::vec3>();
    Node* n = &node;
    s->begin = [n, from] { *from = n->Position(); };
    s->apply = [n, from, to](float p) { n->SetPosition(*from + (to - *from) * p); };
    return Add(s);
}

Tween Tweens::LocalMove(Node& node, const glm::vec3& to, float duration) {
    auto s = NodeTween(node, duration);
    auto from = std::make_shared<glm::vec3>();
    Node* n = &node;
    s->begin = [n, from] { *from = n->LocalPosition(); };
    s->apply = [n, from, to](float p) { n->SetLocalPosition(*from + (to - *from) * p); };
    return Add(s);
}

namespace {
glm::quat ShortestSlerp(const glm::quat& a, const glm::quat& b, float p) {
    glm::quat target = b;
    if (glm::dot(a, b) < 0.0f) target = -b;  // same rotation, the short way round
    return glm::normalize(glm::slerp(a, target, p));
}
}  // namespace

Tween Tweens::Rotate(Node& node, const glm::vec3& eulerTo, float duration) {
    auto s = NodeTween(node, duration);
    auto from = std::make_shared<glm::quat>();
    const glm::quat to = EulerToQuat(eulerTo);
    Node* n = &node;
    s->begin = [n, from] { *from = n->Rotation(); };
    s->apply = [n, from, to](float p) { n->SetRotation(p >= 1.0f ? to : ShortestSlerp(*from, to, p)); };
    return Add(s);
}

Tween Tweens::LocalRotate(Node& node, const glm::vec3& eulerTo, float duration) {
    auto s = NodeTween(node, duration);
    auto from = std::make_shared<glm::quat>();
    const glm::quat to = EulerToQuat(eulerTo);
    Node* n = &node;
    s->begin = [n, from] { *from = n->LocalRotation(); };
    s->apply = [n, from, to](float p) { n->SetLocalRotation(p >= 1.0f ? to : ShortestSlerp(*from, to, p)); };
    return Add(s);
}

Tween Tweens::Scale(Node& node, const glm::vec3& to, float duration) {
    auto s = NodeTween(node, duration);
    auto from = std::make_shared<glm::vec3>();
    Node* n = &node;
    s->begin = [n, from] { *from = n->LocalScale(); };
    s->apply = [n, from, to](float p) { n->SetLocalScale(*from + (to - *from) * p); };
    return Add(s);
}

Tween Tweens::Value(std::function<float()> get, std::function<void(float)> set, float to, float duration) {
    auto s = std::make_shared<TweenState>();
    s->duration = std::max(0.0f, duration);
    auto from = std::make_shared<float>();
    s->begin = [get = std::move(get), from] { *from = get(); };
    s->apply = [set = std::move(set), from, to](float p) { set(*from + (to - *from) * p); };
    return Add(s);
}

Tween Tweens::Value(float from, float to, float duration, std::function<void(float)> set) {
    auto s = std::make_shared<TweenState>();
    s->duration = std::max(0.0f, duration);
    s->apply = [set = std::move(set), from, to](float p) { set(from + (to - from) * p); };
    return Add(s);
}

Tween Tweens::Value(int from, int to, float duration, std::function<void(int)> set) {
    auto s = std::make_shared<TweenState>();
    s->duration = std::max(0.0f, duration);
    s->apply = [set = std::move(set), from, to](float p) {
        set(static_cast<int>(std::lround(static_cast<float>(from) + static_cast<float>(to - from) * p)));
    };
    return Add(s);
}

Tween Tweens::Value(const glm::vec3& from, const glm::vec3& to, float duration,
                    std::function<void(const glm::vec3&)> set) {
    auto s = std::make_shared<TweenState>();
    s->duration = std::max(0.0f, duration);
    s->apply = [set = std::move(set), from, to](float p) { set(from + (to - from) * p); };
    return Add(s);
}

Tween Tweens::Value(const glm::vec4& from, const glm::vec4& to, float duration,
                    std::function<void(const glm::vec4&)> set) {
    auto s = std::make_shared<TweenState>();
    s->duration = std::max(0.0f, duration);
    s->apply = [set = std::move(set), from, to](float p) { set(from + (to - from) * p); };
    return Add(s);
}

Tween Tweens::Color(std::function<glm::vec4()> get, std::function<void(const glm::vec4&)> set, const glm::vec4& to,
                    float duration) {
    auto s = std::make_shared<TweenState>();
    s->duration = std::max(0.0f, duration);
    auto from = std::make_shared<glm::vec4>();
    s->begin = [get = std::move(get), from] { *from = get(); };
    s->apply = [set = std::move(set), from, to](float p) { set(*from + (to - *from) * p); };
    return Add(s);
}

Sequence Tweens::MakeSequence() {
    auto s = std::make_shared<TweenState>();
    s->isSequence = true;
    s->ease = Ease::Linear;
    return Sequence(Add(s));
}

void Tweens::Update(float dt) {
    _updating = true;
    for (size_t i = 0; i < _running.size(); ++i) {
        TweenState& s = *_running[i];
        if (Driven(s) || s.complete || !s.Alive()) continue;
        s.Seek(s.elapsed + dt);
    }
    _updating = false;
    // Completed, killed and orphaned tweens are released; sequence children go with their sequence.
    _running.erase(std::remove_if(_running.begin(), _running.end(),
                                  [](const std::shared_ptr<TweenState>& s) {
                                      return s->complete || !s->Alive() || Driven(*s);
                                  }),
                   _running.end());
    if (!_added.empty()) {
        for (auto& s : _added) _running.push_back(std::move(s));
        _added.clear();
    }
}

size_t Tweens::Count() const {
    size_t n = 0;
    for (auto* list : {&_running, &_added})
        for (const auto& s : *list) n += !s->complete && s->Alive() && !Driven(*s);
    return n;
}

void Tweens::KillOrphans() {
    auto orphan = [](const std::shared_ptr<TweenState>& s) {
        if (!s->Alive()) return true;
        return !s->target && !s->link;
    };
    for (auto* list : {&_running, &_added})
        for (auto& s : *list)
            if (orphan(s)) s->killed = true;
}

void Tweens::KillAll() {
    for (auto* list : {&_running, &_added})
        for (auto& s : *list) s->killed = true;
    _running.clear();
    _added.clear();
}

int Tweens::KillTweensOf(const Object& object, bool complete) {
    int n = 0;
    for (auto* list : {&_running, &_added})
        for (auto& s : *list) {
            if (s->killed || s->complete) continue;
            if (s->target != object.LifeToken() && s->link != object.LifeToken()) continue;
            Tween(s).Kill(complete);
            ++n;
        }
    return n;
}

}  // namespace engine
