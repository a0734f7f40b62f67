// The tween facility: position, rotation, scale, colour and free-value tweens with delays,
// eases, sequences and per-update callbacks. Eases come from tweeny's easing functions; the
// rest (delays, sequences, targets that die) is kept here because tweeny has no notion of them.
// A tween whose target has been destroyed ends without touching it.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/Ref.h"

namespace engine {

class Node;

enum class Ease {
    Linear, InQuad, OutQuad, InOutQuad, InCubic, OutCubic, InOutCubic, InQuart, OutQuart, InOutQuart,
    InQuint, OutQuint, InOutQuint, InSine, OutSine, InOutSine, InExpo, OutExpo, InOutExpo,
    InCirc, OutCirc, InOutCirc, InBack, OutBack, InOutBack, InElastic, OutElastic, InOutElastic,
    InBounce, OutBounce, InOutBounce
};
float Evaluate(Ease ease, float t);

struct TweenState;

// A handle to a running tween or sequence. Copies refer to the same tween.
class Tween {
public:
    Tween() = default;
    explicit Tween(std::shared_ptr<TweenState> state) : _state(std::move(state)) {}

    Tween& SetEase(Ease ease);
    Tween& SetDelay(float seconds);
    // Ties the tween to an object: it ends, untouched, once that object is destroyed.
    Tween& SetLink(const Object& object);
    Tween& OnUpdate(std::function<void()> call);
    Tween& OnComplete(std::function<void()> call);
    // Ends the tween; with complete, its target first jumps to the end value and OnComplete runs.
    void Kill(bool complete = false);
    bool IsActive() const;
    bool IsComplete() const;
    float Duration() const;
    float Elapsed() const;
    const std::shared_ptr<TweenState>& State() const { return _state; }

private:
    std::shared_ptr<TweenState> _state;
};

// A timeline of tweens and intervals. Steps start when the timeline reaches them, so each one
// reads its start value at that moment.
class Sequence {
public:
    Sequence() = default;
    explicit Sequence(Tween tween) : _tween(std::move(tween)) {}
    Sequence& Append(const Tween& tween);
    Sequence& AppendInterval(float seconds);
    Sequence& Join(const Tween& tween);  // starts with the last appended step
    Sequence& Insert(float at, const Tween& tween);
    Sequence& AppendCallback(std::function<void()> call);
    Tween& AsTween() { return _tween; }
    operator Tween&() { return _tween; }

private:
    Tween _tween;
};

// Owns every running tween and advances them once a frame, in creation order.
class Tweens {
public:
    Tweens();
    ~Tweens();

    Tween Move(Node& node, const glm::vec3& to, float duration);
    Tween LocalMove(Node& node, const glm::vec3& to, float duration);
    // Shortest rotation to the Euler target.
    Tween Rotate(Node& node, const glm::vec3& eulerTo, float duration);
    Tween LocalRotate(Node& node, const glm::vec3& eulerTo, float duration);
    Tween Scale(Node& node, const glm::vec3& to, float duration);
    // Free values: the getter is read when the tween starts (after its delay).
    Tween Value(std::function<float()> get, std::function<void(float)> set, float to, float duration);
    Tween Value(float from, float to, float duration, std::function<void(float)> set);
    Tween Value(int from, int to, float duration, std::function<void(int)> set);
    Tween Value(const glm::vec3& from, const glm::vec3& to, float duration, std::function<void(const glm::vec3&)> set);
    Tween Value(const glm::vec4& from, const glm::vec4& to, float duration, std::function<void(const glm::vec4&)> set);
    Tween Color(std::function<glm::vec4()> get, std::function<void(const glm::vec4&)> set, const glm::vec4& to, float duration);
    Sequence MakeSequence();

    // Advances every tween by dt; started tweens added during the update run from the next one.
    void Update(float dt);
    // Ends every tween whose target or link is gone, and every tween with neither (scene load).
    void KillOrphans();
    void KillAll();
    // Ends tweens whose target or link is this object.
    int KillTweensOf(const Object& object, bool complete = false);
    // Tweens still running (ended ones are released at the next update).
    size_t Count() const;

private:
    Tween Add(std::shared_ptr<TweenState> state);
    std::vector<std::shared_ptr<TweenState>> _running;
    std::vector<std::shared_ptr<TweenState>> _added;
    bool _updating = false;
};

}  // namespace engine
