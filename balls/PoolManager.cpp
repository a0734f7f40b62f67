// Effect launches. The member is activated by the pool before it is placed and played, so
// components on the effect that react to activation start first. A member may go back early
// (its own particle shut-off) and be launched again; each shut-off lives on the member, so it
// ends with the launch that started it.
#include "balls/PoolManager.h"

#include "balls/Ball.h"
#include "balls/DisableParticlesOnComplete.h"
#include "balls/ObjectPool.h"
#include "engine/Random.h"
#include "engine/Registry.h"
#include "engine/Particles.h"
#include "engine/Scene.h"
#include "engine/Time.h"
#include "run/GameManager.h"
#include "ui/ColorUtils.h"

using engine::Node;

namespace {
constexpr float kFxLifetime = 1.0f;

const bool kRegistered = [] {
    using R = PoolManager::EditorReferences;
    engine::ComponentType<PoolManager>("PoolManager")
        .Field("References.BallPool", &PoolManager::References, &R::BallPool)
        .Field("References.DestroyFXPool", &PoolManager::References, &R::DestroyFXPool)
        .Field("References.StarFXPool", &PoolManager::References, &R::StarFXPool);
    return true;
}();
}  // namespace

void PoolManager::Awake() { Instance = this; }

void PoolManager::Update() {
    ReserveLaunches(References.DestroyFXPool.Get(), _destroyReserved);
    ReserveLaunches(References.StarFXPool.Get(), _starReserved);
}

// Each member may be out at once, each with its shut-off running and, on an effect that switches
// itself off, that wait too. Without room made ahead, the first frame with more effects out than
// ever before (a switch that also collects, a loss) took those routines from the heap.
void PoolManager::ReserveLaunches(ObjectPool* pool, int& reserved) {
    if (!pool || pool->PoolSize() <= reserved) return;
    const auto more = static_cast<size_t>(pool->PoolSize() - reserved);
    reserved = pool->PoolSize();
    pool->GetScene().ReserveRoutines(more, [] { return DesactiveFX(engine::Ref<Node>()); });
    // Members are clones of one template: the first tells whether they all switch themselves off.
    Node* member = pool->pool().empty() ? nullptr : pool->pool().front().Get();
    if (auto* disable = member ? member->GetComponent<DisableParticlesOnComplete>() : nullptr)
        disable->ReserveWaits(more);
}

Ball& PoolManager::GetBall() {
    Node& member = References.BallPool->GetNext();
    Ball& ball = *member.GetComponent<Ball>();
    ball.GetNode().SetParent(&References.BallPool->GetNode(), true);
    return ball;
}

void PoolManager::LaunchDestroyFX(const glm::vec3& position, const glm::vec4& color) {
    // Hundreds of balls lost (or joining) in one frame would each start a burst, and each burst
    // would take a pool member, a routine and its particles: past a handful in one place a player
    // sees one cloud either way, so only the first few of a frame burst and the rest add nothing.
    const int64_t frame = engine::Time::FrameCount();
    if (frame != _burstFrame) {
        _burstFrame = frame;
        _burstsThisFrame = 0;
    }
    if (_burstsThisFrame >= kDestroyBurstsPerFrame) return;
    ++_burstsThisFrame;
    Node& fx = References.DestroyFXPool->GetNext();
    engine::ParticleSystem& ps = *fx.GetComponent<engine::ParticleSystem>();
    ps.GetNode().SetPosition(position + glm::vec3(0.0f, 2.0f, 0.0f));
    ps.Clear();
    ps.Play();
    ColorUtils::SetURPPropertyBlockColor(*fx.GetComponent<engine::ParticleSystemRenderer>(), color);
    ps.StartCoroutine(DesactiveFX(engine::Ref<Node>(fx)));
}

void PoolManager::LaunchStarFX(const glm::vec3& position) {
    Node& fx = References.StarFXPool->GetNext();
    engine::ParticleSystem& ps = *fx.GetComponent<engine::ParticleSystem>();
    const std::vector<glm::vec4>& palette = *GameManager::Constants->BallColors;
    const int index = engine::Random::Range(0, static_cast<int>(palette.size()));
    ps.main.startColor = ColorUtils::SetAlpha(palette[static_cast<size_t>(index)], 0.75f);
    ps.GetNode().SetPosition(position);
    ps.Clear();
    ps.Play();
    ps.StartCoroutine(DesactiveFX(engine::Ref<Node>(fx)));
}

engine::Routine PoolManager::DesactiveFX(engine::Ref<Node> go) {
    co_await engine::WaitForSeconds{kFxLifetime};
    if (go) go->SetActive(false);
}
