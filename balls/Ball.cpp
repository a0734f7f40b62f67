// Ball roles and contacts. A killed ball stays in the crowd's lists, invisible and without a
// collider, until the next re-layout resets it and returns it to the pool; Die and the hole
// payout are guarded by _killed so a repeated contact or condition acts once.
#include "balls/Ball.h"

#include <cmath>
#include <string>
#include <string_view>

#include "balls/PoolManager.h"
#include "course/Hole.h"
#include "crowd/Player.h"
#include "engine/BlockPool.h"
#include "engine/Physics.h"
#include "engine/Random.h"
#include "engine/Registry.h"
#include "engine/Render.h"
#include "engine/Scene.h"
#include "engine/SceneFile.h"
#include "engine/Time.h"
#include "engine/Tween.h"
#include "run/GameManager.h"
#include "run/CameraShake.h"
#include "run/CrowdHud.h"
#include "run/RunStats.h"
#include "ui/TweenUtils.h"
#include "ui/VibrationUtils.h"

using engine::Node;

namespace {
const bool kRegistered = [] {
    engine::ComponentType<Ball>("Ball")
        .Method("Init", static_cast<void (Ball::*)()>(&Ball::Init))
        .Method("Die", &Ball::Die)
        .Method("Reset", &Ball::Reset)
        .Method("FinalJump", &Ball::FinalJump)
        .Method("Hole", &Ball::Hole);
    return true;
}();

const ::Constants& Tuning() { return *GameManager::Constants; }

// A re-layout asks for a layer by name once per ball, thousands at once: each call site keeps the
// index it got and only checks it against the name (the layer table is rebuilt with each scene).
// The names as strings, so the check is a length and a short compare rather than a strlen too.
const std::string kCrowdBallLayer = "CrowdBall";
const std::string kBallLayer = "Ball";
const std::string kBallFinalLayer = "BallFinal";
int LayerOf(const std::string& name, int& cached) {
    if (cached >= 0 && engine::Layers::LayerToName(cached) == name) return cached;
    const int layer = engine::Layers::NameToLayer(name);
    cached = layer < 0 ? engine::Layers::Add(name) : layer;
    return cached;
}

// The point `world` in the frame of `node`, from its parent's cached inverse and the node's own
// position, rotation and scale: the node has just been moved, and a general 4x4 inverse of its
// fresh matrix for each ball of a re-layout showed in profiles. Used for a visual's glide start.
glm::vec3 LocalPointOf(const Node& node, const glm::vec3& world) {
    const glm::vec3 inParent = node.Parent() ? node.Parent()->InverseTransformPoint(world) : world;
    const glm::vec3 v = inParent - node.LocalPosition();
    const glm::quat& turn = node.LocalRotation();
    // A crowd ball is neither turned nor scaled. Then the inverse turn adds only zeros to each
    // component and the division is by one, which leave a finite component other than zero as
    // it is: only a zero (whose sign the turn may flip) or a value that is not finite takes the
    // whole way. The divisions of the whole way waited on the divider for every ball of a
    // re-layout.
    const auto kept = [](float c) { return c != 0.0f && std::isfinite(c); };
    if (turn.w == 1.0f && turn.x == 0.0f && turn.y == 0.0f && turn.z == 0.0f && node.LocalScale() == glm::vec3(1.0f) &&
        kept(v.x) && kept(v.y) && kept(v.z))
        return v;
    return (glm::inverse(turn) * v) / node.LocalScale();
}

int crowdBallLayer = -1;
int ballLayer = -1;
int ballFinalLayer = -1;
}  // namespace

namespace {
// Over-aligned requests go straight to the heap, header and all: blocks of balls are never kept.
constinit engine::BlockPool s_ballBlocks(0);
}  // namespace

void* Ball::operator new(std::size_t size, std::align_val_t alignment) {
    return s_ballBlocks.Allocate(size, static_cast<std::size_t>(alignment));
}

void Ball::operator delete(void* ball, std::align_val_t) noexcept { s_ballBlocks.Free(ball); }

// By the components' kind tags, as GetComponent would find them: a pool's fill wakes hundreds of
// balls in one frame, and a dynamic_cast of each component for each look-up showed there.
void Ball::Awake() {
    engine::RigidBody* rigid = nullptr;
    engine::Collider* collider = nullptr;
    for (engine::Component* c : GetNode().Components()) {
        if (c->IsDestroyed()) continue;
        if (!rigid) rigid = engine::AsRigidBody(c);
        if (!collider) collider = engine::AsCollider(c);
    }
    _rigid = rigid;
    _collider = collider;
}

void Ball::FindRendererNow() {
    _renderer = GetComponentInChildren<engine::Renderer>(true);
    _visual = _renderer ? &_renderer->GetNode() : nullptr;
}

// Found by type once: a mass loss switched off a thousand colliders each found by a dynamic_cast
// per component of its node.
engine::Collider* Ball::FindCollider() {
    if (!_collider) _collider = GetComponent<engine::Collider>();
    return _collider.Get();
}

Node* Ball::Visual() const {
    // Found with the renderer, and a component never changes node: while the renderer lives its
    // node is the one kept, and only the renderer's life is read. A dead ball's return reads
    // nothing else of the renderer, and thousands of them in one frame each waited on its line.
    if (_renderer.Get()) return const_cast<Node*>(_visual.Address());
    engine::Renderer* r = GetComponentInChildren<engine::Renderer>(true);
    return r ? &r->GetNode() : nullptr;
}

void Ball::Init(const CrowdFrame& frame, Ball* owner, bool animated, glm::vec3 oldPosition, float delay) {
    const ::Constants& k = *frame.tuning;
    Node& node = GetNode();
    _owner.Set(owner);
    // Against a literal, so the compare is one of a known length, not a library call per ball.
    constexpr std::string_view kUntagged = "Untagged";
    if (node.Tag() != kUntagged) node.SetTag(std::string(kUntagged));
    // Crowd balls never act on one another; a layer of their own lets the physics skip the
    // thousands of pairs a packed crowd makes (the scene keeps it apart from itself).
    node.SetLayer(frame.layer);
    // Only a scale that differs is written: the world pose a re-layout's move has just brought up
    // to date (Node::MoveTo) would otherwise be thrown away and computed again, the same bits.
    if (node.LocalScale() != glm::vec3(1.0f)) node.SetLocalScale(glm::vec3(1.0f));
    _isCollectable = false;
    FindRenderer();
    engine::Tweens& tweens = GetScene().GetTweens();
    SetColor(frame, tweens, delay);
    // Found with the renderer, which is alive: so is its node.
    Node& visual = *_visual;
    if (animated) {
        visual.SetLocalPosition(glm::vec3(0.0f, 0.0f, -k.BallAnimAmplitude));
        tweens.GlideZ(_visual, 0.0f, k.BallAnimDuration);
    } else {
        visual.SetLocalPosition(LocalPointOf(node, oldPosition));
        tweens.Glide(_visual, glm::vec3(0.0f), k.BallAnimDuration, delay);
    }
}

void Ball::Init() {
    GetNode().SetTag("Collectable");
    GetNode().SetLayer(LayerOf(kBallLayer, ballLayer));
    GetNode().SetLocalScale(glm::vec3(Tuning().BallCollectableScale));
    _isCollectable = true;
    ++RunStats::Current().courseBalls;
    SetColor(0.0f);
}

namespace {
Ball::CrowdFrame ColorFrame() {
    Ball::CrowdFrame f;
    f.tuning = &Tuning();
    f.player = GameManager::Instance->Player();
    Node& colorPoint = *f.player->references.ColorPoint;
    f.palette = &*f.tuning->BallColors;
    const int n = static_cast<int>(f.palette->size());
    f.colorShift = (GameManager::Instance->ColorIndexOffset() % n + n) % n;
    f.flat = f.player->Shape() == SHAPES::FLAT;
    f.colorPoint = colorPoint.Position();
    f.colorPointDepth = colorPoint.LocalPosition().z;
    f.rotatorInverse = f.flat ? f.player->Rotator()->WorldToLocal() : glm::mat4(1.0f);
    f.layer = -1;
    f.colorProperty = TweenUtils::BaseColorProperty();
    return f;
}
}  // namespace

Ball::CrowdFrame Ball::CrowdFrame::Now() {
    CrowdFrame f = ColorFrame();
    f.layer = LayerOf(kCrowdBallLayer, crowdBallLayer);
    return f;
}

void Ball::SetColor(float delay) {
    FindRenderer();
    SetColor(ColorFrame(), GetScene().GetTweens(), delay);
}

void Ball::SetColor(const CrowdFrame& frame, engine::Tweens& tweens, float delay) {
    const ::Constants& k = *frame.tuning;
    const glm::vec3 position = GetNode().Position();
    float d = glm::distance(position, frame.colorPoint);
    if (frame.flat) {
        // Along the crowd's length only, so a row across the carpet shares one colour.
        const float depth = glm::vec3(frame.rotatorInverse * glm::vec4(position, 1.0f)).z;
        d = std::fabs(frame.colorPointDepth - depth);
    }
    float t = d / (_isCollectable ? k.BallColorCollectableDistance : k.BallColorDistance);
    if (!std::isfinite(t)) t = 0.0f;
    const std::vector<glm::vec4>& palette = *frame.palette;
    const int n = static_cast<int>(palette.size());
    const float lo = std::floor(t);
    // The step count is reduced modulo the palette before it becomes an int: far from the
    // colour point (or with a tiny step) the count is beyond any int, and the index must still
    // land in the palette.
    // Within the range of long long the remainder is the same as fmod's (lo is whole), without
    // the library call that a re-layout made for every ball; within an int's, the same again
    // from the cheaper division, and none at all for a step already in the palette.
    const double lod = static_cast<double>(lo);
    int step;
    if (lod >= 0.0 && lod < static_cast<double>(n))
        step = static_cast<int>(lod);
    else if (std::fabs(lod) < 2.0e9)
        step = static_cast<int>(lod) % n;
    else if (std::fabs(lod) < 9.0e18)
        step = static_cast<int>(static_cast<long long>(lod) % n);
    else
        step = static_cast<int>(std::fmod(lod, static_cast<double>(n)));
    // step lies in (-n, n) and the shift in [0, n): one wrap either way brings the index into the
    // palette, what taking the remainder of step plus the game's offset twice gave.
    auto wrap = [n](int i) { return i < 0 ? i + n : (i >= n ? i - n : i); };
    const int i0 = wrap(step + frame.colorShift);
    const int i1 = wrap(step + (t > lo ? 1 : 0) + frame.colorShift);
    const glm::vec4 c = glm::mix(palette[static_cast<size_t>(i0)], palette[static_cast<size_t>(i1)], t - lo);
    // The fade TweenUtils::SetRendererColor starts, without finding the tweens again per ball.
    tweens.Fade(_renderer, frame.colorProperty, _color, c, k.BallAnimDuration, delay);
    _color = c;
}

void Ball::OnUpdate(float sinMove) {
    const ::Constants& k = Tuning();
    if (_final) {
        if (_finalOnGround && _rigid) {
            const glm::vec3 v = _rigid->Velocity();
            _rigid->SetVelocity(glm::vec3(0.0f, v.y, k.FinalBallSpeed));
        }
        glm::vec3 p = GetNode().Position();
        const float clamped = std::clamp(p.x, -k.MapXSize, k.MapXSize);
        if (clamped != p.x) {
            p.x = clamped;
            GetNode().SetPosition(p);
        }
        if (p.y < 0.0f && _finalHoleValue >= 1 && !_killed) {
            _killed = true;
            Hole();
        }
    }
    if (Ball* owner = _owner.Get(); owner && !owner->IsDestroyed()) {
        const FollowStep step = FollowStepNow();
        GetNode().MoveTo(FollowPosition(owner->GetNode().Position(), GetNode().Position(), Sway(sinMove, step), step));
    }
}

Ball::FollowStep Ball::FollowStepNow() {
    const ::Constants& k = Tuning();
    return {engine::Time::GameTime() * k.BallsFlagMoveSinTime, k.BallsFlagMoveSinCoeff, k.BallsDistance};
}

void Ball::OnTriggerEnter(engine::Collider& other) {
    if (_isCollectable) return;
    const Node& node = other.GetNode();
    if (node.CompareTag("Obstacle")) {
        Die();
    } else if (node.CompareTag("Collectable")) {
        if (Ball* ball = node.GetComponent<Ball>()) GameManager::Instance->Player()->AddBall(*ball, false, 0.0f);
    } else if (node.CompareTag("FinalJump")) {
        FinalJump();
    } else if (node.CompareTag("HoleCore")) {
        GetNode().SetLayer(LayerOf(kBallFinalLayer, ballFinalLayer));
        _finalOnGround = false;
        ::Hole* hole = node.GetComponentInParent<::Hole>();
        _finalHoleValue = hole ? hole->Value : 0;
        _finalHole = hole;
    }
}

void Ball::OnTriggerExit(engine::Collider& other) {
    if (!other.GetNode().CompareTag("HoleCore")) return;
    GetNode().SetLayer(LayerOf(kBallLayer, ballLayer));
    _finalHoleValue = 0;
    _finalHole = nullptr;
}

void Ball::OnCollisionEnter(engine::Collision& collision) {
    if (collision.collider && collision.collider->GetNode().CompareTag("Ground")) _finalOnGround = true;
}

void Ball::Die() {
    if (_killed) return;
    _killed = true;
    ++RunStats::Current().ballsLost;
    const glm::vec3 position = GetNode().Position();
    PoolManager::Instance->LaunchDestroyFX(position, _color);
    if (Node* visual = Visual()) visual->SetActive(false);
    if (auto* collider = FindCollider()) collider->SetEnabled(false);
    GameManager::Instance->Player()->OnObstacle();
    GameManager::Instance->OnBallDestroy();
    VibrationUtils::Vibrate(VibrationType::Medium);
    CameraShake::Kick();
    CrowdHud::BallLost(position);
}

void Ball::PrefetchReturn(int stage, size_t returnsAhead) const {
    const Node& node = GetNode();
    const engine::RigidBody* rigid = _rigid.Address();
    if (stage == 0) {
        __builtin_prefetch(node.Components().data());
        node.PrefetchActivationList();
        // The body's removal reads and writes it from its flags to its spare (every line of it);
        // of the renderer only its life is read (Visual), of the collider only its flags: loading
        // all of each took line fills a thousand returns in flight had better use for.
        if (rigid) {
            const char* first = reinterpret_cast<const char*>(rigid);
            for (size_t offset = 0; offset < sizeof(engine::RigidBody); offset += 64) __builtin_prefetch(first + offset);
            __builtin_prefetch(first + sizeof(engine::RigidBody) - 1);
        }
        _renderer.PrefetchToken();
        _collider.PrefetchToken();
        if (const engine::Collider* c = _collider.Address()) c->PrefetchState();
    } else if (stage == 1) {
        for (const engine::Component* c : node.Components()) c->PrefetchState();
        node.PrefetchActivationChildren();
        if (rigid) rigid->PrefetchRemoval(0);
    } else if (rigid) {
        rigid->PrefetchRemoval(1, returnsAhead);
    }
}

void Ball::Reset() {
    if (Node* visual = Visual()) visual->SetActive(true);
    if (auto* collider = FindCollider()) collider->SetEnabled(true);
    _killed = false;
}

void Ball::FinalJump() {
    GameManager::Instance->OnBallCollect();
    GameManager::Instance->EndRound();
    _owner = nullptr;
    GetNode().SetLayer(LayerOf(kBallLayer, ballLayer));  // thrown balls meet each other and the ground again
    GetNode().SetParent(nullptr, true);
    if (_rigid) {
        _rigid->SetUseGravity(true);
        _rigid->SetIsKinematic(false);
        _rigid->SetMass(1.0f);
    }
    if (auto* collider = GetComponent<engine::Collider>()) collider->SetIsTrigger(false);
    if (auto* sphere = GetComponent<engine::SphereCollider>()) sphere->SetRadius(0.5f);
    if (_rigid) _rigid->SetConstraints(engine::FREEZE_NONE);
    const float x0 = GetNode().Position().x;
    // Never away from the centre line: the final area is narrower than a thrown crowd.
    const float a = x0 > 0.0f ? engine::Random::Range(0.0f, -0.25f) : engine::Random::Range(0.0f, 0.25f);
    if (_rigid) _rigid->AddForce(glm::vec3(a, 1.0f, 1.0f) * Tuning().BallFinalBumpForce, engine::ForceMode::IMPULSE);
    _final = true;
}

void Ball::Hole() {
    if (_finalHoleValue <= 0) return;
    ++RunStats::Current().ballsScored;
    _pointsDue = _finalHoleValue;
    const float step = Tuning().HoleAnimDuration / static_cast<float>(_finalHoleValue);
    const glm::vec3 position = GetNode().Position();
    for (int i = 0; i < _finalHoleValue; ++i) StartCoroutine(HoleAnim(step * static_cast<float>(i), position));
    if (_finalHole) _finalHole->OnBallLanded();
}

engine::Routine Ball::HoleAnim(float delay, glm::vec3 position) {
    co_await engine::WaitForSeconds{delay};
    PoolManager::Instance->LaunchStarFX(position);
    if (_pointsDue > 0) {
        --_pointsDue;
        GameManager::Instance->SetScore();
    }
    GameManager::Instance->OnBallCollect();
    VibrationUtils::Vibrate(VibrationType::Light);
}

int Ball::SettlePoints() {
    if (_final && !_killed && _finalHoleValue >= 1) {
        // Resting in a core: it scores here and now, as if it had dropped.
        _killed = true;
        Hole();
    }
    const int due = _pointsDue;
    _pointsDue = 0;
    return due;
}
