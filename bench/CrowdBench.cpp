// Cost of the crowd's per-frame update (Player::Translate over every ball) for crowds of 10 to
// 400 balls in both formations, next to a whole headless frame of the same scene (physics of the
// kinematic trigger balls included). Not a test: read medians and the ratio between sizes.
#include <benchmark/benchmark.h>

#include <memory>

#include "balls/Ball.h"
#include "balls/ObjectPool.h"
#include "balls/PoolManager.h"
#include "crowd/Player.h"
#include "engine/Audio.h"
#include "engine/Particles.h"
#include "engine/Physics.h"
#include "engine/Prefs.h"
#include "engine/Render.h"
#include "engine/Scene.h"
#include "engine/SceneFile.h"
#include "engine/Template.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "run/GameManager.h"
#include "run/UIManager.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;

// The smallest ball the pool and crowd can work with. The Ball component sits on the root node
// because PoolManager::GetBall looks it up on the pool member itself and dereferences the result
// unchecked.
class BallTemplate : public engine::Template {
public:
    BallTemplate() : Template("Ball") {}
    engine::Node& Build(engine::Scene& scene, engine::Node* parent) const override {
        engine::Node& n = scene.CreateNode("Ball", parent);
        const int layer = engine::Layers::NameToLayer("Ball");
        // A negative index means the layer is not registered yet, so the first ball built adds it
        // and later ones reuse it.
        n.SetLayer(layer < 0 ? engine::Layers::Add("Ball") : layer);
        auto& body = n.AddComponent<engine::RigidBody>();
        body.SetIsKinematic(true);
        body.SetUseGravity(false);
        n.AddComponent<engine::SphereCollider>().SetIsTrigger(true);
        n.AddComponent<Ball>();
        scene.CreateNode("Visual", &n).AddComponent<engine::MeshRenderer>();
        return n;
    }
};

// Both particle components share one node, since LaunchDestroyFX fetches each of them from the
// pool member.
class FxTemplate : public engine::Template {
public:
    FxTemplate() : Template("FX") {}
    engine::Node& Build(engine::Scene& scene, engine::Node* parent) const override {
        engine::Node& n = scene.CreateNode("FX", parent);
        n.AddComponent<engine::ParticleSystem>();
        n.AddComponent<engine::ParticleSystemRenderer>();
        return n;
    }
};

// The templates are declared before the scene so that they are destroyed after it: the pools
// inside keep plain pointers to them.
struct CrowdScene {
    BallTemplate ballTpl;
    FxTemplate fxTpl;
    engine::Scene scene;
    Player* player = nullptr;

    CrowdScene(int balls, SHAPES shape) {
        engine::Time::Reset();
        engine::Prefs::OpenInMemory();
        auto k = std::make_shared<Constants>();
        // LaunchStarFX picks an index into this list at random, so it must hold at least one
        // colour.
        k->BallColors = std::vector<glm::vec4>{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
        k->MapZSize = 1e6f;
        // Components are added first and their references filled in afterwards, so all the wiring
        // stays between BeginBatch and EndBatch.
        scene.BeginBatch();
        GameManager& gm = scene.CreateNode("GameManager").AddComponent<GameManager>();
        gm.References.ConstantSO = k;
        gm.References.CamContainer = &scene.CreateNode("CamContainer");
        engine::Node& ui = scene.CreateNode("UI");
        UIManager& hud = ui.AddComponent<UIManager>();
        hud.References.Home = &scene.CreateNode("Home", &ui);
        hud.References.EndRound = &scene.CreateNode("EndRound", &ui);
        hud.References.GameOver = &scene.CreateNode("GameOver", &ui);
        hud.References.TextScore = &scene.CreateNode("Score", &ui).AddComponent<engine::Text>();
        hud.References.TextBestScore = &scene.CreateNode("Best", &ui).AddComponent<engine::Text>();
        engine::Node& pools = scene.CreateNode("Pools");
        PoolManager& pm = pools.AddComponent<PoolManager>();
        auto pool = [&](const char* name, const engine::Template& tpl, int size) -> ObjectPool& {
            ObjectPool& p = scene.CreateNode(name, &pools).AddComponent<ObjectPool>();
            p.prefab = &tpl;
            p.initialSize = size;
            return p;
        };
        // Eight members to spare: for 100 balls the pool starts with 108 and the loop below takes
        // 99, so it need not grow.
        pm.References.BallPool = &pool("BallPool", ballTpl, balls + 8);
        pm.References.DestroyFXPool = &pool("DestroyFXPool", fxTpl, 8);
        pm.References.StarFXPool = &pool("StarFXPool", fxTpl, 8);
        engine::Node& crowd = scene.CreateNode("Crowd");
        crowd.AddComponent<engine::RigidBody>().SetIsKinematic(true);
        engine::Node& rotator = scene.CreateNode("Rotator", &crowd);
        engine::Node& colorPoint = scene.CreateNode("ColorPoint", &crowd);
        // The crowd's first ball is built straight under the rotator, not taken from the pool,
        // which is why the loop that adds the others counts from 1.
        ballTpl.Build(scene, &rotator);
        player = &crowd.AddComponent<Player>();
        player->references.Rotator = &rotator;
        player->references.ColorPoint = &colorPoint;
        gm.References.Player = player;
        scene.EndBatch();
        // One frame for the components to start before the round begins and balls are taken.
        scene.Step(kDt);
        gm.GameStart();
        player->SetShape(shape);
        for (int i = 1; i < balls; ++i) player->AddBall(pm.GetBall(), false, 0.0f);
        for (int i = 0; i < 60; ++i) scene.Step(kDt);  // glides and colour fades over
    }
};

void BM_Translate(benchmark::State& state) {
    CrowdScene s(static_cast<int>(state.range(0)), static_cast<SHAPES>(state.range(1)));
    float x = 1.0f;
    for (auto _ : state) {
        // Only the clock advances here, without Scene::Step, so physics and the other components
        // stay out of the measured time.
        engine::Time::Advance(kDt);
        s.player->Translate(x);
        // Inputs alternate between 1 and -1, so they cancel over every two iterations.
        x = -x;
    }
    // Counts balls, not calls: 1000 iterations with 400 balls are 400000 items, which makes the
    // rates of different crowd sizes comparable.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Translate)
    ->ArgsProduct({{10, 100, 400}, {0, 1}})
    ->ArgNames({"balls", "shape"})
    ->Unit(benchmark::kMicrosecond);

// Translate is called on top of whatever the step itself does, so the time is that of a full frame
// plus one explicit crowd update.
void BM_FrameWithTranslate(benchmark::State& state) {
    CrowdScene s(static_cast<int>(state.range(0)), SHAPES::FLAT);
    for (auto _ : state) {
        s.scene.Step(kDt);
        s.player->Translate(0.5f);
    }
}
BENCHMARK(BM_FrameWithTranslate)->Arg(100)->Arg(400)->ArgName("balls")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
