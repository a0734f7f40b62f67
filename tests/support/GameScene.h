// A headless game scene built in code for the gameplay tests: game manager, HUD, pools with a
// ball template and the two effect templates, the crowd with its rotator, colour point and first
// ball, and the main camera under its container. Tests add course pieces themselves.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "balls/Ball.h"
#include "balls/DisableParticlesOnComplete.h"
#include "balls/ObjectPool.h"
#include "balls/PoolManager.h"
#include "course/Hole.h"
#include "crowd/Player.h"
#include "crowd/PlayerController.h"
#include "engine/Analytics.h"
#include "engine/Audio.h"
#include "engine/Input.h"
#include "engine/Particles.h"
#include "engine/Physics.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/Render.h"
#include "engine/Scene.h"
#include "engine/SceneFile.h"
#include "engine/Template.h"
#include "engine/Time.h"
#include "engine/Tween.h"
#include "engine/UI.h"
#include "engine/Vibration.h"
#include "run/Constants.h"
#include "run/GameManager.h"
#include "run/UIManager.h"
#include "ui/VibrationUtils.h"

namespace gametest {

// Assembles a small playable scene in code, so gameplay tests need no scene file. SetUp resets the
// engine's shared state and creates the tuning, which Configure may change; Build then creates the
// nodes in one batch, wires their references and fills the raw pointers. Helpers that use those
// pointers, such as Collectable, Join and CrowdSize, need Build to have run. Step and RunUntil
// advance the scene in fixed frames of a sixtieth of a second, which keeps runs repeatable.
constexpr float kDt = 1.0f / 60.0f;

// Looks the name up before adding it, so repeated calls give the same layer; a negative index
// means the name is not registered yet.
inline int Layer(const char* name) {
    const int l = engine::Layers::NameToLayer(name);
    return l < 0 ? engine::Layers::Add(name) : l;
}

// A template written in code.
class CodeTemplate : public engine::Template {
public:
    using BuildFn = std::function<engine::Node&(engine::Scene&, engine::Node*)>;
    CodeTemplate(std::string name, BuildFn build) : Template(std::move(name)), _build(std::move(build)) {}
    engine::Node& Build(engine::Scene& scene, engine::Node* parent) const override { return _build(scene, parent); }

private:
    BuildFn _build;
};

// Serves both as the pool's template and for the crowd's first ball, so the two have the same
// structure. The body is kinematic and free of gravity, so the simulation does not move it, and
// the trigger collider reports contacts without pushing anything.
inline engine::Node& BuildBall(engine::Scene& scene, engine::Node* parent) {
    engine::Node& n = scene.CreateNode("Ball", parent);
    n.SetLayer(Layer("Ball"));
    auto& body = n.AddComponent<engine::RigidBody>();
    body.SetIsKinematic(true);
    body.SetUseGravity(false);
    auto& sphere = n.AddComponent<engine::SphereCollider>();
    sphere.SetRadius(0.5f);
    sphere.SetIsTrigger(true);
    n.AddComponent<Ball>();
    engine::Node& visual = scene.CreateNode("Visual", &n);
    visual.AddComponent<engine::MeshRenderer>();
    return n;
}

inline engine::Node& BuildFx(engine::Scene& scene, engine::Node* parent) {
    engine::Node& n = scene.CreateNode("FX", parent);
    auto& ps = n.AddComponent<engine::ParticleSystem>();
    ps.main.duration = 3.0f;
    n.AddComponent<engine::ParticleSystemRenderer>();
    return n;
}

// Returns a new object on each call, so a test can change its tuning without touching another's.
// Fields not set here keep the defaults of Constants.
inline std::shared_ptr<Constants> TestTuning() {
    auto k = std::make_shared<Constants>();
    k->BallColors = std::vector<glm::vec4>{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    k->HoleAnimDuration = 1.0f;
    k->FinalCamAnimDuration = 1.0f;
    k->FinalCamPosition = {0, 10, -5};
    k->FinalCamRotation = {30, 0, 0};
    k->HoleTextColorOrange = {1, 0.5f, 0, 1};
    k->HoleTextColorPink = {1, 0.4f, 0.7f, 1};
    k->HoleTextColorPurple = {0.5f, 0, 1, 1};
    return k;
}

// The "_BaseColor" override of a renderer, transparent black without one.
inline glm::vec4 BaseColor(const engine::Renderer& r) {
    engine::MaterialPropertyBlock block;
    r.GetPropertyBlock(block);
    return block.GetColor("_BaseColor");
}

class GameScene : public ::testing::Test {
public:
    void SetUp() override {
        engine::Time::Reset();
        // A fixed seed makes random draws repeat from run to run.
        engine::Random::Seed(1234);
        // Keeps tests from reading or writing preferences on disk; a test that needs a real store
        // opens one itself afterwards.
        engine::Prefs::OpenInMemory();
        engine::Analytics::ClearRecorded();
        engine::Input::Reset();
        engine::Audio::ResetCounts();
        engine::Vibration::ResetCount();
        // Static, so the previous test's value would otherwise carry over, although the clock has
        // just been reset.
        VibrationUtils::lastVibration = 0.0f;
        tuning = TestTuning();
        // Comes last, so an override sees the test defaults and has the final word on them.
        Configure(*tuning);
    }

    // Override to change the tuning before Build.
    virtual void Configure(Constants&) {}

    // Builds the scene in one creation batch, as a scene load does.
    void Build(const std::function<void(engine::Scene&)>& extra = {}) {
        // The batch stays open until everything is wired. The game manager, for example, is
        // created first but gets its Player reference only near the end.
        scene.BeginBatch();
        engine::Node& gmNode = scene.CreateNode("GameManager");
        gm = &gmNode.AddComponent<GameManager>();
        gm->References.ConstantSO = tuning;
        gm->References.AudioSourceCollect = &Source(gmNode, "collect");
        gm->References.AudioSourceDestroy = &Source(gmNode, "destroy");
        gm->References.AudioSourceSwitch = &Source(gmNode, "switch");

        camContainer = &scene.CreateNode("CamContainer");
        camera = &scene.CreateNode("Camera", camContainer);
        camera->SetLocalPosition({0, 8, -12});
        camera->SetTag("MainCamera");
        camera->AddComponent<engine::Camera>();
        gm->References.CamContainer = camContainer;

        engine::Node& ui = scene.CreateNode("UI");
        hud = &ui.AddComponent<UIManager>();
        hud->References.Home = &scene.CreateNode("Home", &ui);
        hud->References.EndRound = &scene.CreateNode("EndRound", &ui);
        hud->References.GameOver = &scene.CreateNode("GameOver", &ui);
        hud->References.TextScore = &scene.CreateNode("Score", &ui).AddComponent<engine::Text>();
        hud->References.TextBestScore = &scene.CreateNode("Best", &ui).AddComponent<engine::Text>();
        hud->References.NewBest = &scene.CreateNode("NewBest", &ui);
        // The final texts hang under the game-over panel and the home best under the home panel,
        // so they show and hide with their parent.
        hud->References.TextFinalScore = &scene.CreateNode("FinalScore", hud->References.GameOver.Get())
                                              .AddComponent<engine::Text>();
        hud->References.TextFinalBest = &scene.CreateNode("FinalBest", hud->References.GameOver.Get())
                                             .AddComponent<engine::Text>();
        hud->References.TextHomeBest = &scene.CreateNode("HomeBest", hud->References.Home.Get())
                                            .AddComponent<engine::Text>();

        engine::Node& pools = scene.CreateNode("Pools");
        pm = &pools.AddComponent<PoolManager>();
        pm->References.BallPool = &MakePool(scene.CreateNode("BallPool", &pools), ballTpl);
        pm->References.DestroyFXPool = &MakePool(scene.CreateNode("DestroyFXPool", &pools), fxTpl);
        pm->References.StarFXPool = &MakePool(scene.CreateNode("StarFXPool", &pools), fxTpl);

        crowd = &scene.CreateNode("Crowd");
        auto& body = crowd->AddComponent<engine::RigidBody>();
        body.SetUseGravity(false);
        body.SetIsKinematic(true);
        crowd->AddComponent<engine::SphereCollider>().SetIsTrigger(true);
        rotator = &scene.CreateNode("Rotator", crowd);
        colorPoint = &scene.CreateNode("ColorPoint", crowd);
        // Built directly under the rotator and not drawn from the ball pool, unlike the balls from
        // Collectable and Join.
        firstBall = BuildBall(scene, rotator).GetComponent<Ball>();
        player = &crowd->AddComponent<Player>();
        player->references.Rotator = rotator;
        player->references.ColorPoint = colorPoint;
        controller = &crowd->AddComponent<PlayerController>();
        gm->References.Player = player;

        // Runs after all the fixture's pointers are set but inside the batch, so added pieces can
        // refer to the standard ones and are created along with them.
        if (extra) extra(scene);
        scene.EndBatch();
    }

    // The child node takes the clip's name, and the same name is what Plays expects when a test
    // asks for the count.
    engine::AudioSource& Source(engine::Node& parent, const char* clip) {
        auto& source = scene.CreateNode(clip, &parent).AddComponent<engine::AudioSource>();
        source.SetClip(engine::AudioClip::Builtin(clip));
        return source;
    }
    static int64_t Plays(const char* clip) { return engine::Audio::PlayCount(clip); }

    // The pool is given the template's address, so the template must outlive it; a temporary must
    // not be passed.
    ObjectPool& MakePool(engine::Node& node, const engine::Template& tpl) {
        ObjectPool& pool = node.AddComponent<ObjectPool>();
        pool.prefab = &tpl;
        return pool;
    }

    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) scene.Step(kDt);
    }
    // Steps until game time has passed t.
    void RunUntil(float t) {
        while (engine::Time::GameTime() < t - 1e-5f) scene.Step(kDt);
    }

    // A ball from the pool, as the course generator places one.
    Ball& Collectable(const glm::vec3& at) {
        Ball& b = pm->GetBall();
        // Placed before Init, so the ball is initialised where it will lie.
        b.GetNode().SetPosition(at);
        b.Init();
        return b;
    }
    // A crowd ball added as if collected.
    Ball& Join(const glm::vec3& at = {0, 0, 0}) {
        // Goes through Collectable, so the ball is already placed and initialised when the player
        // takes it over.
        Ball& b = Collectable(at);
        player->AddBall(b, false, 0.0f);
        return b;
    }

    // A score hole of the given value with its label and inside, and the trigger of its core;
    // tests deliver its contacts themselves. Away from the crowd by default, whose balls would
    // otherwise rest in it from the start (and so count as finished).
    engine::Collider& HoleCore(int value, const glm::vec3& at = {0, 0, 300}) {
        engine::Node& holeNode = scene.CreateNode("Hole");
        holeNode.SetPosition(at);
        Hole& hole = holeNode.AddComponent<Hole>();
        hole.Value = value;
        hole.HoleInside = &scene.CreateNode("Inside", &holeNode).AddComponent<engine::MeshRenderer>();
        scene.CreateNode("Label", &holeNode).AddComponent<engine::TextMesh>();
        engine::Node& core = scene.CreateNode("Core", &holeNode);
        core.SetTag("HoleCore");
        return core.AddComponent<engine::BoxCollider>();
    }

    size_t CrowdSize() const {
        size_t n = 0;
        // Each leader counts itself plus its followers: two leaders with 3 and 0 followers give 4
        // + 1 = 5.
        for (const auto& leader : player->LeaderBalls()) n += 1 + player->FollowingBalls(*leader).size();
        return n;
    }

    std::shared_ptr<Constants> tuning;
    // Both templates are declared before the scene, so they are destroyed after it and the pools'
    // prefab addresses hold for as long as the scene exists.
    CodeTemplate ballTpl{"Ball", BuildBall};
    CodeTemplate fxTpl{"FX", BuildFx};
    engine::Scene scene;
    // These pointers own nothing: they are null until Build and refer to objects of the scene, so
    // a scene load leaves them stale unless it calls Build again.
    GameManager* gm = nullptr;
    UIManager* hud = nullptr;
    PoolManager* pm = nullptr;
    Player* player = nullptr;
    PlayerController* controller = nullptr;
    engine::Node* crowd = nullptr;
    engine::Node* rotator = nullptr;
    engine::Node* colorPoint = nullptr;
    engine::Node* camContainer = nullptr;
    engine::Node* camera = nullptr;
    Ball* firstBall = nullptr;
};

}  // namespace gametest
