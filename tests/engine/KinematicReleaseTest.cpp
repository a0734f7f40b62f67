// A kinematic body that game code moves through its node, then released to the physics engine:
// only the impulse it gets afterwards moves it.
#include <gtest/gtest.h>

#include "engine/Physics.h"
#include "engine/Scene.h"

using namespace engine;

TEST(KinematicRelease, StartsFromRestAfterBeingCarried) {
    Scene scene;
    scene.Get<PhysicsWorld>().SetGravity({0, -30, 0});
    Node& n = scene.CreateNode("ball");
    n.SetPosition({0, 1, 0});
    auto& body = n.AddComponent<RigidBody>();
    body.SetIsKinematic(true);
    body.SetUseGravity(false);
    n.AddComponent<SphereCollider>().SetIsTrigger(true);
    for (int i = 0; i < 30; ++i) {
        n.SetPosition(n.Position() + glm::vec3(0, 0, 11.0f / 60.0f));  // carried forward at 11 u/s
        scene.Step(1.0f / 60.0f);
    }
    body.SetIsKinematic(false);
    body.SetUseGravity(true);
    body.AddForce({0, 25, 25}, ForceMode::IMPULSE);
    scene.Step(1.0f / 60.0f);
    EXPECT_NEAR(body.Velocity().z, 25.0f, 1e-3f);
    EXPECT_NEAR(body.Velocity().y, 25.0f - 30.0f / 60.0f, 1e-3f);
}

// While carried, a body reports the velocity its node moves give it, turning or not.
TEST(KinematicRelease, CarriedBodyReportsTheVelocityOfItsMoves) {
    Scene scene;
    Node& slide = scene.CreateNode("slide");
    Node& spin = scene.CreateNode("spin");
    for (Node* n : {&slide, &spin}) {
        n->AddComponent<RigidBody>().SetIsKinematic(true);
        n->AddComponent<SphereCollider>().SetIsTrigger(true);
    }
    for (int i = 1; i <= 10; ++i) {
        slide.SetPosition({0, 0, 6.0f * static_cast<float>(i) / 60.0f});  // 6 u/s, never turning
        spin.SetPosition({3.0f * static_cast<float>(i) / 60.0f, 0, 0});  // 3 u/s while turning 90 deg/s
        spin.SetLocalEulerAngles({0, 90.0f * static_cast<float>(i) / 60.0f, 0});
        scene.Step(1.0f / 60.0f);
    }
    const RigidBody& a = *slide.GetComponent<RigidBody>();
    const RigidBody& b = *spin.GetComponent<RigidBody>();
    EXPECT_NEAR(a.Velocity().z, 6.0f, 1e-3f);
    EXPECT_NEAR(glm::length(a.AngularVelocity()), 0.0f, 1e-6f);
    EXPECT_NEAR(b.Velocity().x, 3.0f, 1e-3f);
    EXPECT_NEAR(b.AngularVelocity().y, glm::radians(90.0f), 1e-3f);
}
