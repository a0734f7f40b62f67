// Formation rules and the per-frame move. Re-layouts gather the crowd from the last leader
// back, so the first slot goes to the former last leader's chain; destroyed balls are made
// whole and returned to the pool there, and nowhere else; balls thrown over the final ramp are
// set aside there, untouched.
#include "crowd/Player.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "balls/Ball.h"
#include "balls/ObjectPool.h"
#include "balls/PoolManager.h"
#include "crowd/Gates.h"
#include "engine/Physics.h"
#include "engine/Registry.h"
#include "engine/Audio.h"
#include "engine/Render.h"
#include "engine/Scene.h"
#include "engine/Screen.h"
#include "engine/Time.h"
#include "engine/Tween.h"
#include "run/GameManager.h"
#include "run/CrowdHud.h"
#include "run/RunStats.h"
#include "ui/VibrationUtils.h"

using engine::Node;
using engine::Ref;

namespace {
constexpr float kMinCrowdScale = 0.01f;
constexpr float kMaxCrowdScale = 100.0f;

std::string Number(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

const bool kRegistered = [] {
    using P = Player;
    using R = P::EditorReferences;
    engine::ComponentType<P>("Player")
        .Field("references.Rotator", &P::references, &R::Rotator)
        .Field("references.ColorPoint", &P::references, &R::ColorPoint)
        .Method("EndJump", &P::EndJump)
        .Method("OnObstacle", &P::OnObstacle)
        // The crowd's colliders scale with its node: near 0 they meet nothing, so the crowd
        // never reaches a gate, a ball or the final ramp and the run never ends.
        .Check([](P& player, engine::LoadContext& ctx, const std::string& path) {
            const glm::vec3 s = player.GetNode().LossyScale();
            for (int i = 0; i < 3; ++i) {
                if (std::isfinite(s[i]) && std::fabs(s[i]) >= kMinCrowdScale && std::fabs(s[i]) <= kMaxCrowdScale)
                    continue;
                char got[96];
                std::snprintf(got, sizeof got, "[%g, %g, %g]", static_cast<double>(s.x), static_cast<double>(s.y),
                              static_cast<double>(s.z));
                ctx.Fail(path.substr(0, path.rfind("/components/")) + "/scale",
                         "the crowd's node needs a scale of " + Number(kMinCrowdScale) + " to " +
                             Number(kMaxCrowdScale) + " on every axis (size in the world), got " + got);
            }
        });
    return true;
}();

const ::Constants& Tuning() { return *GameManager::Constants; }

constexpr int kFlatWidth = 9;
// The steering coefficients were authored at 60 frames a second on a screen 540 pixels wide. A
// drag is taken as a share of the screen's width, moved by frame or by second as the rule asks,
// so one gesture steers the same at any frame rate and pixel density, and as it did there.
constexpr float kReferenceScreenWidth = 540.0f;
constexpr float kReferenceFrameRate = 60.0f;
constexpr float kJumpBlock = 0.75f;
// How far ahead a re-layout's gathering starts loading the balls it will read (each lies on its
// own lines of the heap).
constexpr size_t kGatherAhead = 8;
// Two re-layouts' glides and fades at once.
constexpr size_t kTweensPerBall = 4;

// Signed shortest difference from a to b in degrees, in (-180, 180].
float DeltaAngle(float a, float b) {
    float d = std::fmod(b - a, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    if (d <= -180.0f) d += 360.0f;
    return d;
}
}  // namespace

void Player::Awake() {
    _rigid = GetComponent<engine::RigidBody>();
    _shape = SHAPES::FLAT;
    _rotator = references.Rotator;
    _cam = engine::Camera::Main();
    Ball* first = GetComponentInChildren<Ball>();
    first->Init(nullptr, false, glm::vec3(0.0f), 0.0f);
    _leaderBalls.emplace_back(first);
    if (_chains.empty()) _chains.emplace_back();
    ClearChain(0);
    _ballsCount = 1;
    _count = 1;
}

std::span<const Ref<Ball>> Player::FollowingBalls(const Ball& leader) const {
    const size_t n = _leaderBalls.size();
    for (size_t k = 0; k < n; ++k) {
        const size_t i = (_chainHint + k) % n;
        if (_leaderBalls[i].Get() == &leader) {
            _chainHint = i + 1;
            return Balls(i);
        }
    }
    return {};
}

void Player::AddBall(Ball& ball, bool onShapeSwitch, float delay) {
    if (!onShapeSwitch) {
        PoolManager::Instance->LaunchDestroyFX(ball.GetNode().Position(), ball.Color());
        GameManager::Instance->OnBallCollect();
        VibrationUtils::Vibrate(VibrationType::Light);
        CrowdHud::BallJoined(ball.GetNode().Position());
        ++RunStats::Current().ballsCollected;
        ++_count;
        RunStats::Current().maxCrowd = std::max(RunStats::Current().maxCrowd, _count);
    }
    Lay(Ball::CrowdFrame::Now(), Ref<Ball>(ball), onShapeSwitch, delay);
    EnsureLayoutRoom(_leaderBalls.size() + _followers);
}

void Player::Lay(const Ball::CrowdFrame& frame, Ref<Ball>&& ball, bool onShapeSwitch, float delay) {
    if (_shape == SHAPES::FLAT)
        LayFlat(frame, std::move(ball), onShapeSwitch, delay);
    else
        LayFlag(frame, std::move(ball), onShapeSwitch, delay);
}

void Player::PlaceLeader(const Ball::CrowdFrame& frame, Ref<Ball>&& handle, const glm::vec3& slot, bool onShapeSwitch,
                         float delay) {
    Ball& ball = *handle;
    Node& node = ball.GetNode();
    node.SetParent(_rotator.Get(), true);
    const glm::vec3 oldPosition = node.Position();
    node.SetLocalPosition(slot);
    ball.Init(frame, nullptr, !onShapeSwitch, oldPosition, delay);
    if (_chains.size() <= _leaderBalls.size()) _chains.emplace_back();
    ClearChain(_leaderBalls.size());
    _leaderBalls.push_back(std::move(handle));
    _flagFill = 0;  // every chain may take one more now
}

void Player::PlaceFollower(const Ball::CrowdFrame& frame, Ref<Ball>&& handle, size_t leaderSlot, bool onShapeSwitch,
                           float delay) {
    Ball& ball = *handle;
    const std::span<const Slot> chain = Slots(leaderSlot);
    // The tail from the raw slots kept beside the handles: every ball of the crowd is alive here.
    Ball& tail = chain.empty() ? *_leaderBalls[leaderSlot] : *chain.back().ball;
    Node& node = ball.GetNode();
    if (node.Parent() == _rotator.Get()) node.SetParent(&PoolManager::Instance->References.BallPool->GetNode(), true);
    const glm::vec3 oldPosition = node.Position();
    // A move, not SetPosition: a node whose pose was up to date keeps its turn and scale and
    // gets the translation SetPosition and the next read would give, without the matrix product.
    node.MoveTo(tail.GetNode().Position() + glm::vec3(0.0f, 0.0f, -frame.tuning->BallsDistance));
    ball.Init(frame, &tail, !onShapeSwitch, oldPosition, delay);
    Append(leaderSlot, std::move(handle));
}

void Player::Append(size_t i, Ref<Ball>&& handle) {
    Chain& chain = _chains[i];
    if (chain.length == chain.room) {
        // Out of room: the run grows in place at the end of the used places, or moves there.
        const size_t room = std::max<size_t>(8, 2 * chain.room);
        const bool last = chain.begin + chain.room == _storeEnd;
        const size_t begin = last ? chain.begin : _storeEnd;
        if (_storeBalls.size() < begin + room) {
            _storeBalls.resize(begin + room);
            _storeSlots.resize(begin + room);
        }
        if (!last)
            for (size_t k = 0; k < chain.length; ++k) {
                _storeBalls[begin + k] = std::move(_storeBalls[chain.begin + k]);
                _storeSlots[begin + k] = _storeSlots[chain.begin + k];
            }
        chain.begin = begin;
        chain.room = room;
        _storeEnd = begin + room;
    }
    Ball& ball = *handle;
    const size_t at = chain.begin + chain.length++;
    _storeSlots[at] = {&ball, &ball.GetNode()};
    // A place past a chain's length holds no handle (gathered, moved on with its chain, or
    // cleared), so the handle is built there over the empty one, whose release would have read
    // the place first: a re-layout deals balls out over dozens of chains, and that read waited
    // on a line of the store for nearly every ball.
    assert(!_storeBalls[at].HeldToken());
    new (&_storeBalls[at]) Ref<Ball>(std::move(handle));
    ++_followers;
}

void Player::ClearChain(size_t i) {
    Chain& chain = _chains[i];
    for (size_t k = 0; k < chain.length; ++k) _storeBalls[chain.begin + k] = nullptr;
    _followers -= chain.length;
    chain.length = 0;
}

// Leaders a column holds n balls with: its k-th of L leaders takes up to L - k followers, so L
// leaders hold L + L(L+1)/2 balls; this is at least that L.
static size_t ColumnLeaders(size_t n) { return static_cast<size_t>(std::sqrt(2.0 * static_cast<double>(n))) + 2; }

void Player::EnsureLayoutRoom(size_t n) {
    // Grown by doubling, as the vectors themselves would, only as often.
    const size_t leaders = std::max<size_t>(kFlatWidth, ColumnLeaders(n));
    if (_leaderBalls.capacity() < leaders) _leaderBalls.reserve(2 * leaders);
    if (_chains.capacity() < leaders) _chains.reserve(2 * leaders);
    if (_plannedLengths.capacity() < leaders) _plannedLengths.reserve(2 * leaders);
    if (_gathered.capacity() < n) _gathered.reserve(2 * n);
    // Each leader a re-layout places joins the rotator's children while as many former ones may
    // still be there, beside whatever else hangs from it. Room from the list's size would follow
    // its holes: right after a switch into the column it had just grown by the new leaders, and
    // the next join found it short.
    if (Node* rotator = _rotator.Get()) {
        const size_t attached = rotator->AttachedChildren();
        const size_t others = attached - std::min(attached, _leaderBalls.size());
        rotator->ReserveChildrenFor(others + 2 * leaders);
    }
    if (_storeBalls.size() < n) {
        _storeBalls.resize(2 * n);
        _storeSlots.resize(2 * n);
    }
    // A re-layout starts a glide and a fade per ball, and a gate close behind the last starts
    // its own while those still run: room for both, made as the crowd grows. Made by the switch
    // itself, it would come from the heap, and be memory first touched, in that frame.
    GetScene().GetTweens().ReserveGlides(kTweensPerBall * n);
}

void Player::AddBallFlag(Ball& ball, bool onShapeSwitch, float delay) {
    LayFlag(Ball::CrowdFrame::Now(), Ref<Ball>(ball), onShapeSwitch, delay);
    EnsureLayoutRoom(_leaderBalls.size() + _followers);
}

void Player::AddBallFlat(Ball& ball, bool onShapeSwitch, float delay) {
    LayFlat(Ball::CrowdFrame::Now(), Ref<Ball>(ball), onShapeSwitch, delay);
    EnsureLayoutRoom(_leaderBalls.size() + _followers);
}

void Player::LayFlag(const Ball::CrowdFrame& frame, Ref<Ball>&& ball, bool onShapeSwitch, float delay) {
    const int n = static_cast<int>(_leaderBalls.size());
    for (int k = static_cast<int>(std::min(_flagFill, _leaderBalls.size())); k < n; ++k) {
        _flagFill = static_cast<size_t>(k);
        if (static_cast<int>(_chains[static_cast<size_t>(k)].length) < n - k) {
            PlaceFollower(frame, std::move(ball), static_cast<size_t>(k), onShapeSwitch, delay);
            return;
        }
    }
    PlaceLeader(frame, std::move(ball), glm::vec3(0.0f, static_cast<float>(n) * frame.tuning->BallsDistance, 0.0f),
                onShapeSwitch, delay);
}

void Player::LayFlat(const Ball::CrowdFrame& frame, Ref<Ball>&& ball, bool onShapeSwitch, float delay) {
    const int n = static_cast<int>(_leaderBalls.size());
    if (n < kFlatWidth) {
        const int m = static_cast<int>(std::floor(static_cast<float>(n + 1) * 0.5f));
        const float sign = (n % 2 == 1) ? 1.0f : -1.0f;
        PlaceLeader(frame, std::move(ball), glm::vec3(static_cast<float>(m) * sign * frame.tuning->BallsDistance, 0.0f, 0.0f),
                    onShapeSwitch, delay);
    } else {
        PlaceFollower(frame, std::move(ball), static_cast<size_t>(_ballsCount % kFlatWidth), onShapeSwitch, delay);
    }
    _ballsCount = _ballsCount + 1;
}

void Player::ReplaceBalls(bool withDelay) {
    _replaceTime = 0.0f;

    // A thrown ball is a free body on its way to the holes, perhaps already paying out: it is
    // set aside, never re-parented, re-laid or returned to the pool.
    std::vector<Ref<Ball>>& list = _gathered;
    list.clear();
    auto gather = [this, &list](Ref<Ball>&& ball) {
        (ball->IsFinal() ? _thrownBalls : list).push_back(std::move(ball));
    };
    Node* poolNode = &PoolManager::Instance->References.BallPool->GetNode();
    while (!_leaderBalls.empty()) {
        Ref<Ball> leader = std::move(_leaderBalls.back());
        _leaderBalls.pop_back();
        Chain& chain = _chains[_leaderBalls.size()];
        Ref<Ball>* balls = _storeBalls.data() + chain.begin;
        const size_t length = chain.length;
        for (size_t j = 0; j < length; ++j) {
            if (j + kGatherAhead < length) {
                balls[j + kGatherAhead].PrefetchToken();
                balls[j + kGatherAhead].Address()->PrefetchLaid();
            }
            gather(std::move(balls[j]));
        }
        _followers -= length;
        chain.length = 0;  // its handles have all moved out
        // A leader that leads again stays under the rotator: a round trip through the pool's node
        // made the physics rebuild its body twice per switch. One that follows now moves to the
        // pool's node where it is placed (PlaceFollower), a dead one here.
        if (!leader->IsFinal() && leader->Killed()) leader->GetNode().SetParent(poolNode, true);
        gather(std::move(leader));
    }

    _ballsCount = 0;

    float lowest = std::numeric_limits<float>::infinity();
    bool anyKilled = false;
    // A dead ball's return walks a chain of objects (the ball, its node, their lists, its
    // components, the body's slot, Bullet's object), each found through the one before: every
    // stage is started a few balls ahead, once the one before it has had time to arrive.
    constexpr size_t kHandleAhead = 16, kNodeAhead = 12, kListsAhead = 8, kPartsAhead = 5, kBodyAhead = 2;
    for (size_t i = list.size(); i-- > 0;) {
        // The first stages, each reading what the one before brought in: the ball's first line
        // (its node and state) and token, then its node's height for a survivor, or what its
        // switching off reads for a dead one.
        if (i >= kHandleAhead) {
            const Ref<Ball>& ahead = list[i - kHandleAhead];
            const char* ball = reinterpret_cast<const char*>(ahead.Address());
            __builtin_prefetch(ball);
            __builtin_prefetch(ball + 63);
            ahead.PrefetchToken();
        }
        if (i >= kNodeAhead) {
            const Ball& ball = *list[i - kNodeAhead].Address();
            const Node& ahead = ball.GetNode();
            if (ball.Killed())
                ahead.PrefetchActivation();
            else
                ahead.PrefetchMove();
        }
        if (i >= kListsAhead)
            if (const Ball* ahead = list[i - kListsAhead].Address(); ahead->Killed()) ahead->PrefetchReturn(0);
        if (i >= kPartsAhead)
            if (const Ball* ahead = list[i - kPartsAhead].Address(); ahead->Killed()) ahead->PrefetchReturn(1);
        if (i >= kBodyAhead)
            if (const Ball* ahead = list[i - kBodyAhead].Address(); ahead->Killed()) ahead->PrefetchReturn(2, kBodyAhead);
        Ball& ball = *list[i];
        if (ball.Killed()) {
            // Off first: made whole under an inactive node, its visual and collider are not
            // switched on only to be switched off again (a mass loss returns hundreds here).
            ball.GetNode().SetActive(false);
            ball.Reset();
            list[i] = nullptr;  // dropped below, in one pass: a mass loss erased them one by one
            anyKilled = true;
        } else {
            lowest = std::min(lowest, ball.GetNode().Position().y);
        }
    }
    if (anyKilled) std::erase_if(list, [](const Ref<Ball>& ball) { return ball == nullptr; });

    if (list.empty()) {
        // With balls still thrown, they decide the end of the run (Translate's end test).
        if (_thrownBalls.empty()) GameManager::Instance->GameOver();
        return;
    }

    // The crowd drops to its lowest survivor; the colour point keeps its world height so the
    // gradient does not jump.
    Node& self = GetNode();
    const glm::vec3 p = self.Position();
    const float d = lowest - p.y;
    if (d != 0.0f)  // former leaders still under the rotator would drop with it: they keep where they are seen
        for (const Ref<Ball>& ball : list)
            if (ball->GetNode().Parent() == _rotator.Get()) ball->GetNode().SetParent(poolNode, true);
    Node& colorPoint = *references.ColorPoint;
    colorPoint.SetLocalPosition(colorPoint.LocalPosition() - glm::vec3(0.0f, d, 0.0f));
    self.SetPosition(glm::vec3(p.x, lowest, p.z));

    const size_t n = list.size();
    ReserveChains(n);
    const float step = withDelay ? Tuning().BallShapeSwitchDuration / static_cast<float>(n) : 0.0f;
    // Each ball's way through AddBall waits on memory at several hops (ball, node, renderer,
    // visual, tokens): the next balls' are started a few turns ahead, one hop per stage.
    constexpr size_t kBallAhead = 16, kInitAhead = 12, kVisualAhead = 8, kTokenAhead = 4;
    const Ball::CrowdFrame frame = Ball::CrowdFrame::Now();
    for (size_t j = 0; j < n; ++j) {
        if (j + kBallAhead < n) {
            list[j + kBallAhead].PrefetchToken();
            list[j + kBallAhead].Address()->PrefetchLaid();
        }
        if (j + kInitAhead < n) list[j + kInitAhead].Address()->PrefetchInit();
        if (j + kVisualAhead < n) list[j + kVisualAhead].Address()->PrefetchVisual();
        if (j + kTokenAhead < n) list[j + kTokenAhead].Address()->PrefetchVisualToken();
        // Its handle moves into the chain: a copy here and a release at the clear below were two
        // atomic writes per ball, to tokens long out of cache by then.
        Lay(frame, std::move(list[j]), true, step * static_cast<float>(j));
    }
    list.clear();
}

// The chains' lengths once n balls are laid out in the current shape, by the rules AddBallFlat and
// AddBallFlag follow, counted without touching a ball; each chain's storage is made that large at
// once. Grown ball by ball, the first flag of a large crowd took a dozen allocations per chain.
void Player::ReserveChains(size_t n) {
    std::vector<size_t>& length = _plannedLengths;
    length.clear();
    if (_shape == SHAPES::FLAT) {
        const size_t leaders = std::min<size_t>(n, kFlatWidth);
        length.assign(leaders, 0);
        for (size_t b = leaders; b < n; ++b) ++length[b % kFlatWidth];
    } else {
        size_t fill = 0;
        for (size_t b = 0; b < n; ++b) {
            const size_t leaders = length.size();
            size_t k = std::min(fill, leaders);
            while (k < leaders && length[k] >= leaders - k) ++k;
            if (k < leaders) {
                fill = k;
                ++length[k];
            } else {
                length.push_back(0);
                fill = 0;
            }
        }
    }
    // Every chain is empty here (gathered): the runs are dealt out again from the first place.
    if (_chains.size() < length.size()) _chains.resize(length.size());
    size_t begin = 0;
    for (size_t i = 0; i < _chains.size(); ++i) {
        const size_t room = i < length.size() ? length[i] : 0;
        _chains[i] = Chain{begin, 0, room};
        begin += room;
    }
    _storeEnd = begin;
    if (_storeBalls.size() < begin) {
        _storeBalls.resize(begin);
        _storeSlots.resize(begin);
    }
}

void Player::SetShape(SHAPES shape) {
    if (shape == _shape) return;
    VibrationUtils::Vibrate(VibrationType::Light);
    _shape = shape;
    ++RunStats::Current().formationSwitches;
    if (auto& source = GameManager::Instance->References.AudioSourceSwitch) source->Play();
    ReplaceBalls(true);
}

// A ball past the finish line has finished whatever happened before; pastLine records that one
// did.
bool Player::StillRunning(const Ball& ball, const glm::vec3& position, bool& pastLine) {
    const ::Constants& k = Tuning();
    const bool past = position.z >= k.MapZSize + k.FinalBallOffset;
    pastLine = pastLine || past;
    return !ball.Killed() && ball.FinalHoleValue() == 0 && !past;
}

void Player::Translate(float xMove) {
    const ::Constants& k = Tuning();
    const float dt = engine::Time::DeltaTime();
    Node& self = GetNode();
    const glm::vec3 p = self.Position();

    const float z = p.z + k.BaseSpeed * dt;
    // The drag in pixels of the reference screen.
    const float drag = xMove * (kReferenceScreenWidth / static_cast<float>(engine::Screen::Width()));
    // The crowd follows the finger's path: a drag across a share of the screen moves it as far
    // whatever the frames it is spread over. A frame without time (a paused clock) moves nothing.
    float x = p.x;
    if (dt > 0.0f) x = std::clamp(p.x + k.ControlMoveCoeff * drag * kReferenceFrameRate, -k.MapXSize, k.MapXSize);
    self.SetPosition(glm::vec3(x, p.y, z));

    // The turn leans with the finger's speed: the drag of a reference frame at that speed.
    const float current = _rotator->LocalEulerAngles().y;
    float target = current;
    if (dt > 0.0f) {
        const float dragPerReferenceFrame = drag / (dt * kReferenceFrameRate);
        target = k.ControlRotateCoeff * dragPerReferenceFrame / kReferenceFrameRate;
        target = std::clamp(target, -k.ControlAngleMax, k.ControlAngleMax);
    }
    const float maxStep = k.BaseRotationSpeed * dt;
    const float delta = DeltaAngle(current, target);
    const float yaw = std::fabs(delta) <= maxStep ? target : current + std::copysign(maxStep, delta);
    _rotator->SetLocalEulerAngles(glm::vec3(0.0f, yaw, 0.0f));

    // The run is over once every ball has finished, in ENDROUND or in any phase once a ball has
    // crossed the finish line: a crowd that missed the final ramp rolls past it and ends there.
    bool finished = true;
    bool pastLine = false;
    const Ball::FollowStep step = Ball::FollowStepNow();
    // A leader that has not been thrown does nothing in OnUpdate. Then the chains need no order
    // among themselves until a ball does more than follow (a thrown one), and are moved a group
    // at a time, a ball of each in turn: each ball waits on the one before it, so one chain
    // alone would leave the processor waiting.
    bool leadersIdle = true;
    for (const Ref<Ball>& leader : _leaderBalls) leadersIdle = leadersIdle && !leader->IsFinal() && !leader->Owner();
    const size_t leaders = _leaderBalls.size();
    constexpr size_t kGroup = 16;
    for (size_t first = 0; first < leaders; first += leadersIdle ? kGroup : 1) {
        const size_t count = leadersIdle ? std::min(kGroup, leaders - first) : 1;
        // Each ball's new position is its follower's owner position: passed down the chain, not
        // read back from the node.
        glm::vec3 ownerPos[kGroup];
        const Ball* owner[kGroup];
        size_t stop[kGroup];  // where the chain's turns end: its length, or its first ball that does more
        size_t longest = 0;
        for (size_t c = 0; c < count; ++c) {
            Ball& leader = *_leaderBalls[first + c];
            if (!leadersIdle) leader.OnUpdate(0.0f);
            ownerPos[c] = leader.GetNode().Position();
            if (StillRunning(leader, ownerPos[c], pastLine)) finished = false;
            owner[c] = &leader;
            stop[c] = leadersIdle ? _chains[first + c].length : 0;
            longest = std::max(longest, stop[c]);
        }
        // Each chain's slots are an array of their own that the rest of the frame has pushed out
        // of the cache: loading a slot only when its ball is wanted made every prefetch below wait
        // for it (the loop's worst stall in profiles). Its first lines are started now, the next
        // group's too, and the rest a few lines ahead of the rows.
        constexpr size_t kSlotsPerLine = 64 / sizeof(Slot), kSlotsAhead = 4 * kSlotsPerLine;
        for (size_t c = 0; c < count; ++c)
            for (size_t k = 0; k < std::min(stop[c], kSlotsAhead); k += kSlotsPerLine)
                __builtin_prefetch(&Slots(first + c)[k]);
        if (leadersIdle)
            for (size_t c = first + kGroup; c < std::min(leaders, first + 2 * kGroup); ++c)
                if (_chains[c].length) __builtin_prefetch(Slots(c).data());
        // A chain's balls lie far apart on the heap (a formation deals them out across chains),
        // so each would stall on memory: start loading the ball and what a move of its node
        // touches, then the children the move will mark (the visual, when it has been read
        // since the last move), ahead of use.
        constexpr size_t kAhead = 3;
        for (size_t j = 0; j < longest; ++j) {
            // The balls of a row share their phase, so their sway too.
            const float sway = Ball::Sway(static_cast<float>(j), step);
            // Each ball's place hangs on the one before it through a square root, a division and
            // two matrix products; a whole ball's work at a time, the processor's window held
            // about two chains' of them. So a row is done in two passes: every chain's target
            // (its longest waits, side by side), then the moves. The targets read only the balls
            // and their own nodes, which no other chain's move touches.
            glm::vec3 target[kGroup];
            for (size_t c = 0; c < count; ++c) {
                if (j >= stop[c]) continue;
                const std::span<const Slot> chain = Slots(first + c);
                if (j % kSlotsPerLine == 0 && j + kSlotsAhead < stop[c]) __builtin_prefetch(&chain[j + kSlotsAhead]);
                if (j + kAhead < stop[c]) {
                    const Slot& ahead = chain[j + kAhead];
                    __builtin_prefetch(ahead.ball);
                    __builtin_prefetch(reinterpret_cast<const char*>(ahead.ball) + 64);
                    ahead.node->PrefetchMove();
                }
                if (j + 1 < stop[c]) chain[j + 1].node->PrefetchMoveChildren();
                if (!chain[j].ball->OnlyFollows(*owner[c])) {
                    stop[c] = j;
                    continue;
                }
                target[c] = Ball::FollowPosition(ownerPos[c], chain[j].node->Position(), sway, step);
            }
            for (size_t c = 0; c < count; ++c)
                if (j < stop[c]) target[c] = Slots(first + c)[j].node->LocalFor(target[c]);
            for (size_t c = 0; c < count; ++c) {
                if (j >= stop[c]) continue;
                const Slot& slot = Slots(first + c)[j];
                ownerPos[c] = slot.node->MoveToLocal(target[c]);
                if (StillRunning(*slot.ball, ownerPos[c], pastLine)) finished = false;
                owner[c] = slot.ball;
            }
        }
        // The rest of each chain from its first ball that does more than follow, one ball after
        // the other and the chains in order, as each ball's update has always come.
        // After the throw every chain takes this path whole, thousands of balls (most of them dead
        // and still followed), one waiting on memory after the other unless each is loaded ahead:
        // further ahead than the rows, as one chain alone has nothing to overlap with.
        constexpr size_t kRestAhead = 8;
        for (size_t c = 0; c < count; ++c) {
            const std::span<const Slot> chain = Slots(first + c);
            for (size_t j = stop[c]; j < chain.size(); ++j) {
                if (j + kRestAhead < chain.size()) {
                    const Slot& ahead = chain[j + kRestAhead];
                    __builtin_prefetch(ahead.ball);
                    __builtin_prefetch(reinterpret_cast<const char*>(ahead.ball) + 64);
                    ahead.node->PrefetchMove();
                }
                Ball& follower = *chain[j].ball;
                Node& node = *chain[j].node;
                if (follower.OnlyFollows(*owner[c])) {
                    ownerPos[c] = node.MoveTo(
                        Ball::FollowPosition(ownerPos[c], node.Position(), Ball::Sway(static_cast<float>(j), step), step));
                } else {
                    follower.OnUpdate(static_cast<float>(j));
                    ownerPos[c] = node.Position();
                }
                if (StillRunning(follower, ownerPos[c], pastLine)) finished = false;
                owner[c] = &follower;
            }
        }
    }

    for (const Ref<Ball>& thrownRef : _thrownBalls) {
        Ball& thrown = *thrownRef;
        thrown.OnUpdate(0.0f);
        if (StillRunning(thrown, thrown.GetNode().Position(), pastLine)) finished = false;
    }

    if (finished && (pastLine || GameManager::Instance->State() == STATES::ENDROUND)) {
        GameManager::Instance->GameOver();
    } else if (_replaceTime > 0.0f && engine::Time::GameTime() > _replaceTime) {
        ReplaceBalls(false);
    }
}

int Player::SettlePoints() {
    long long due = 0;
    auto settle = [&due](const Ref<Ball>& ball) {
        if (ball) due += ball->SettlePoints();
    };
    for (size_t i = 0; i < _leaderBalls.size(); ++i) {
        settle(_leaderBalls[i]);
        for (const Ref<Ball>& follower : Balls(i)) settle(follower);
    }
    for (const Ref<Ball>& thrown : _thrownBalls) settle(thrown);
    return static_cast<int>(std::min<long long>(due, std::numeric_limits<int>::max()));
}

// Each call is one ball lost.
void Player::OnObstacle() {
    --_count;
    _replaceTime = engine::Time::GameTime() + Tuning().ObstacleReplaceDelay;
}

void Player::OnTriggerEnter(engine::Collider& other) {
    Node& node = other.GetNode();
    if (node.CompareTag("Gates")) {
        // Each collider of the crowd's node meets the row, maybe frames apart; the row is chosen
        // at the first contact only, so the crowd cannot switch twice in one row.
        Gates* gates = node.GetComponent<Gates>();
        if (!gates || gates == _lastGates.Get()) return;
        _lastGates = gates;
        SetShape(gates->GetCloserGateShape(GetNode().Position()));
    } else if (node.CompareTag("Bump")) {
        if (_onJump) return;
        _onJump = true;
        ++RunStats::Current().jumps;
        _rigid->SetVelocity(_rigid->Velocity() + glm::vec3(0.0f, Tuning().BallBumpForce, 0.0f));
        Invoke("EndJump", kJumpBlock);
    }
}

void Player::EndJump() { _onJump = false; }
