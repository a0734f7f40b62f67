// Ball roles and contacts. A killed ball stays in the crowd's lists, invisible and without a
// collider, until the next re-layout resets it and returns it to the pool; Die and the hole
// payout are guarded by _killed so a repeated contact or condition acts once.
#include "balls/Ball.h"

#include <cmath>
#include <string>

#include "balls/PoolManager.h"
#include "course/Hole.h"
#include "crowd/Player.h"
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
    return (glm::inverse(node.LocalRotation()) * (inParent - node.LocalPosition())) / node.LocalScale();
}

int crowdBallLayer = -1;
int ballLayer = -1;
int ballFinalLayer = -1;
}  // namespace

void Ball::Awake() {
    _rigid = GetComponent<engine::RigidBody>();
    _collider = GetComponent<engine::Collider>();
}

engine::Renderer* Ball::FindRenderer() {
    if (!_renderer) _renderer = GetComponentInChildren<engine::Renderer>(true);
    return _renderer.Get();
}

// Found by type once: a mass loss switched off a thousand colliders each found by a dynamic_cast
// per component of its node.
engine::Collider* Ball::FindCollider() {
    if (!_collider) _collider = GetComponent<engine::Collider>();
    return _collider.Get();
}

Node* Ball::Visual() const {
    engine::Renderer* r = _renderer.Get();
    if (!r) r = GetComponentInChildren<engine::Renderer>(true);
    return r ? &r->GetNode() : nullptr;
}

void Ball::PrefetchInit() const {
    const Node& node = GetNode();
    __builtin_prefetch(&node, 1);
    __builtin_prefetch(reinterpret_cast<const char*>(&node) + 64, 1);
    node.PrefetchPose();
    _renderer.Prefetch();
    _owner.PrefetchToken();
}

void Ball::PrefetchVisual() const {
    const engine::Renderer* r = _renderer.Address();
    if (!r) return;
    const Node& visual = r->GetNode();
    __builtin_prefetch(&visual, 1);
    visual.PrefetchPose();
}

void Ball::PrefetchVisualToken() const {
    if (const engine::Renderer* r = _renderer.Address()) __builtin_prefetch(r->GetNode().LifeToken().get(), 1);
}

void Ball::Init(Ball* owner, bool animated, glm::vec3 oldPosition, float delay) {
    const ::Constants& k = Tuning();
    _owner.Set(owner);
    static const std::string kUntagged = "Untagged";
    if (!GetNode().CompareTag(kUntagged)) GetNode().SetTag(kUntagged);
    // Crowd balls never act on one another; a layer of their own lets the physics skip the
    // thousands of pairs a packed crowd makes (the scene keeps it apart from itself).
    GetNode().SetLayer(LayerOf(kCrowdBallLayer, crowdBallLayer));
    GetNode().SetLocalScale(glm::vec3(1.0f));
    _isCollectable = false;
    SetColor(delay);
    Node* visual = Visual();
    engine::Tweens& tweens = GetScene().GetTweens();
    if (animated) {
        visual->SetLocalPosition(glm::vec3(0.0f, 0.0f, -k.BallAnimAmplitude));
        tweens.LocalMoveZ(*visual, 0.0f, k.BallAnimDuration);
    } else {
        visual->SetLocalPosition(LocalPointOf(GetNode(), oldPosition));
        tweens.LocalMove(*visual, glm::vec3(0.0f), k.BallAnimDuration).SetDelay(delay);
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

void Ball::SetColor(float delay) {
    const ::Constants& k = Tuning();
    engine::Renderer* rend = FindRenderer();
    ::Player* player = GameManager::Instance->Player();
    Node& colorPoint = *player->references.ColorPoint;
    const glm::vec3 position = GetNode().Position();
    float d = glm::distance(position, colorPoint.Position());
    if (player->Shape() == SHAPES::FLAT) {
        // Along the crowd's length only, so a row across the carpet shares one colour.
        const float depth = player->Rotator()->InverseTransformPoint(position).z;
        d = std::fabs(colorPoint.LocalPosition().z - depth);
    }
    float t = d / (_isCollectable ? k.BallColorCollectableDistance : k.BallColorDistance);
    if (!std::isfinite(t)) t = 0.0f;
    const std::vector<glm::vec4>& palette = *k.BallColors;
    const int n = static_cast<int>(palette.size());
    const int offset = GameManager::Instance->ColorIndexOffset();
    const float lo = std::floor(t);
    // The step count is reduced modulo the palette before it becomes an int: far from the
    // colour point (or with a tiny step) the count is beyond any int, and the index must still
    // land in the palette.
    // Within the range of long long the remainder is the same as fmod's (lo is whole), without
    // the library call that a re-layout made for every ball.
    const double lod = static_cast<double>(lo);
    const int step = std::fabs(lod) < 9.0e18 ? static_cast<int>(static_cast<long long>(lod) % n)
                                             : static_cast<int>(std::fmod(lod, static_cast<double>(n)));
    const int i0 = ((step + offset) % n + n) % n;
    const int i1 = ((step + (t > lo ? 1 : 0) + offset) % n + n) % n;
    const glm::vec4 c = glm::mix(palette[static_cast<size_t>(i0)], palette[static_cast<size_t>(i1)], t - lo);
    TweenUtils::SetRendererColor(*rend, c, _color, k.BallAnimDuration, delay);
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

void Ball::PrefetchReturn(int stage) const {
    const Node& node = GetNode();
    const engine::RigidBody* rigid = _rigid.Address();
    if (stage == 0) {
        __builtin_prefetch(node.Components().data());
        __builtin_prefetch(node.Children().data());
        if (rigid) __builtin_prefetch(rigid);
        _renderer.Prefetch();
        _collider.Prefetch();
    } else if (stage == 1) {
        for (const engine::Component* c : node.Components()) __builtin_prefetch(c);
        for (const Node* child : node.Children())
            if (child) __builtin_prefetch(child);
        if (rigid) rigid->PrefetchRemoval(0);
    } else if (rigid) {
        rigid->PrefetchRemoval(1);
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
