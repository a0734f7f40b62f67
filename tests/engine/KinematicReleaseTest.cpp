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
