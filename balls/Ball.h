// One ball: collectable on the course, or a member of the crowd (leader or follower trailing
// its owner). Colours itself by distance from the crowd's colour point, reacts to its contacts,
// is thrown by the final ramp and pays out a score hole. No per-frame hook of its own: the crowd
// drives every crowd ball through OnUpdate, so a ball does nothing unless the crowd asks.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include <glm/glm.hpp>

#include "engine/Component.h"
#include "engine/Node.h"
#include "engine/Ref.h"
#include "engine/Routine.h"

struct Constants;
class Player;
namespace engine {
class Node;
class RigidBody;
class Renderer;
class Collider;
struct Collision;
class Tweens;
}  // namespace engine

class Hole;
// On a line of its own: a re-layout reads thousands of balls scattered over the heap, and an
// aligned ball has all it reads on two lines, where one anywhere in its block spread them over
// three.
class alignas(64) Ball : public engine::Component {
public:
    // The alignment from carved blocks, as a node's (Node::operator new): a re-layout's balls
    // then lie on few pages.
    static void* operator new(std::size_t size, std::align_val_t alignment);
    static void operator delete(void* ball, std::size_t size, std::align_val_t alignment) noexcept;

    void Awake() override;

    // What the colouring and Init of every crowd ball read the same while a crowd is laid out:
    // the tuning, the colour point, the rotator's frame, the crowd's layer. A re-layout finds it
    // once for thousands of balls; it holds while nothing moves the colour point or the rotator.
    struct CrowdFrame {
        const ::Constants* tuning;
        ::Player* player;
        const std::vector<glm::vec4>* palette;
        int colorShift;  // the game's colour offset, reduced into the palette's range
        bool flat;
        glm::vec3 colorPoint;   // world position
        float colorPointDepth;  // local z
        glm::mat4 rotatorInverse;  // read in a FLAT formation only
        int layer;              // the crowd balls' own
        uint32_t colorProperty;  // the fades' property, as the tweens number it
        static CrowdFrame Now();
    };
    // Becomes a crowd ball; the caller has already put the node in its slot, oldPosition is
    // where the ball was seen before that move.
    void Init(Ball* owner, bool animated, glm::vec3 oldPosition, float delay) {
        Init(CrowdFrame::Now(), owner, animated, oldPosition, delay);
    }
    void Init(const CrowdFrame& frame, Ball* owner, bool animated, glm::vec3 oldPosition, float delay);
    // Becomes a collectable ball lying on the course.
    void Init();
    void SetColor(float delay);
    // sinMove: the sway phase, the follower's place in its chain (0 for leaders).
    void OnUpdate(float sinMove);

    // What a follower's move reads besides the two positions, the same for every ball of a frame.
    struct FollowStep {
        float phaseTime;  // the game time times the sway's speed
        float swayCoeff;
        float distance;
    };
    static FollowStep FollowStepNow();
    // The sway of a follower with phase sinMove; the same for every ball of that phase.
    static float Sway(float sinMove, const FollowStep& step) { return std::sin(sinMove + step.phaseTime); }
    // Where a follower at `position` goes behind its owner at `ownerPos`: one step of the chain's
    // spacing back along the line to the owner, swaying across (sway: Sway of its phase).
    static glm::vec3 FollowPosition(const glm::vec3& ownerPos, const glm::vec3& position, float sway,
                                    const FollowStep& step) {
        const glm::vec3 v = ownerPos - position;
        const float s = sway;
        glm::vec3 u = v + glm::vec3(s * step.swayCoeff, 0.0f, 0.0f);
        const float len = glm::length(u);
        u = len < 0.00001f ? glm::vec3(0.0f) : u / len;
        return ownerPos - u * step.distance;
    }
    // True when OnUpdate would do nothing but follow `owner`: a crowd ball that has not been
    // thrown, trailing that ball. The crowd then moves it itself with FollowPosition.
    bool OnlyFollows(const Ball& owner) const {
        return !_final && _owner.Address() == &owner && !owner.IsDestroyed();
    }

    void OnTriggerEnter(engine::Collider& other) override;
    void OnTriggerExit(engine::Collider& other) override;
    void OnCollisionEnter(engine::Collision& collision) override;

    void Die();
    void Reset();
    // What a dead ball's return to the pool (its node switched off, then Reset) waits on, started
    // loading in stages a loop issues a few balls apart, each once the one before has had time
    // to arrive: 0 the node's lists and the ball's own components, 1 the node's components,
    // children and the body's slot, 2 the body's objects and the places its removal fills its
    // holes from, as they will be `returnsAhead` returns from now. A mass loss returns thousands
    // of balls scattered over the heap in one frame. Changes nothing.
    void PrefetchReturn(int stage, size_t returnsAhead = 0) const;
    void FinalJump();
    void Hole();
    // The points this ball has yet to bring: what is left of its payout, or the whole value of
    // the hole whose core it rests in before it has dropped. They count now and never again
    // (the payout's star bursts still play). The run's end calls it before recording the score.
    int SettlePoints();

    const glm::vec4& Color() const { return _color; }
    bool Killed() const { return _killed; }
    int FinalHoleValue() const { return _finalHoleValue; }
    bool IsCollectable() const { return _isCollectable; }
    bool IsFinal() const { return _final; }
    Ball* Owner() const { return _owner.Get(); }
    // The child node that carries the renderer; moved and hidden apart from the ball.
    engine::Node* Visual() const;
    // What a crowd Init reads and writes beyond the ball itself, started loading in stages a
    // re-layout issues a few balls apart (each reads what the one before brought in): thousands
    // of balls lie scattered over the heap, and each would wait on memory again and again on its
    // way through Init. Changes nothing.
    // Inline, as the stages are issued in the re-layout's own loop: as calls they cost that loop
    // its registers.
    void PrefetchInit() const {
        const engine::Node& node = GetNode();
        __builtin_prefetch(&node, 1);
        __builtin_prefetch(reinterpret_cast<const char*>(&node) + 64, 1);
        node.PrefetchPlace();
        // Of the renderer and its node only their tokens are read and written.
        _renderer.PrefetchToken();
        _owner.PrefetchToken();
    }
    void PrefetchVisual() const {
        // The line its local position and dirty flag share: the re-layout writes nothing else of it.
        if (const engine::Node* visual = _visual.Address()) visual->PrefetchMove();
    }
    void PrefetchVisualToken() const { _visual.PrefetchToken(); }
    // The lines a re-layout's gathering and placing read of the ball itself; its life comes with
    // its handle (Ref::PrefetchToken). Changes nothing.
    void PrefetchLaid() const {
        const char* ball = reinterpret_cast<const char*>(this);
        __builtin_prefetch(ball);
        __builtin_prefetch(ball + 64);
    }

private:
    engine::Routine HoleAnim(float delay, glm::vec3 position);
    // Found once, then kept.
    engine::Renderer* FindRenderer() {
        if (!_renderer) FindRendererNow();
        return _renderer.Get();
    }
    void FindRendererNow();
    // The renderer found (FindRenderer) first.
    void SetColor(const CrowdFrame& frame, engine::Tweens& tweens, float delay);
    engine::Collider* FindCollider();

    // What the crowd's per-frame loop reads of every ball, first and together, then what a
    // re-layout reads besides: all within the ball's first two lines (PrefetchLaid).
    bool _isCollectable = false;
    bool _killed = false;
    bool _final = false;
    bool _finalOnGround = false;
    int _finalHoleValue = 0;
    engine::Ref<Ball> _owner;
    engine::Ref<engine::Renderer> _renderer;
    // The renderer's node, found with it: a re-layout's starts then read neither object.
    engine::Ref<engine::Node> _visual;
    glm::vec4 _color{0.0f};
    // Read by contacts, deaths and the final throw only.
    engine::Ref<engine::RigidBody> _rigid;
    engine::Ref<engine::Collider> _collider;
    // Points of the running payout not yet added to the score.
    int _pointsDue = 0;
    engine::Ref<::Hole> _finalHole;  // the hole whose core holds the ball, told when it scores
};
