// The crowd: leaders in fixed slots of the rotator node, each with a chain of followers, laid
// out as a FLAG (column) or FLAT (carpet) formation; moved forward and steered once a frame by
// the touch steering. Owns the order of its balls, never the balls (they belong to the pool).
// Translate runs every frame and must not allocate.
#pragma once
#include <span>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "balls/Ball.h"
#include "crowd/SHAPES.h"
#include "engine/Component.h"
#include "engine/Ref.h"

namespace engine {
class Camera;
class Collider;
class Node;
class RigidBody;
}  // namespace engine
class Gates;

class Player : public engine::Component {
public:
    struct EditorReferences {
        engine::Ref<engine::Node> Rotator;
        engine::Ref<engine::Node> ColorPoint;
    };

    EditorReferences references;

    void Awake() override;
    void OnTriggerEnter(engine::Collider& other) override;

    void AddBall(Ball& ball, bool onShapeSwitch, float delay);
    void AddBallFlag(Ball& ball, bool onShapeSwitch, float delay);
    void AddBallFlat(Ball& ball, bool onShapeSwitch, float delay);
    void ReplaceBalls(bool withDelay);
    void SetShape(SHAPES shape);
    // xMove: this frame's horizontal pointer movement in pixels (0 when the finger is up).
    void Translate(float xMove);
    void OnObstacle();
    // Settles every ball's points still on their way (Ball::SettlePoints) and returns their sum.
    int SettlePoints();
    void EndJump();

    engine::RigidBody* Rigid() const { return _rigid.Get(); }
    engine::Node* Rotator() const { return _rotator.Get(); }
    int PlayerID() const { return _playerID; }
    bool IsIA() const { return _isIA; }
    const glm::vec4& Color() const { return _color; }
    int Score() const { return _score; }
    void SetScore(int score) { _score = score; }
    const std::string& Pseudo() const { return _pseudo; }
    bool Died() const { return _died; }
    SHAPES Shape() const { return _shape; }

    // Read access for the run's end test, tools and tests.
    const std::vector<engine::Ref<Ball>>& LeaderBalls() const { return _leaderBalls; }
    // The chain of a leader, in order; empty for a ball that is no leader.
    std::span<const engine::Ref<Ball>> FollowingBalls(const Ball& leader) const;
    // Balls thrown over the final ramp that a re-layout has set aside; still updated every frame.
    const std::vector<engine::Ref<Ball>>& ThrownBalls() const { return _thrownBalls; }
    float ReplaceTime() const { return _replaceTime; }
    bool OnJump() const { return _onJump; }
    int BallsCount() const { return _ballsCount; }
    // Balls of the crowd that are not destroyed: gained on every pick-up, lost on every
    // obstacle contact; the HUD shows it.
    int Count() const { return _count; }

private:
    // The handle is moved into the crowd's lists: a re-layout hands over the one it gathered.
    // frame: what every ball laid out now reads the same, found once by the caller.
    void Lay(const Ball::CrowdFrame& frame, engine::Ref<Ball>&& ball, bool onShapeSwitch, float delay);
    void LayFlag(const Ball::CrowdFrame& frame, engine::Ref<Ball>&& ball, bool onShapeSwitch, float delay);
    void LayFlat(const Ball::CrowdFrame& frame, engine::Ref<Ball>&& ball, bool onShapeSwitch, float delay);
    void PlaceLeader(const Ball::CrowdFrame& frame, engine::Ref<Ball>&& ball, const glm::vec3& slot, bool onShapeSwitch,
                     float delay);
    void PlaceFollower(const Ball::CrowdFrame& frame, engine::Ref<Ball>&& ball, size_t leaderSlot, bool onShapeSwitch,
                       float delay);
    // position: the ball's world position, as its node reads it.
    static bool StillRunning(const Ball& ball, const glm::vec3& position, bool& pastLine);

    engine::Ref<engine::RigidBody> _rigid;
    engine::Ref<engine::Node> _rotator;
    int _playerID = 0;
    bool _isIA = false;
    glm::vec4 _color{0.0f};
    int _score = 0;
    std::string _pseudo;
    bool _died = false;
    float _replaceTime = 0.0f;
    SHAPES _shape = SHAPES::FLAT;
    bool _onJump = false;
    engine::Ref<engine::Camera> _cam;
    std::vector<engine::Ref<Ball>> _leaderBalls;
    // What the per-frame move reads of one follower, kept beside its handle so that the loop over
    // a chain walks one array instead of a handle, its token and the ball for each ball to reach
    // the node.
    struct Slot {
        Ball* ball;
        engine::Node* node;
    };
    // One chain: a run of places in the shared store, its balls in order from begin.
    struct Chain {
        size_t begin = 0;
        size_t length = 0;
        size_t room = 0;  // the places it owns from begin
    };
    // _chains[i] follows _leaderBalls[i]. The vector never shrinks: the entries past the leaders
    // are empty chains kept for their storage.
    std::vector<Chain> _chains;
    // Every chain's balls in one store (handles, and the slots beside them): a re-layout deals the
    // places out in runs as long as its shape's rules make each chain, so laying out a crowd of a
    // size met before allocates nothing, whatever the shape and however many chains it has. A
    // chain that outgrows its run between re-layouts (a ball collected) moves to the end of the
    // used places; the next re-layout packs them all again.
    std::vector<engine::Ref<Ball>> _storeBalls;
    std::vector<Slot> _storeSlots;
    size_t _storeEnd = 0;  // past the last run handed out
    size_t _followers = 0;  // in all chains
    std::span<const engine::Ref<Ball>> Balls(size_t chain) const {
        const Chain& c = _chains[chain];
        return {_storeBalls.data() + c.begin, c.length};
    }
    std::span<const Slot> Slots(size_t chain) const {
        const Chain& c = _chains[chain];
        return {_storeSlots.data() + c.begin, c.length};
    }
    void Append(size_t chain, engine::Ref<Ball>&& ball);
    void ClearChain(size_t chain);
    // Room for a crowd of n in either shape, taken while it grows: the switch that needs it then
    // finds it.
    void EnsureLayoutRoom(size_t n);
    // Where FollowingBalls found its last leader: callers walk the leaders in order, so the next
    // one is found without a search.
    mutable size_t _chainHint = 0;
    int _ballsCount = 0;
    // A flag's chains before this one are full for the current leaders (a new leader resets it):
    // placing each ball of a re-layout scanned every chain from the first.
    size_t _flagFill = 0;
    int _count = 0;
    std::vector<engine::Ref<Ball>> _thrownBalls;
    // The gate row the crowd chose its shape in last.
    engine::Ref<Gates> _lastGates;

    // Reused by ReplaceBalls so a re-layout does not reallocate its gathering list.
    std::vector<engine::Ref<Ball>> _gathered;
    void ReserveChains(size_t n);
    std::vector<size_t> _plannedLengths;  // ReserveChains' count, kept for its storage
};
