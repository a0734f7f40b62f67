// The tween facility: position, rotation, scale, colour and free-value tweens with delays,
// eases, sequences and per-update callbacks. Eases come from tweeny's easing functions; the
// rest (delays, sequences, targets that die) is kept here because tweeny has no notion of them.
// A tween whose target has been destroyed ends without touching it. Tween records are pooled by
// the facility: moves, turns, scales and colour fades keep their values in the record itself, so
// once the pool has grown, starting one takes nothing from the heap (thousands start at once
// when a crowd is re-laid out).
#pragma once
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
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
class Renderer;

// A handle to a running tween or sequence. Copies refer to the same tween. A handle outlives its
// tween: once the tween has ended and its record has gone back to the pool, the handle reads as
// inactive and its calls do nothing.
class Tween {
public:
    Tween() = default;
    explicit Tween(TweenState* state);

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
    // The record while this handle's tween holds it, else null.
    TweenState* State() const;

private:
    TweenState* _state = nullptr;
    uint32_t _generation = 0;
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
    // The same as LocalMove(...).SetDelay(delay), for loops that start thousands at once.
    Tween LocalMove(Node& node, const glm::vec3& to, float duration, float delay);
    // Shortest rotation to the Euler target.
    Tween Rotate(Node& node, const glm::vec3& eulerTo, float duration);
    Tween LocalRotate(Node& node, const glm::vec3& eulerTo, float duration);
    Tween Scale(Node& node, const glm::vec3& to, float duration);
    // The local z alone, from its value when the tween starts; x and y stay free to change.
    Tween LocalMoveZ(Node& node, float to, float duration);
    // A renderer's colour override `property` from `from` to `to`; nothing is written during the
    // delay, and the last update writes `to` exactly.
    Tween RendererColor(Renderer& renderer, const std::string& property, const glm::vec4& from, const glm::vec4& to,
                        float duration);
    // The same as RendererColor(...).SetDelay(delay).
    Tween RendererColor(Renderer& renderer, const std::string& property, const glm::vec4& from, const glm::vec4& to,
                        float duration, float delay);
    // Free values: the getter is read when the tween starts (after its delay).
    Tween Value(std::function<float()> get, std::function<void(float)> set, float to, float duration);
    Tween Value(float from, float to, float duration, std::function<void(float)> set);
    Tween Value(int from, int to, float duration, std::function<void(int)> set);
    Tween Value(const glm::vec3& from, const glm::vec3& to, float duration, std::function<void(const glm::vec3&)> set);
    Tween Value(const glm::vec4& from, const glm::vec4& to, float duration, std::function<void(const glm::vec4&)> set);
    Tween Color(std::function<glm::vec4()> get, std::function<void(const glm::vec4&)> set, const glm::vec4& to, float duration);
    Sequence MakeSequence();

    // Glides and fades started by the thousand and never held by a handle (a crowd's re-layout):
    // no record and no running entry each, but a place in an array of their own, in the order
    // they start. Each computes and writes what LocalMove(node, to, duration, delay),
    // LocalMoveZ(node, to, duration) and RendererColor(..., delay) with the default ease would,
    // bit for bit. They are advanced in their start order at the beginning of each update, before
    // the tweens above: a node or a renderer they move must be moved by them alone for its writes
    // to come in the order their tweens started. KillTweensOf, KillOrphans, KillAll and Count
    // take them in.
    // The target comes as a handle to it, alive: its life is taken from the handle, so a start
    // reads nothing of the node or renderer itself.
    void Glide(const Ref<Node>& node, const glm::vec3& to, float duration, float delay);
    void GlideZ(const Ref<Node>& node, float to, float duration);
    // property: a PropertyId.
    void Fade(const Ref<Renderer>& renderer, uint32_t property, const glm::vec4& from, const glm::vec4& to,
              float duration, float delay);
    // The number Fade knows a renderer's colour property by, the same for the life of the program.
    static uint32_t PropertyId(const std::string& name);
    // Room for `count` glides and fades running at once, made a block at a time (a call makes at
    // most one): a crowd growing ball by ball makes it as it grows, and its re-layout then starts
    // every glide and fade without the heap or the first touch of fresh memory.
    void ReserveGlides(size_t count);
    // Glides and fades there is room for without making more.
    size_t GlideRoom() const;

    // Advances every tween by dt; started tweens added during the update run from the next one.
    void Update(float dt);
    // Ends every tween whose target or link is gone, and every tween with neither (scene load).
    void KillOrphans();
    void KillAll();
    // Ends tweens whose target or link is this object.
    int KillTweensOf(const Object& object, bool complete = false);
    // Tweens still running (ended ones are released at the next update).
    size_t Count() const;
    // Makes records until `records` have been made (running and pooled), and room in the running
    // lists for as many, for a caller that will start that many at once (a grown crowd's
    // re-layout); a call makes at most a small block more than it is short.
    void Reserve(size_t records);
    // Records ever made (running and pooled): the pool's high-water mark.
    size_t RecordCount() const { return _made; }

private:
    friend class Tween;
    // A running tween in creation order. While its delay runs the entry keeps the tween's clock
    // itself (asleep): a re-layout starts thousands of delayed glides and fades, and an update
    // that only counts their delay down then walks this list alone, not their records, tokens
    // and targets.
    struct Entry {
        TweenState* state;
        uint32_t generation;
        bool asleep = false;
        // What the update found, for its release pass: that pass reads no record or token again
        // unless code outside the facility (a callback, a free value's setter) ran in between.
        enum class Verdict : uint8_t { KEEP, RELEASE, DROP } verdict = Verdict::KEEP;
        float elapsed = 0.0f;  // while asleep: the tween's elapsed time, which its record does not follow
        float delay = 0.0f;    // while asleep: the record's delay
    };
    TweenState& Take();
    Tween Add(TweenState& state);
    // Adds a fresh tween with its delay, asleep at once if it has one.
    Tween Add(TweenState& state, float delay);
    void Release(TweenState& state);
    bool Current(const Entry& e) const;
    // A tween whose delay just changed: asleep, its clock goes back to its record; fresh and
    // still at the end of its list (a start's SetDelay), it falls asleep at once.
    void DelayChanged(TweenState& state);
    static void Sleep(Entry& e, TweenState& state);
    void Wake(Entry& e);
    // A glide's clock, apart from what it moves: an update that only counts delays down (right
    // after a re-layout, most of them) walks these alone.
    struct GlideClock {
        float elapsed = 0.0f;  // includes the delay
        float delay = 0.0f;
        uint8_t kind = 0;  // 0: the place is empty (ended), else a GlideKind
        bool started = false;
    };
    struct GlideBody;
    struct GlideBlock;
    GlideClock& ClockAt(size_t i);
    GlideBody& BodyAt(size_t i);
    // Takes the next place at the end of the array, making room when there is none.
    GlideBody& TakeGlide(uint8_t kind, float delay, float duration);
    void MakeGlideRoom();
    void EndGlide(size_t i);
    void EndGlide(GlideClock& clock, GlideBody& body);
    void UpdateGlides(float dt);
    // Closes the gaps ended glides left, keeping the order.
    void PackGlides();
    std::vector<std::unique_ptr<GlideBlock>> _glideBlocks;
    // The places an update found due, in order: as many as there is room for, made with the room.
    std::vector<uint32_t> _glidesDue;
    size_t _glideCount = 0;  // places taken, ended ones included
    size_t _glideRoom = 0;   // places made
    size_t _glideEnded = 0;  // of those, ended
    static constexpr size_t kFirstBlock = 16;
    static constexpr size_t kMaxBlock = 4096;
    std::vector<std::unique_ptr<TweenState[]>> _records;  // blocks of records
    size_t _lastBlockSize = 0;
    size_t _lastBlockUsed = 0;
    size_t _made = 0;
    std::vector<TweenState*> _free;
    std::vector<Entry> _running;
    std::vector<Entry> _added;
    bool _updating = false;
};

}  // namespace engine
