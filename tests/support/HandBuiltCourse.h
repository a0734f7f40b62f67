// A small course laid out by hand, standing in for the generator: collectable balls, one
// obstacle, one gate row, one jump ramp, the final ramp, a long ground and three score holes.
// Positions are chosen for the tuning of HandBuiltTuning; the gameplay code is the real one.
#pragma once
#include "course/Hole.h"
#include "crowd/Gate.h"
#include "crowd/Gates.h"
#include "support/GameScene.h"

namespace gametest {

struct HolePlan {
    float x;
    int value;
};

struct HandBuiltCourse {
    static constexpr float kObstacleZ = 20.0f;
    static constexpr float kGatesZ = 30.0f;
    static constexpr float kRampZ = 40.0f;
    static constexpr float kHolesZ = 95.0f;
    static constexpr HolePlan kHoles[3] = {{-4.0f, 2}, {0.0f, 5}, {4.0f, 3}};

    Gates* gates = nullptr;
    std::vector<Ball*> collectables;
    std::vector<Hole*> holes;

    static void Tune(Constants& k) {
        k.MapZSize = 60.0f;
        k.FinalOffset = 10.0f;
        k.FinalBallOffset = 60.0f;
        k.FinalCamOffset = 25.0f;
        k.ControlMoveCoeff = 0.002f;  // one pixel a frame moves the crowd 0.12 units
        k.BallBumpForce = 5.0f;
        k.BallFinalBumpForce = 5.0f;
        k.FinalBallSpeed = 10.0f;
        k.HoleAnimDuration = 1.0f;
        k.GameOverDisplayDelay = 1.0f;
    }

    static engine::Node& Box(engine::Scene& s, const char* name, const char* tag, const glm::vec3& at,
                             const glm::vec3& size, bool trigger, engine::Node* parent = nullptr) {
        engine::Node& n = s.CreateNode(name, parent);
        n.SetTag(tag);
        n.SetPosition(at);
        auto& box = n.AddComponent<engine::BoxCollider>();
        box.SetSize(size);
        box.SetIsTrigger(trigger);
        return n;
    }

    // Lays the loose balls from the pool once the scene is created, as the generator does when
    // it starts: a ball's colour reads the game manager and the crowd.
    void PlaceBalls(GameScene& g) {
        // Twelve loose balls between z = 8 and z = 14 across the front of the carpet.
        for (int i = 0; i < 12; ++i) {
            const float x = static_cast<float>((i % 6) - 3) * 1.0f;
            const float z = 8.0f + static_cast<float>(i / 6) * 3.0f + static_cast<float>(i % 2);
            collectables.push_back(&g.Collectable({x, 0.5f, z}));
        }

    }

    // Adds the course to the scene being built (inside its creation batch).
    void Build(GameScene& g, engine::Scene& s) {
        auto& physics = s.Get<engine::PhysicsWorld>();
        const int ground = Layer("Ground"), ball = Layer("Ball"), ballFinal = Layer("BallFinal");
        const int crowdLayer = Layer("Crowd");
        physics.IgnoreLayerCollision(ballFinal, ground);  // a ball over a hole core falls in
        physics.IgnoreLayerCollision(crowdLayer, ball);
        physics.IgnoreLayerCollision(crowdLayer, ballFinal);

        // The crowd rests on the ground and is thrown up by the ramp; its solid sphere also meets
        // the trigger volumes of the gate row and the ramp.
        engine::Node& crowd = *g.crowd;
        crowd.SetLayer(crowdLayer);
        crowd.SetPosition({0, 0.5f, 0});
        auto& body = *crowd.GetComponent<engine::RigidBody>();
        body.SetIsKinematic(false);
        body.SetUseGravity(true);
        body.SetConstraints(engine::FREEZE_ROTATION);
        crowd.GetComponent<engine::SphereCollider>()->SetIsTrigger(false);

        engine::Node& floor = Box(s, "Ground", "Ground", {0, -0.5f, 100}, {60, 1, 240}, false);
        floor.SetLayer(ground);

        Box(s, "Obstacle", "Obstacle", {3, 1, kObstacleZ}, {4, 2, 1}, true);

        engine::Node& row = Box(s, "Gates", "Gates", {0, 1, kGatesZ}, {20, 4, 1}, true);
        gates = &row.AddComponent<Gates>();
        for (float x : {-4.0f, 4.0f}) {
            engine::Node& gn = s.CreateNode("Gate", &row);
            gn.SetLocalPosition({x, 0, 0});
            Gate& gate = gn.AddComponent<Gate>();
            auto& glow = s.CreateNode("Glow", &gn).AddComponent<engine::SpriteRenderer>();
            glow.SetColor({0.3f, 0.8f, 1.0f, 1.0f});
            gate.References.Glow = &glow;
            engine::Node& arrow = s.CreateNode("Arrow", &gn);
            arrow.AddComponent<engine::SpriteRenderer>();
            gate.References.Arrow = &arrow;
            gate.References.BarL = &s.CreateNode("BarL", &gn);
            gate.References.BarR = &s.CreateNode("BarR", &gn);
        }

        Box(s, "Ramp", "Bump", {0, 0.5f, kRampZ}, {20, 1, 1}, true);

        const Constants& k = *g.tuning;
        Box(s, "FinalJump", "FinalJump", {0, 5, k.MapZSize + k.FinalOffset}, {50, 10, 1}, true);

        for (const HolePlan& plan : kHoles) {
            engine::Node& hn = s.CreateNode("Hole");
            hn.SetPosition({plan.x, 0, kHolesZ});
            hn.SetLocalScale({4, 1, 1});
            Hole& hole = hn.AddComponent<Hole>();
            hole.Value = plan.value;
            hole.HoleInside = &s.CreateNode("Inside", &hn).AddComponent<engine::MeshRenderer>();
            s.CreateNode("Label", &hn).AddComponent<engine::TextMesh>();
            engine::Node& core = Box(s, "Core", "HoleCore", {plan.x, 0, kHolesZ}, {1, 2, 4}, true, &hn);
            core.SetLocalPosition({0, 0, 0});
            holes.push_back(&hole);
        }
    }
};

}  // namespace gametest
