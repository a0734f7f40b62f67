// Physics on real Bullet worlds: resting heights, trigger enter/exit per crossing at several frame
// rates, pair filtering (no body, layers), colliders leaving the world, impulses, gravity switches,
// game-set positions on dynamic bodies, and ray hits on meshes with triangle and barycentric data.
#include <gtest/gtest.h>
#include <algorithm>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/Mesh.h"
#include "engine/MeshShapes.h"
#include "engine/Physics.h"
#include "engine/SceneFile.h"
#include "engine/Time.h"
#include "engine/bullet/BulletMemory.h"
#include "support/AllocationCounter.h"

using namespace engine;

namespace {
constexpr float kDt = 1.0f / 60.0f;

// Records every contact callback as "<kind>:<other node name>", with the frame it came in.
class ContactLog : public Component {
public:
    struct Entry {
        std::string text;
        int64_t step;
        glm::vec3 position;
    };
    void OnTriggerEnter(Collider& other) override { Add("enter:" + other.GetNode().Name()); }
    void OnTriggerExit(Collider& other) override { Add("exit:" + other.GetNode().Name()); }
    void OnCollisionEnter(Collision& c) override {
        Add("collision:" + c.GetNode().Name());
        lastCollision = c;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const Entry& e : entries) out.push_back(e.text);
        return out;
    }
    std::vector<Entry> entries;
    Collision lastCollision;
    std::vector<std::string>* sink = nullptr;  // outlives the component, for nodes a test destroys

private:
    void Add(std::string text) {
        if (sink) sink->push_back(text);
        entries.push_back({std::move(text), GetScene().Get<PhysicsWorld>().StepCount(), GetNode().Position()});
    }
};

class PhysicsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Time::Reset();
        Layers::Reset();
    }
    void TearDown() override { Layers::Reset(); }

    PhysicsWorld& World() { return scene.Get<PhysicsWorld>(); }
    void Run(int frames, float dt = kDt) {
        for (int i = 0; i < frames; ++i) scene.Step(dt);
    }
    Node& Ground(const glm::vec3& size = {20, 1, 20}) {
        Node& g = scene.CreateNode("Ground");
        g.SetTag("Ground");
        g.SetPosition({0, -size.y / 2, 0});
        g.AddComponent<BoxCollider>().SetSize(size);
        return g;
    }
    Node& Ball(const std::string& name, const glm::vec3& at, float radius = 0.5f) {
        Node& b = scene.CreateNode(name);
        b.SetPosition(at);
        b.AddComponent<RigidBody>();
        b.AddComponent<SphereCollider>().SetRadius(radius);
        return b;
    }
    Node& KinematicTriggerBall(const std::string& name, const glm::vec3& at) {
        Node& b = scene.CreateNode(name);
        b.SetPosition(at);
        b.AddComponent<RigidBody>().SetIsKinematic(true);
        b.AddComponent<SphereCollider>().SetIsTrigger(true);
        return b;
    }
    Node& TriggerBox(const std::string& name, const glm::vec3& at, const glm::vec3& size) {
        Node& t = scene.CreateNode(name);
        t.SetPosition(at);
        auto& box = t.AddComponent<BoxCollider>();
        box.SetSize(size);
        box.SetIsTrigger(true);
        return t;
    }

    Scene scene;
};

// ---------------------------------------------------------------- resting and falling

struct RestCase {
    float radius;
    glm::vec3 scale;
    float expectedY;
};
class RestingHeight : public PhysicsFixture, public ::testing::WithParamInterface<RestCase> {};

TEST_P(RestingHeight, BallDroppedOnBoxGroundRestsOnItsSurfaceWithOneCollision) {
    Node& ground = Ground();
    auto& groundLog = ground.AddComponent<ContactLog>();
    Node& ball = Ball("Ball", {0.3f, 3.0f, -0.2f}, GetParam().radius);
    ball.SetLocalScale(GetParam().scale);
    auto& log = ball.AddComponent<ContactLog>();
    Run(240);
    EXPECT_NEAR(ball.Position().y, GetParam().expectedY, 0.02f);
    EXPECT_NEAR(ball.Position().x, 0.3f, 0.02f);
    EXPECT_LT(glm::length(ball.GetComponent<RigidBody>()->Velocity()), 0.05f);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"collision:Ground"});
    EXPECT_EQ(groundLog.Texts(), std::vector<std::string>{"collision:Ball"});
    ASSERT_EQ(log.lastCollision.thisCollider, ball.GetComponent<SphereCollider>());
    EXPECT_GT(log.lastCollision.contactCount, 0);
    EXPECT_GT(log.lastCollision.contacts[0].normal.y, 0.9f) << "normal points from the ground to the ball";
    EXPECT_LT(log.lastCollision.relativeVelocity.y, -5.0f) << "the ball was falling into the ground";
}

INSTANTIATE_TEST_SUITE_P(Physics, RestingHeight,
                         ::testing::Values(RestCase{0.5f, {1, 1, 1}, 0.5f}, RestCase{0.25f, {1, 1, 1}, 0.25f},
                                           // Radius scales with the largest scale component.
                                           RestCase{0.5f, {2, 1, 0.5f}, 1.0f}));

TEST_F(PhysicsFixture, RadiusAndScaleChangedAtRunTimeMoveTheRestingHeight) {
    Ground();
    Node& ball = Ball("Ball", {0, 1, 0}, 0.25f);
    Run(90);
    ASSERT_NEAR(ball.Position().y, 0.25f, 0.02f);
    ball.GetComponent<SphereCollider>()->SetRadius(0.5f);  // rebuilt on the next step
    Run(90);
    EXPECT_NEAR(ball.Position().y, 0.5f, 0.02f);
    ball.SetLocalScale(glm::vec3(2.0f));  // followed in place, shape kept
    Run(90);
    EXPECT_NEAR(ball.Position().y, 1.0f, 0.02f);
}

TEST_F(PhysicsFixture, GravitySwitchedOffOrFrozenAxisKeepsHeight) {
    Node& off = Ball("Off", {0, 5, 0});
    off.GetComponent<RigidBody>()->SetUseGravity(false);
    Node& frozen = Ball("Frozen", {3, 5, 0});
    frozen.GetComponent<RigidBody>()->SetConstraints(FREEZE_POSITION_Y | FREEZE_ROTATION);
    Node& falling = Ball("Falling", {6, 5, 0});
    Run(60);
    EXPECT_FLOAT_EQ(off.Position().y, 5.0f);
    EXPECT_FLOAT_EQ(frozen.Position().y, 5.0f);
    // One second of free fall: 0.5 g t^2, within the integrator's first-order error.
    EXPECT_NEAR(falling.Position().y, 5.0f - 0.5f * 9.81f, 0.1f);
    EXPECT_NEAR(falling.GetComponent<RigidBody>()->Velocity().y, -9.81f, 0.01f);

    World().SetGravity({0, 0, 0});
    EXPECT_EQ(World().Gravity(), glm::vec3(0.0f));
    const float y = falling.Position().y;
    falling.GetComponent<RigidBody>()->SetVelocity({0, 0, 0});
    Run(30);
    EXPECT_FLOAT_EQ(falling.Position().y, y);
}

struct ImpulseCase {
    float mass;
    glm::vec3 impulse;
    unsigned constraints;
    glm::vec3 expectedDv;
};
class Impulse : public PhysicsFixture, public ::testing::WithParamInterface<ImpulseCase> {};

TEST_P(Impulse, ChangesVelocityByImpulseOverMassAtOnce) {
    const ImpulseCase& p = GetParam();
    Node& n = Ball("B", {0, 2, 0});
    auto& rb = *n.GetComponent<RigidBody>();
    rb.SetUseGravity(false);
    rb.SetMass(p.mass);
    rb.SetConstraints(p.constraints);
    rb.SetVelocity({1, 0, 0});
    Run(1);
    rb.AddForce(p.impulse, ForceMode::IMPULSE);
    const glm::vec3 expected = glm::vec3(1, 0, 0) + p.expectedDv;
    EXPECT_NEAR(glm::length(rb.Velocity() - expected), 0.0f, 1e-5f);
    const glm::vec3 before = n.Position();
    Run(1);
    EXPECT_NEAR(glm::length(n.Position() - (before + expected * kDt)), 0.0f, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Physics, Impulse,
                         ::testing::Values(ImpulseCase{1.0f, {0, 3, 0}, FREEZE_NONE, {0, 3, 0}},
                                           ImpulseCase{2.5f, {5, 0, -2.5f}, FREEZE_NONE, {2, 0, -1}},
                                           ImpulseCase{4.0f, {4, 8, 0}, FREEZE_POSITION_Y, {1, 0, 0}}));

TEST_F(PhysicsFixture, BodyLetGoFromKinematicStartsAtRestAndTakesImpulsesWithItsNewMass) {
    Node& n = KinematicTriggerBall("B", {0, 2, 0});
    for (int i = 1; i <= 3; ++i) {
        n.SetPosition({i * 0.2f, 2, 0});  // carried along by game code, as a crowd ball is
        Run(1);
    }
    auto& rb = *n.GetComponent<RigidBody>();
    rb.SetIsKinematic(false);
    rb.SetUseGravity(false);
    rb.SetMass(2.0f);
    rb.AddForce({0, 0, 6}, ForceMode::IMPULSE);
    EXPECT_NEAR(glm::length(rb.Velocity() - glm::vec3(0, 0, 3)), 0.0f, 1e-5f);
    Run(60);
    EXPECT_NEAR(n.Position().z, 3.0f, 0.01f);
    EXPECT_NEAR(n.Position().x, 0.6f, 1e-4f);
}

TEST_F(PhysicsFixture, DynamicBodyKeepsGameSetHorizontalPositionWhileGravityMovesHeight) {
    Ground();
    Node& n = Ball("Crowd", {0, 4, 0});
    n.GetComponent<RigidBody>()->SetConstraints(FREEZE_ROTATION);
    float lastY = n.Position().y;
    for (int i = 1; i <= 30; ++i) {
        const glm::vec3 p = n.Position();
        n.SetPosition({i * 0.1f, p.y, i * 0.2f});
        Run(1);
        EXPECT_NEAR(n.Position().x, i * 0.1f, 1e-4f);
        EXPECT_NEAR(n.Position().z, i * 0.2f, 1e-4f);
        EXPECT_LT(n.Position().y, lastY) << "gravity keeps acting on y at frame " << i;
        lastY = n.Position().y;
    }
    // Velocity survives the game's writes: after 0.5 s the fall speed is about g * t.
    EXPECT_NEAR(n.GetComponent<RigidBody>()->Velocity().y, -9.81f * 0.5f, 0.2f);
}

TEST_F(PhysicsFixture, FixedStepRateDoesNotDependOnTheFrameRate) {
    for (float fps : {30.0f, 60.0f, 120.0f, 144.0f, 50.0f}) {
        Scene s;
        Time::Reset();
        PhysicsWorld& w = s.Get<PhysicsWorld>();
        for (int i = 0; i < static_cast<int>(fps * 2); ++i) s.Step(1.0f / fps);
        EXPECT_NEAR(static_cast<double>(w.StepCount()), 120.0, 1.0) << fps << " fps";
    }
    // A very slow frame runs a bounded number of steps.
    Scene s;
    Time::Reset();
    PhysicsWorld& w = s.Get<PhysicsWorld>();
    s.Step(0.5f);
    EXPECT_EQ(w.StepCount(), PhysicsWorld::kMaxStepsPerFrame);
}

// A kinematic body reads the velocity of its moves, whether Bullet derives it (a solid one, whose
// velocity the solver uses) or the engine answers for it (a trigger): the move of the last step
// over the step, and rest once a step passes without a move.
class KinematicVelocity : public PhysicsFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(KinematicVelocity, IsTheLastStepsMoveOverTheStep) {
    Node& n = scene.CreateNode("k");
    auto& rb = n.AddComponent<RigidBody>();
    rb.SetIsKinematic(true);
    n.AddComponent<SphereCollider>().SetIsTrigger(GetParam());
    Run(1);
    for (int i = 1; i <= 3; ++i) {
        n.SetPosition({0.1f * static_cast<float>(i), 0.0f, -0.05f * static_cast<float>(i)});
        Run(1);
        EXPECT_NEAR(glm::length(rb.Velocity() - glm::vec3(0.1f, 0.0f, -0.05f) / kDt), 0.0f, 1e-3f) << "step " << i;
    }
    Run(1);
    EXPECT_NEAR(glm::length(rb.Velocity()), 0.0f, 1e-5f);
}
INSTANTIATE_TEST_SUITE_P(Physics, KinematicVelocity, ::testing::Values(false, true));

// ---------------------------------------------------------------- triggers

struct CrossingCase {
    float fps;
    bool triggerOnBall;  // else the box is the trigger and the ball a solid kinematic body
};
class TriggerCrossing : public PhysicsFixture, public ::testing::WithParamInterface<CrossingCase> {};

TEST_P(TriggerCrossing, KinematicSphereMovedByPositionEntersAndLeavesOncePerCrossing) {
    const CrossingCase& p = GetParam();
    Node& gate = scene.CreateNode("Gate");
    gate.SetTag("Gates");
    auto& box = gate.AddComponent<BoxCollider>();
    box.SetSize({2, 2, 2});
    box.SetIsTrigger(!p.triggerOnBall);
    auto& gateLog = gate.AddComponent<ContactLog>();

    Node& ball = scene.CreateNode("Ball");
    ball.SetPosition({-5, 0, 0});
    ball.AddComponent<RigidBody>().SetIsKinematic(true);
    ball.AddComponent<SphereCollider>().SetIsTrigger(p.triggerOnBall);
    auto& log = ball.AddComponent<ContactLog>();

    // Two crossings, there and back, at 3 units a second.
    const float speed = 3.0f / p.fps;
    float x = -5.0f;
    for (int dir : {1, -1}) {
        for (int i = 0; i < static_cast<int>(10.0f / speed); ++i) {
            x += dir * speed;
            ball.SetPosition({x, 0, 0});
            scene.Step(1.0f / p.fps);
        }
    }
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"enter:Gate", "exit:Gate", "enter:Gate", "exit:Gate"}));
    EXPECT_EQ(gateLog.Texts(), (std::vector<std::string>{"enter:Ball", "exit:Ball", "enter:Ball", "exit:Ball"}));
    // Exact overlap, not bounding boxes with margins: the first entry happens once the sphere
    // (radius 0.5) reaches the box face at x = -1, so its centre is past -1.5 by less than a step.
    ASSERT_EQ(log.entries.size(), 4u);
    const float step = 3.0f * kDt + 1e-3f;
    EXPECT_GE(log.entries[0].position.x, -1.5f);
    EXPECT_LE(log.entries[0].position.x, -1.5f + step + 3.0f / p.fps);
    EXPECT_GE(log.entries[1].position.x, 1.5f);
    EXPECT_LE(log.entries[1].position.x, 1.5f + step + 3.0f / p.fps);
}

INSTANTIATE_TEST_SUITE_P(Physics, TriggerCrossing,
                         ::testing::Values(CrossingCase{60, true}, CrossingCase{60, false}, CrossingCase{30, true},
                                           CrossingCase{144, true}, CrossingCase{144, false}));

TEST_F(PhysicsFixture, PlainCollidersWithoutBodiesNeverPairOrSendEvents) {
    Node& a = TriggerBox("A", {0, 0, 0}, {2, 2, 2});
    auto& logA = a.AddComponent<ContactLog>();
    Node& b = scene.CreateNode("B");
    b.AddComponent<BoxCollider>().SetSize({2, 2, 2});
    auto& logB = b.AddComponent<ContactLog>();
    Node& c = TriggerBox("C", {0.5f, 0, 0}, {1, 1, 1});
    for (int i = 0; i < 20; ++i) {
        b.SetPosition({-3.0f + 0.3f * i, 0, 0});
        Run(1);
    }
    EXPECT_TRUE(logA.entries.empty());
    EXPECT_TRUE(logB.entries.empty());
    EXPECT_EQ(World().PairCount(), 0u) << "filtered in the broadphase, before any narrowphase work";
    (void)c;
}

TEST_F(PhysicsFixture, EventsReachEveryComponentOfBothNodesAndTheBodyNode) {
    TriggerBox("Bump", {0, 0, 0}, {2, 2, 2}).SetTag("Bump");
    Node& crowd = scene.CreateNode("Crowd");
    crowd.SetPosition({-5, 0, 0});
    crowd.AddComponent<RigidBody>().SetIsKinematic(true);
    auto& crowdLog = crowd.AddComponent<ContactLog>();
    Node& child = scene.CreateNode("Feet", &crowd);
    child.AddComponent<SphereCollider>();
    auto& first = child.AddComponent<ContactLog>();
    auto& second = child.AddComponent<ContactLog>();
    second.SetEnabled(false);  // disabled behaviours still hear contacts, so they can react
    Run(1);
    EXPECT_EQ(child.GetComponent<SphereCollider>()->AttachedRigidBody(), crowd.GetComponent<RigidBody>());
    crowd.SetPosition({0, 0, 0});
    Run(1);
    for (ContactLog* log : {&crowdLog, &first, &second})
        EXPECT_EQ(log->Texts(), std::vector<std::string>{"enter:Bump"});
}

TEST_F(PhysicsFixture, EventsFollowTheColliderToTheBodyItJoinsWhenItsOwnGoes) {
    TriggerBox("Bump", {0, 0, 0}, {2, 2, 2});
    Node& outer = scene.CreateNode("Outer");
    outer.SetPosition({-5, 0, 0});
    outer.AddComponent<RigidBody>().SetIsKinematic(true);
    auto& outerLog = outer.AddComponent<ContactLog>();
    Node& inner = scene.CreateNode("Inner", &outer);
    auto& innerBody = inner.AddComponent<RigidBody>();
    innerBody.SetIsKinematic(true);
    auto& innerLog = inner.AddComponent<ContactLog>();
    Node& feet = scene.CreateNode("Feet", &inner);
    feet.AddComponent<SphereCollider>();
    auto& feetLog = feet.AddComponent<ContactLog>();
    Run(1);
    ASSERT_EQ(feet.GetComponent<SphereCollider>()->AttachedRigidBody(), &innerBody);
    outer.SetPosition({0, 0, 0});
    Run(1);
    outer.SetPosition({-5, 0, 0});
    Run(1);
    // The nearer body goes: the collider moves with the outer one and its events go there.
    innerBody.SetEnabled(false);
    Run(1);
    ASSERT_EQ(feet.GetComponent<SphereCollider>()->AttachedRigidBody(), outer.GetComponent<RigidBody>());
    outer.SetPosition({0, 0, 0});
    Run(1);
    EXPECT_EQ(feetLog.Texts(), (std::vector<std::string>{"enter:Bump", "exit:Bump", "enter:Bump"}));
    EXPECT_EQ(innerLog.Texts(), (std::vector<std::string>{"enter:Bump", "exit:Bump"}));
    EXPECT_EQ(outerLog.Texts(), std::vector<std::string>{"enter:Bump"});
}

TEST_F(PhysicsFixture, TriggerSwitchedOffAtRunTimeMakesTheBallLand) {
    Ground();
    Node& ball = Ball("Ball", {0, 2, 0});
    auto& col = *ball.GetComponent<SphereCollider>();
    col.SetIsTrigger(true);
    auto& log = ball.AddComponent<ContactLog>();
    Run(45);
    ASSERT_LT(ball.Position().y, 0.5f) << "a trigger sinks into the ground";
    ASSERT_EQ(log.Texts(), std::vector<std::string>{"enter:Ground"});
    col.SetIsTrigger(false);
    ball.SetPosition({0, 2, 0});
    ball.GetComponent<RigidBody>()->SetVelocity({0, 0, 0});
    Run(120);
    EXPECT_NEAR(ball.Position().y, 0.5f, 0.02f);
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"enter:Ground", "exit:Ground", "collision:Ground"}));
}

// ---------------------------------------------------------------- leaving the world

enum class Removal { DISABLE_COLLIDER, DEACTIVATE_NODE, DESTROY_NODE, DISABLE_BEFORE_ENTERING };
class LeavingTheWorld : public PhysicsFixture, public ::testing::WithParamInterface<Removal> {};

TEST_P(LeavingTheWorld, ColliderLeavesAtOnceAndSendsNothingMore) {
    Node& gate = TriggerBox("Gate", {0, 0, 0}, {2, 2, 2});
    auto& gateLog = gate.AddComponent<ContactLog>();
    Node& ball = KinematicTriggerBall("Ball", {-3, 0, 0});
    std::vector<std::string> ballTexts;
    ball.AddComponent<ContactLog>().sink = &ballTexts;
    auto& col = *ball.GetComponent<SphereCollider>();
    Run(1);
    const size_t before = World().ColliderCount();
    if (GetParam() == Removal::DISABLE_BEFORE_ENTERING) col.SetEnabled(false);
    ball.SetPosition({0, 0, 0});
    Run(1);
    switch (GetParam()) {
        case Removal::DISABLE_COLLIDER: col.SetEnabled(false); break;
        case Removal::DEACTIVATE_NODE: ball.SetActive(false); break;
        case Removal::DESTROY_NODE: scene.Destroy(ball); break;
        case Removal::DISABLE_BEFORE_ENTERING: break;
    }
    EXPECT_EQ(World().ColliderCount(), before - 1) << "left the world at once";
    // A ray through where it was sees only the gate now.
    auto hit = World().Raycast({0, 5, 0}, {0, -1, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(&hit->collider->GetNode(), &gate);
    EXPECT_NEAR(hit->distance, 4.0f, 1e-3f);
    if (GetParam() != Removal::DESTROY_NODE) ball.SetPosition({5, 0, 0});
    Run(5);
    const std::vector<std::string> expected =
        GetParam() == Removal::DISABLE_BEFORE_ENTERING ? std::vector<std::string>{} : std::vector<std::string>{"enter:Gate"};
    EXPECT_EQ(ballTexts, expected);
    std::vector<std::string> gateExpected;
    if (GetParam() != Removal::DISABLE_BEFORE_ENTERING) gateExpected.push_back("enter:Ball");
    EXPECT_EQ(gateLog.Texts(), gateExpected) << "no trigger-left for a collider that left the world";
}

INSTANTIATE_TEST_SUITE_P(Physics, LeavingTheWorld,
                         ::testing::Values(Removal::DISABLE_COLLIDER, Removal::DEACTIVATE_NODE, Removal::DESTROY_NODE,
                                           Removal::DISABLE_BEFORE_ENTERING));

TEST_F(PhysicsFixture, ReenabledColliderEntersAgain) {
    Node& gate = TriggerBox("Gate", {0, 0, 0}, {2, 2, 2});
    auto& gateLog = gate.AddComponent<ContactLog>();
    Node& ball = KinematicTriggerBall("Ball", {0, 0, 0});
    Run(2);
    ball.SetActive(false);
    Run(2);
    ball.SetActive(true);
    Run(2);
    EXPECT_EQ(gateLog.Texts(), (std::vector<std::string>{"enter:Ball", "enter:Ball"}));
}

// ---------------------------------------------------------------- layers

TEST_F(PhysicsFixture, LayerExcludedFromGroundFallsThroughAndRunTimeChangesTakeEffect) {
    const int ball = Layers::Add("Ball");
    const int ballFinal = Layers::Add("BallFinal");
    Ground();
    World().IgnoreLayerCollision(ballFinal, 0);
    EXPECT_TRUE(World().GetIgnoreLayerCollision(0, ballFinal));
    EXPECT_FALSE(World().GetIgnoreLayerCollision(0, ball));

    Node& through = Ball("Through", {0, 2, 0});
    through.SetLayer(ballFinal);
    auto& throughLog = through.AddComponent<ContactLog>();
    Node& rests = Ball("Rests", {3, 2, 0});
    rests.SetLayer(ball);
    Run(90);
    EXPECT_LT(through.Position().y, -3.0f);
    EXPECT_TRUE(throughLog.entries.empty()) << "no events between layers that do not meet";
    EXPECT_NEAR(rests.Position().y, 0.5f, 0.02f);

    // Switched at run time: it drops through on the next steps.
    rests.SetLayer(ballFinal);
    Run(60);
    EXPECT_LT(rests.Position().y, -1.0f);
}

TEST_F(PhysicsFixture, LayerChangeWhileInsideATriggerSendsNoSecondEnter) {
    const int ball = Layers::Add("Ball");
    const int ballFinal = Layers::Add("BallFinal");
    Node& hole = TriggerBox("Hole", {0, 0, 0}, {2, 2, 2});
    hole.SetTag("HoleCore");
    Node& n = KinematicTriggerBall("Ball", {0, 0, 0});
    n.SetLayer(ball);
    auto& log = n.AddComponent<ContactLog>();
    Run(2);
    n.SetLayer(ballFinal);
    Run(2);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"enter:Hole"});
    // A matrix change that parts the layers ends the contact.
    World().IgnoreLayerCollision(ballFinal, 0);
    Run(1);
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"enter:Hole", "exit:Hole"}));
}

// Kinematic trigger spheres alone on a self-ignoring layer can be tested outside Bullet's world. The
// events every node gets, and their order within each step, must be the ones Bullet's world gives:
// the same crowd is driven through the same course of shapes with the engine's test and without.
struct SwarmRun {
    std::vector<std::string> events;  // "<step> <receiver> <kind>:<other>" in delivery order
    size_t swarmed = 0;
    std::vector<glm::vec3> heap;  // where the dynamic balls the crowd ran through came to rest
};
class EventRecorder : public Component {
public:
    std::vector<std::string>* out = nullptr;
    void OnTriggerEnter(Collider& other) override { Add("enter:" + other.GetNode().Name()); }
    void OnTriggerExit(Collider& other) override { Add("exit:" + other.GetNode().Name()); }
    void OnCollisionEnter(Collision& c) override { Add("collision:" + c.GetNode().Name()); }

private:
    void Add(const std::string& what) {
        out->push_back(std::to_string(GetScene().Get<PhysicsWorld>().StepCount()) + " " + GetNode().Name() + " " + what);
    }
};

SwarmRun RunSwarmCourse(bool outsideBullet, bool insertsBatched = true) {
    Time::Reset();
    Layers::Reset();
    SwarmRun run;
    Scene scene;
    PhysicsWorld& world = scene.Get<PhysicsWorld>();
    world.SetSwarmOutsideBullet(outsideBullet);
    world.SetInsertsBatched(insertsBatched);
    const int crowd = Layers::Add("CrowdBall");
    const int loose = Layers::Add("Ball");
    const int ground = Layers::Add("Ground");
    world.IgnoreLayerCollision(crowd, crowd);
    world.IgnoreLayerCollision(crowd, ground);
    auto record = [&](Node& n) { n.AddComponent<EventRecorder>().out = &run.events; };
    auto box = [&](const std::string& name, glm::vec3 at, glm::vec3 size, bool trigger, glm::vec3 euler) -> Node& {
        Node& n = scene.CreateNode(name);
        n.SetPosition(at);
        n.SetEulerAngles(euler);
        auto& c = n.AddComponent<BoxCollider>();
        c.SetSize(size);
        c.SetIsTrigger(trigger);
        record(n);
        return n;
    };
    // A gate across the road, a turned obstacle, a solid wall piece, a ground the crowd ignores.
    box("Gate", {0, 0, 6}, {12, 4, 0.5f}, true, {0, 0, 0});
    box("Turned", {1.5f, 0, 12}, {2, 3, 2}, true, {0, 35, 10});
    box("Wall", {-2.5f, 0, 16}, {1, 3, 1}, false, {0, 0, 0});
    box("Ground", {0, -0.9f, 20}, {30, 1, 60}, false, {0, 0, 0}).SetLayer(ground);
    // A ramp by its mesh, scaled.
    Node& ramp = scene.CreateNode("Ramp");
    ramp.SetPosition({0, 0, 24});
    ramp.SetLocalScale({6, 1, 2});
    ramp.AddComponent<MeshCollider>().SetSharedMesh(MeshShapes::Builtin("box"));
    record(ramp);
    // A moving obstacle with its own kinematic body, loose balls to collect (spheres with bodies),
    // and a dynamic ball falling through the crowd's path.
    Node& sweeper = box("Sweeper", {-6, 0, 30}, {1, 2, 1}, true, {0, 0, 0});
    sweeper.AddComponent<RigidBody>().SetIsKinematic(true);
    for (int i = 0; i < 5; ++i) {
        Node& b = scene.CreateNode("Loose" + std::to_string(i));
        b.SetPosition({-2.0f + static_cast<float>(i), 0, 9.0f + 2.0f * static_cast<float>(i)});
        b.SetLayer(loose);
        b.AddComponent<RigidBody>().SetIsKinematic(true);
        b.AddComponent<SphereCollider>().SetIsTrigger(true);
        record(b);
    }
    // A ball resting where the later stretch of course will be laid.
    Node& waiting = scene.CreateNode("Waiting");
    waiting.SetPosition({2.5f, 0, 37});
    waiting.SetLayer(loose);
    waiting.AddComponent<RigidBody>().SetIsKinematic(true);
    waiting.AddComponent<SphereCollider>().SetIsTrigger(true);
    record(waiting);
    Node& faller = scene.CreateNode("Faller");
    faller.SetPosition({0.5f, 6, 20});
    faller.SetLayer(loose);
    faller.AddComponent<RigidBody>();
    faller.AddComponent<SphereCollider>();
    record(faller);

    // A heap of solid balls dropped onto the ground across the crowd's path: they bounce off each
    // other while the crowd's triggers pass through them, as the thrown balls of a payout do.
    std::vector<Node*> heap;
    for (int i = 0; i < 12; ++i) {
        Node& b = scene.CreateNode("Heap" + std::to_string(i));
        b.SetPosition({-1.5f + 0.55f * static_cast<float>(i % 6), 0.5f + 0.9f * static_cast<float>(i / 6),
                       15.0f + 0.3f * static_cast<float>(i % 4)});
        b.SetLayer(loose);
        b.AddComponent<RigidBody>();
        b.AddComponent<SphereCollider>();
        heap.push_back(&b);
    }

    // The crowd: a carpet of 5 x 6 trigger spheres moving on, swaying, one of them scaled up;
    // every other one moved as the crowd's followers are (MoveTo keeps its turn and scale clean),
    // and two of those scaled and turned on the way.
    std::vector<Node*> balls;
    for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 5; ++col) {
            Node& b = scene.CreateNode("C" + std::to_string(row * 5 + col));
            b.SetPosition({-2.0f + static_cast<float>(col), 0, -0.9f * static_cast<float>(row)});
            b.SetLayer(crowd);
            b.AddComponent<RigidBody>().SetIsKinematic(true);
            b.AddComponent<SphereCollider>().SetIsTrigger(true);
            record(b);
            balls.push_back(&b);
        }
    balls[7]->SetLocalScale(glm::vec3(1.6f));
    for (int i = 0; i < 420; ++i) {
        const float t = static_cast<float>(i) * kDt;
        for (size_t k = 0; k < balls.size(); ++k) {
            glm::vec3 p = balls[k]->Position();
            p.z += 0.1f;
            p.x += 0.03f * std::sin(3.0f * t + static_cast<float>(k));
            if (k % 2) {
                balls[k]->MoveTo(p);
            } else {
                balls[k]->SetPosition(p);
            }
        }
        if (i == 100) balls[21]->SetLocalScale(glm::vec3(1.7f));
        if (i == 110) balls[23]->SetLocalEulerAngles({0.0f, 40.0f, 25.0f});
        if (i == 230) balls[21]->SetLocalScale(glm::vec3(0.6f));
        sweeper.SetPosition({-6.0f + 12.0f * std::fabs(std::sin(0.8f * t)), 0, 30});
        if (i == 150) balls[3]->GetComponent<SphereCollider>()->SetEnabled(false);  // a loss
        if (i == 200) balls[3]->GetComponent<SphereCollider>()->SetEnabled(true);
        if (i == 260) balls[12]->SetLayer(loose);  // thrown: meets its own kind and the ground again
        if (i == 300) {
            // A second stretch of course joins at once ahead of the crowd, once the first has
            // settled into Bullet's tree of resting objects: one piece on the resting ball, one
            // across the moving obstacle's path.
            for (int k = 0; k < 12; ++k)
                box("Late" + std::to_string(k), {-3.0f + 0.6f * static_cast<float>(k % 10), 0, 33.0f + 0.7f * static_cast<float>(k)},
                    {0.5f, 2, 0.4f}, k % 3 != 0, {0, 0, 0});
            box("LateOnBall", {2.5f, 0, 37}, {1, 1, 1}, false, {0, 0, 0});
            box("LateOnPath", {4.5f, 0, 30}, {0.5f, 2, 0.5f}, true, {0, 0, 0});
        }
        scene.Step(kDt);
        run.swarmed = std::max(run.swarmed, world.SwarmCount());
    }
    for (Node* b : heap) run.heap.push_back(b->Position());
    Layers::Reset();
    return run;
}

// Both runs heard the same events in the same order, and the solid balls came to rest at the
// very same points.
void ExpectSameRun(const SwarmRun& run, const SwarmRun& expected) {
    ASSERT_EQ(run.events.size(), expected.events.size());
    for (size_t i = 0; i < expected.events.size(); ++i) ASSERT_EQ(run.events[i], expected.events[i]) << "event " << i;
    ASSERT_EQ(run.heap.size(), expected.heap.size());
    for (size_t i = 0; i < expected.heap.size(); ++i) {
        EXPECT_EQ(run.heap[i].x, expected.heap[i].x) << "Heap" << i;
        EXPECT_EQ(run.heap[i].y, expected.heap[i].y) << "Heap" << i;
        EXPECT_EQ(run.heap[i].z, expected.heap[i].z) << "Heap" << i;
    }
}

TEST(PhysicsSwarm, GivesTheEventsAndOrderOfBulletsWorld) {
    const SwarmRun bullet = RunSwarmCourse(false);
    const SwarmRun swarm = RunSwarmCourse(true);
    EXPECT_EQ(bullet.swarmed, 0u);
    EXPECT_EQ(swarm.swarmed, 30u) << "the crowd was tested outside Bullet's world";
    // The course reaches every kind of contact.
    for (const char* what : {" enter:Gate", " exit:Gate", " enter:Turned", " enter:Wall", " enter:Ramp", " enter:Sweeper",
                             " enter:Loose", " exit:Loose", " enter:Faller", " C12 enter:Ground"}) {
        EXPECT_TRUE(std::any_of(bullet.events.begin(), bullet.events.end(),
                                [&](const std::string& e) { return e.find(what) != std::string::npos; }))
            << what;
    }
    // The solver meets the solid balls' contacts in the same order whether or not the crowd's
    // trigger pairs sit in Bullet's lists, so the heap comes to rest at the very same points.
    ExpectSameRun(swarm, bullet);
}

// Objects that join the world in one step enter Bullet's tree together, in an order of their own:
// the course, a stretch added later and single re-added colliders must give the events, their
// order and the solid balls' paths of the one-by-one insertion, with the crowd in the swarm and in
// Bullet's world.
class PhysicsInsertBatch : public ::testing::TestWithParam<bool> {};
TEST_P(PhysicsInsertBatch, GivesTheEventsAndPathsOfInsertingOneByOne) {
    const SwarmRun single = RunSwarmCourse(GetParam(), false);
    const SwarmRun batched = RunSwarmCourse(GetParam(), true);
    for (const char* what : {" enter:Late", " exit:Late", "Waiting enter:LateOnBall", "Sweeper enter:LateOnPath", " enter:Gate"}) {
        EXPECT_TRUE(std::any_of(single.events.begin(), single.events.end(),
                                [&](const std::string& e) { return e.find(what) != std::string::npos; }))
            << what;
    }
    ExpectSameRun(batched, single);
}
INSTANTIATE_TEST_SUITE_P(OutsideAndInsideBullet, PhysicsInsertBatch, ::testing::Bool());

// A lost ball's collider is off until its re-layout while the ball moves on with the crowd: its
// body, left without a shape, still reports the moves it makes, meets nothing while bare, and comes
// back at the place it has reached once the collider returns; with the crowd tested outside
// Bullet's world and inside it.
class PhysicsBareBody : public PhysicsFixture, public ::testing::WithParamInterface<bool> {};
TEST_P(PhysicsBareBody, KinematicBodyWithoutColliderFollowsItsNodeAndMeetsTriggersAgain) {
    World().SetSwarmOutsideBullet(GetParam());
    const int crowd = Layers::Add("Crowd");
    World().IgnoreLayerCollision(crowd, crowd);
    TriggerBox("Gate", {0, 0, 5}, {4, 4, 1});
    Node& ball = KinematicTriggerBall("B", {0, 0, 0});
    ball.SetLayer(crowd);
    auto& log = ball.AddComponent<ContactLog>();
    Run(2);
    ball.GetComponent<SphereCollider>()->SetEnabled(false);
    for (int i = 0; i < 80; ++i) {
        ball.SetPosition(ball.Position() + glm::vec3(0, 0, 0.1f));
        Run(1);
    }
    EXPECT_TRUE(log.Texts().empty()) << "through the gate without a collider";
    EXPECT_NEAR(ball.GetComponent<RigidBody>()->Velocity().z, 0.1f / kDt, 1e-2f);
    ball.SetPosition({0, 0, 5});
    ball.GetComponent<SphereCollider>()->SetEnabled(true);
    Run(2);
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"enter:Gate"}));
}
INSTANTIATE_TEST_SUITE_P(OutsideAndInsideBullet, PhysicsBareBody, ::testing::Bool());

// The life of a pooled crowd ball: its collider lost, then the ball switched off and back on. A
// big ball's sphere, freed by the loss, is reused by the next sphere built; that one must meet the
// gate at its own radius, and the lost ball must meet it again at its own once it returns.
TEST_P(PhysicsBareBody, SpheresFreedByLossesComeBackAtTheRadiusOfTheirNewCollider) {
    World().SetSwarmOutsideBullet(GetParam());
    const int crowd = Layers::Add("Crowd");
    World().IgnoreLayerCollision(crowd, crowd);
    TriggerBox("Gate", {0, 0, 5}, {4, 4, 1});  // faces at z 4.5 and 5.5
    Node& big = KinematicTriggerBall("Big", {10, 0, 0});
    big.SetLayer(crowd);
    big.GetComponent<SphereCollider>()->SetRadius(2.0f);
    auto& bigLog = big.AddComponent<ContactLog>();
    Run(2);
    big.GetComponent<SphereCollider>()->SetEnabled(false);
    Run(1);
    big.SetActive(false);  // back to the pool: its body goes too
    Run(1);

    Node& small = scene.CreateNode("Small");
    small.SetPosition({0, 0, 6.5f});  // 1 past the face: the big sphere would reach, this one not
    small.SetLayer(crowd);
    small.AddComponent<RigidBody>().SetIsKinematic(true);
    auto& sphere = small.AddComponent<SphereCollider>();
    sphere.SetIsTrigger(true);
    sphere.SetRadius(0.25f);
    auto& smallLog = small.AddComponent<ContactLog>();
    Run(2);
    EXPECT_TRUE(smallLog.Texts().empty()) << "met the gate at a radius not its own";
    small.SetPosition({0, 0, 5.7f});
    Run(2);
    EXPECT_EQ(smallLog.Texts(), (std::vector<std::string>{"enter:Gate"}));

    // Taken from the pool again, with its collider back: 1.5 from the face, inside its radius.
    big.GetComponent<SphereCollider>()->SetEnabled(true);
    big.SetPosition({0, 0, 7.0f});
    big.SetActive(true);
    Run(2);
    EXPECT_EQ(bigLog.Texts(), (std::vector<std::string>{"enter:Gate"}));
}

// A packed crowd on a layer that ignores itself is kept apart from the rest of the world for speed;
// it must still meet everything else: a plain trigger, objects of another self-ignoring layer, and
// a moving body, and meet itself again once the matrix lets it.
TEST_F(PhysicsFixture, CrowdOnASelfIgnoringLayerMeetsEverythingElseAndItselfOnceAllowed) {
    const int swarm = Layers::Add("Swarm");
    const int sweep = Layers::Add("Sweep");
    World().IgnoreLayerCollision(swarm, swarm);
    World().IgnoreLayerCollision(sweep, sweep);
    TriggerBox("Box", {0, 0, 0}, {2, 6, 2});
    Node& gate = TriggerBox("Sweep", {6, 0, 0}, {2, 6, 2});
    gate.SetLayer(sweep);
    // Comes the other way through the crowd, a moving body of the default layer.
    Node& runner = KinematicTriggerBall("Runner", {20, -0.6f, 0});

    // Neighbours 0.9 apart overlap (radius 0.5): they would pair if the layer met itself.
    std::vector<Node*> balls;
    std::vector<ContactLog*> logs;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            Node& b = KinematicTriggerBall("B" + std::to_string(row * 4 + col),
                                           {-6.0f - 0.9f * static_cast<float>(col), 0.9f * static_cast<float>(row), 0});
            b.SetLayer(swarm);
            balls.push_back(&b);
            logs.push_back(&b.AddComponent<ContactLog>());
        }
    for (int i = 0; i < 200; ++i) {
        for (Node* b : balls) b->SetPosition(b->Position() + glm::vec3(0.12f, 0, 0));
        runner.SetPosition(runner.Position() - glm::vec3(0.05f, 0, 0));
        scene.Step(kDt);
    }
    for (size_t i = 0; i < balls.size(); ++i) {
        std::vector<std::string> texts = logs[i]->Texts();
        // The runner, just under the bottom row, meets that row only, where the paths cross.
        std::erase_if(texts, [](const std::string& t) { return t.ends_with(":Runner"); });
        EXPECT_EQ(texts, (std::vector<std::string>{"enter:Box", "exit:Box", "enter:Sweep", "exit:Sweep"}))
            << balls[i]->Name();
    }
    int runnerMeetings = 0;
    for (ContactLog* log : logs)
        for (const std::string& t : log->Texts()) runnerMeetings += t == "enter:Runner";
    EXPECT_EQ(runnerMeetings, 4) << "the four balls of the bottom row";

    // Allowed to meet itself: overlapping neighbours enter each other; B0 has two (B1, B4).
    World().IgnoreLayerCollision(swarm, swarm, false);
    for (ContactLog* log : logs) log->entries.clear();
    Run(2);
    EXPECT_EQ(logs[0]->Texts(), (std::vector<std::string>{"enter:B1", "enter:B4"}));
}

TEST_F(PhysicsFixture, SceneFileSectionSetsGravityAndLayerMatrix) {
    const char* text = R"({
      "layers": ["Ball", "BallFinal", "Ground"],
      "physics": {"gravity": [0, -20, 0], "ignoreLayerCollisions": [["BallFinal", "Ground"]]},
      "nodes": [
        {"name": "Floor", "layer": "Ground", "components": [{"type": "BoxCollider", "size": [10, 1, 10]}]},
        {"name": "B", "position": [0, 3, 0], "layer": "Ball",
         "components": [{"type": "RigidBody", "mass": 2}, {"type": "SphereCollider", "radius": 0.25, "isTrigger": false}]}
      ]})";
    SceneFile::Parse(text, "s.json")->BuildInto(scene);
    EXPECT_EQ(World().Gravity(), glm::vec3(0, -20, 0));
    EXPECT_TRUE(World().GetIgnoreLayerCollision(Layers::NameToLayer("Ground"), Layers::NameToLayer("BallFinal")));
    EXPECT_FALSE(World().GetIgnoreLayerCollision(Layers::NameToLayer("Ground"), Layers::NameToLayer("Ball")));
    Node* b = scene.Find("B");
    ASSERT_TRUE(b);
    EXPECT_FLOAT_EQ(b->GetComponent<RigidBody>()->Mass(), 2.0f);
    Run(120);
    EXPECT_NEAR(b->Position().y, 0.5f + 0.25f, 0.02f);

    Scene other;
    try {
        SceneFile::Parse(R"({"physics": {"ignoreLayerCollisions": [["Nope", "Default"]]}})", "bad.json")->BuildInto(other);
        FAIL() << "unknown layer accepted";
    } catch (const AssetError& e) {
        EXPECT_EQ(e.JsonPath(), "/physics/ignoreLayerCollisions/0/0");
    }
}

// ---------------------------------------------------------------- hot path

class QuietCounter : public Component {
public:
    void OnTriggerEnter(Collider&) override { ++count; }
    void OnTriggerExit(Collider&) override { ++count; }
    void OnCollisionEnter(Collision&) override { ++count; }
    int count = 0;
};

TEST_F(PhysicsFixture, SteadyStateStepsAllocateNothing) {
    if (!test_support::AllocationCountingAvailable()) GTEST_SKIP() << "allocation counting needs the plain operator new";
    Ground({60, 1, 60});
    for (int i = 0; i < 8; ++i) TriggerBox("Gate", {0, 0.5f, 3.0f * i}, {10, 2, 0.5f});
    std::vector<Node*> crowd;
    for (int i = 0; i < 100; ++i) {
        Node& b = KinematicTriggerBall("Ball", {0, 0, 0});
        b.AddComponent<QuietCounter>();
        crowd.push_back(&b);
    }
    std::vector<RigidBody*> heap;
    for (int i = 0; i < 50; ++i) {
        Node& b = Ball("Heap", {(i % 10) * 1.2f - 20.0f, 0.5f, (i / 10) * 1.2f});
        b.AddComponent<QuietCounter>();
        heap.push_back(b.GetComponent<RigidBody>());
    }
    // The crowd loops over the same path, so one lap fills every pool to its size.
    auto lap = [&] {
        for (int step = 0; step < 240; ++step) {
            const float z = step * 0.1f;
            for (size_t i = 0; i < crowd.size(); ++i)
                crowd[i]->SetPosition({(i % 10) * 1.1f - 5.0f, 0.5f, z + (i / 10) * 1.1f});
            for (RigidBody* b : heap) b->WakeUp();
            scene.Step(kDt);
        }
    };
    lap();
    lap();
    test_support::StartCountingAllocations();
    std::string probe(100, 'x');  // the counter itself works
    ASSERT_EQ(test_support::StopCountingAllocations(), 1);
    test_support::StartCountingAllocations();
    lap();
    EXPECT_EQ(test_support::StopCountingAllocations(), 0);
    EXPECT_GT(crowd[0]->GetComponent<QuietCounter>()->count, 0) << "the load did produce contacts";
}

// A crowd re-laid from a carpet into a column in one frame, as a gate's switch does: the column
// spans twenty times the road, so its step slices far more of it, finds more objects in its
// bounds and meets more of them at once than any step of the carpet did. The lists that step
// fills were sized as the balls joined, so it takes nothing from the heap.
TEST_F(PhysicsFixture, FirstStepOfACrowdReshapedAllocatesNothing) {
    if (!test_support::AllocationCountingAvailable()) GTEST_SKIP() << "allocation counting needs the plain operator new";
    const int crowdLayer = Layers::Add("Crowd");
    World().IgnoreLayerCollision(crowdLayer, crowdLayer);
    // Narrow bars across the middle of the road, one every ten units.
    for (int i = 0; i < 24; ++i) TriggerBox("Bar", {0, 0, 10.0f * i + 5.0f}, {2, 2, 0.5f});
    std::vector<Node*> crowd;
    for (int i = 0; i < 200; ++i) {
        Node& b = KinematicTriggerBall("Ball", {(i % 20) * 1.1f - 11.0f, 0, (i / 20) * 1.1f});
        b.SetLayer(crowdLayer);
        b.AddComponent<QuietCounter>();
        crowd.push_back(&b);
    }
    for (int step = 0; step < 30; ++step) {
        for (Node* b : crowd) b->SetPosition(b->Position() + glm::vec3(0, 0, 0.01f));
        scene.Step(kDt);
    }
    int met = 0;
    for (Node* b : crowd) met += b->GetComponent<QuietCounter>()->count;
    ASSERT_EQ(World().SwarmCount(), crowd.size()) << "the crowd is tested outside Bullet's world";
    test_support::StartCountingAllocations();
    for (size_t i = 0; i < crowd.size(); ++i) crowd[i]->SetPosition({0, 0, static_cast<float>(i) * 1.1f});
    scene.Step(kDt);
    EXPECT_EQ(test_support::StopCountingAllocations(), 0);
    int metAfter = 0;
    for (Node* b : crowd) metAfter += b->GetComponent<QuietCounter>()->count;
    EXPECT_GE(metAfter - met, 20) << "the column met more bars at once than the carpet ever did";
}

// Balls dropping into a hole switch layer on the way in and out, and a thrown ball goes from
// trigger to solid with a new radius: each re-adds its object to Bullet, which frees and takes a
// proxy and tree nodes. Once those blocks are in the engine's pool the switches take nothing.
TEST_F(PhysicsFixture, ReAddingObjectsOnceWarmAllocatesNothing) {
    if (!test_support::AllocationCountingAvailable()) GTEST_SKIP() << "allocation counting needs the plain operator new";
    const int ball = Layers::Add("Ball");
    const int ballFinal = Layers::Add("BallFinal");
    Ground({60, 1, 60});
    TriggerBox("Hole", {0, 0.5f, 0}, {4, 2, 4});
    std::vector<Node*> rolling;
    for (int i = 0; i < 20; ++i) {
        Node& b = Ball("Ball", {(i % 5) * 1.2f - 3.0f, 0.5f, (i / 5) * 1.2f - 2.0f});
        b.AddComponent<QuietCounter>();
        rolling.push_back(&b);
    }
    Node& thrown = KinematicTriggerBall("Thrown", {10, 0.5f, 0});
    auto switches = [&](int steps) {
        for (int step = 0; step < steps; ++step) {
            for (size_t i = 0; i < rolling.size(); ++i)
                rolling[i]->SetLayer((step + static_cast<int>(i)) % 2 ? ballFinal : ball);
            auto& sphere = *thrown.GetComponent<SphereCollider>();
            sphere.SetIsTrigger(step % 2 == 0);
            sphere.SetRadius(step % 2 ? 0.5f : 0.25f);
            scene.Step(kDt);
        }
    };
    switches(30);
    test_support::StartCountingAllocations();
    switches(60);
    EXPECT_EQ(test_support::StopCountingAllocations(), 0);
    EXPECT_GT(BulletMemory::IdleBlocks(), 0u) << "Bullet's freed blocks wait in the engine's pool";
}

// A crowd's mass loss and its re-layout, as the game plays them: every collider off in one step,
// then the dead returned to the pool (node off, collider back on) and taken out again. Once one
// round has filled the pools, a round takes nothing from the heap: no collider's sphere is freed
// and built again, and no list grows; with the crowd tested outside Bullet's world and inside it.
class PhysicsMassLoss : public PhysicsFixture, public ::testing::WithParamInterface<bool> {};
TEST_P(PhysicsMassLoss, LossesAndReturnsOnceWarmAllocateNothing) {
    if (!test_support::AllocationCountingAvailable()) GTEST_SKIP() << "allocation counting needs the plain operator new";
    World().SetSwarmOutsideBullet(GetParam());
    const int crowdLayer = Layers::Add("Crowd");
    World().IgnoreLayerCollision(crowdLayer, crowdLayer);
    TriggerBox("Wall", {0, 0, 5}, {40, 4, 12});  // over the whole crowd
    std::vector<Node*> crowd;
    for (int i = 0; i < 200; ++i) {
        Node& b = KinematicTriggerBall("Ball", {(i % 20) * 1.1f - 11.0f, 0, (i / 20) * 1.1f});
        b.SetLayer(crowdLayer);
        b.AddComponent<QuietCounter>();
        crowd.push_back(&b);
    }
    auto round = [&] {
        for (int step = 0; step < 6; ++step) {
            for (Node* b : crowd) b->SetPosition(b->Position() + glm::vec3(0, 0, 0.05f));
            scene.Step(kDt);
        }
        for (Node* b : crowd) b->GetComponent<SphereCollider>()->SetEnabled(false);
        Run(3);
        for (size_t i = 0; i < crowd.size(); ++i) {
            Node& b = *crowd[i];
            b.SetActive(false);
            b.GetComponent<SphereCollider>()->SetEnabled(true);
            b.SetPosition({(i % 20) * 1.1f - 11.0f, 0, (i / 20) * 1.1f});
            b.SetActive(true);
        }
        Run(3);
    };
    round();
    round();
    const int met = crowd[150]->GetComponent<QuietCounter>()->count;
    test_support::StartCountingAllocations();
    round();
    EXPECT_EQ(test_support::StopCountingAllocations(), 0);
    EXPECT_GT(crowd[150]->GetComponent<QuietCounter>()->count, met) << "the round did reach the wall";
}
INSTANTIATE_TEST_SUITE_P(OutsideAndInsideBullet, PhysicsMassLoss, ::testing::Bool());

// ---------------------------------------------------------------- a body switched off and on

// A ball's path from a height down to rest on the ground, step by step, and the step it falls
// asleep at (-1: never within the run).
struct Fall {
    std::vector<glm::vec3> path;
    int asleepAt = -1;
};
Fall FallFrom(Scene& scene, Node& ball, int steps) {
    Fall fall;
    auto& rb = *ball.GetComponent<RigidBody>();
    for (int i = 0; i < steps; ++i) {
        scene.Step(kDt);
        fall.path.push_back(ball.Position());
        if (fall.asleepAt < 0 && rb.IsSleeping()) fall.asleepAt = i;
    }
    return fall;
}

// A body switched off keeps what Bullet made for it and gets it back when switched on; it must
// then move exactly as a new body would: awake, no time toward sleep, no pose, velocity or force of
// its own life before. The ball here fell asleep on the ground and was pushed as it went.
TEST_F(PhysicsFixture, BodySwitchedOffAndOnMovesAsANewBodyWould) {
    constexpr int kSteps = 300;
    Ground();
    Node& ball = Ball("Ball", {0, 3, 0});
    Run(240);
    auto& rb = *ball.GetComponent<RigidBody>();
    ASSERT_TRUE(rb.IsSleeping()) << "the fixture needs a body Bullet has put to sleep";
    // A force waits in Bullet's object for the next step, which never comes for this one.
    rb.AddForce({40, 500, 0});
    ball.SetActive(false);
    rb.SetVelocity({0, 1, 0});
    rb.SetAngularVelocity({0, 0.04f, 0});
    ball.SetPosition({1, 3, -1});
    ball.SetActive(true);
    const Fall again = FallFrom(scene, ball, kSteps);

    Scene fresh;
    Node& ground = fresh.CreateNode("Ground");
    ground.SetPosition({0, -0.5f, 0});
    ground.AddComponent<BoxCollider>().SetSize({20, 1, 20});
    Node& other = fresh.CreateNode("Ball");
    other.SetPosition({1, 3, -1});
    auto& otherRb = other.AddComponent<RigidBody>();
    otherRb.SetVelocity({0, 1, 0});
    otherRb.SetAngularVelocity({0, 0.04f, 0});
    other.AddComponent<SphereCollider>();
    const Fall first = FallFrom(fresh, other, kSteps);

    EXPECT_GE(first.asleepAt, 0) << "the new body comes to rest within the run";
    EXPECT_EQ(again.asleepAt, first.asleepAt);
    for (int i = 0; i < kSteps; ++i) ASSERT_EQ(again.path[i], first.path[i]) << "step " << i;
}

// What a body out of the world reports and starts with again: its velocities as they were when it
// left, unless game code set others meanwhile; a kinematic trigger's velocity is its last move,
// and once let go it is at rest.
struct OffCase {
    const char* name;
    bool kinematicTrigger;
    bool releaseBeforeLeaving;  // SetIsKinematic(false) in the frame it leaves
    bool setWhileOff;           // SetAngularVelocity while it is out
};
class BodyOutOfTheWorld : public PhysicsFixture, public ::testing::WithParamInterface<std::tuple<OffCase, bool>> {};
TEST_P(BodyOutOfTheWorld, KeepsItsVelocitiesUntilSetAndStartsWithThem) {
    const OffCase c = std::get<0>(GetParam());
    World().SetSwarmOutsideBullet(std::get<1>(GetParam()));
    const int crowd = Layers::Add("Crowd");
    World().IgnoreLayerCollision(crowd, crowd);
    Node& ball = c.kinematicTrigger ? KinematicTriggerBall("B", {0, 0, 0}) : Ball("B", {0, 0, 0});
    ball.SetLayer(crowd);
    auto& rb = *ball.GetComponent<RigidBody>();
    rb.SetUseGravity(false);
    const glm::vec3 spin(0.5f, -1.5f, 3.0f);
    rb.SetAngularVelocity(spin);
    const glm::vec3 move(0, 0, 0.1f);
    for (int i = 1; i <= 3; ++i) {
        if (c.kinematicTrigger) ball.SetPosition(move * static_cast<float>(i));
        Run(1);
    }
    if (!c.kinematicTrigger) rb.SetVelocity({1, 2, 3});
    const glm::vec3 spinBefore = rb.AngularVelocity();
    if (c.releaseBeforeLeaving) rb.SetIsKinematic(false);
    ball.SetActive(false);

    glm::vec3 velocity(1, 2, 3);
    if (c.kinematicTrigger) velocity = c.releaseBeforeLeaving ? glm::vec3(0.0f) : move / kDt;
    EXPECT_NEAR(glm::length(rb.Velocity() - velocity), 0.0f, 1e-3f);
    glm::vec3 spinAfter = c.releaseBeforeLeaving ? glm::vec3(0.0f) : spinBefore;
    if (c.setWhileOff) {
        spinAfter = {-4, 0, 0.25f};
        rb.SetAngularVelocity(spinAfter);
    }
    EXPECT_EQ(rb.AngularVelocity(), spinAfter);
    Run(2);
    EXPECT_EQ(rb.AngularVelocity(), spinAfter) << "out of the world nothing changes it";
    ball.SetActive(true);
    EXPECT_EQ(rb.AngularVelocity(), spinAfter) << "back in the world it starts with it";
}
INSTANTIATE_TEST_SUITE_P(
    OutsideAndInsideBullet, BodyOutOfTheWorld,
    ::testing::Combine(::testing::Values(OffCase{"Dynamic", false, false, false}, OffCase{"DynamicSetWhileOff", false, false, true},
                                         OffCase{"KinematicTrigger", true, false, false},
                                         OffCase{"KinematicTriggerSetWhileOff", true, false, true},
                                         OffCase{"TriggerLetGoAsItLeaves", true, true, false}),
                       ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Outside" : "Inside");
    });

// A body out of the world still holds Bullet's object when its component is destroyed, or when
// the whole scene goes with it; neither may leak the object or touch it after it is freed (the
// sanitizer build checks both), and the other bodies held keep coming back.
TEST_F(PhysicsFixture, BodiesHeldOutOfTheWorldGoWithTheirComponentOrTheirScene) {
    Node& a = Ball("A", {0, 2, 0});
    Node& b = Ball("B", {2, 2, 0});
    Run(2);
    a.SetActive(false);
    b.SetActive(false);
    scene.Destroy(*a.GetComponent<RigidBody>());
    Run(1);
    EXPECT_EQ(World().BodyCount(), 0u);
    b.SetActive(true);
    EXPECT_EQ(World().BodyCount(), 1u) << "the other one comes back";
    b.SetActive(false);

    auto other = std::make_unique<Scene>();
    Node& c = other->CreateNode("C");
    auto& rb = c.AddComponent<RigidBody>();
    c.AddComponent<SphereCollider>();
    rb.SetUseGravity(false);
    rb.SetAngularVelocity({0, 0, 2});
    other->Step(kDt);
    c.SetActive(false);
    other.reset();
}

// Records in one list, shared by a crowd, the order its balls hear their contacts in.
class OrderLog : public Component {
public:
    void OnTriggerEnter(Collider&) override { order->push_back(id); }
    void OnTriggerExit(Collider&) override { order->push_back(-id); }
    std::vector<int>* order = nullptr;
    int id = 0;
};

// Hundreds of pairs begin and end in one step, found in an order that follows where the balls
// stand (the crowd's slices, or Bullet's lists); they are heard in the order of the colliders,
// here the order the balls were made in, whatever that is.
TEST_P(PhysicsMassLoss, HundredsOfContactsOfAStepAreHeardInColliderOrder) {
    World().SetSwarmOutsideBullet(GetParam());
    const int crowdLayer = Layers::Add("Crowd");
    World().IgnoreLayerCollision(crowdLayer, crowdLayer);
    Node& wall = TriggerBox("Wall", {0, 0, 500}, {80, 4, 30});
    std::vector<int> order;
    for (int i = 0; i < 300; ++i) {
        // Scattered over the wall's area, so neither z nor x follows the order they are made in.
        const int k = (i * 137) % 300;
        Node& b = KinematicTriggerBall("Ball", {(k % 30) * 2.5f - 37.0f, 0, 88.0f + (k / 30) * 2.4f});
        b.SetLayer(crowdLayer);
        auto& log = b.AddComponent<OrderLog>();
        log.order = &order;
        log.id = i + 1;
    }
    Run(2);
    ASSERT_TRUE(order.empty()) << "the wall is still away";
    std::vector<int> expected;
    for (int i = 1; i <= 300; ++i) expected.push_back(i);
    wall.SetPosition({0, 0, 100});
    Run(1);
    EXPECT_EQ(order, expected) << "all enter, in collider order";
    order.clear();
    for (int i = 1; i <= 300; ++i) expected[static_cast<size_t>(i - 1)] = -i;
    wall.SetPosition({0, 0, 500});
    Run(1);
    EXPECT_EQ(order, expected) << "all leave, in collider order";
}

// ---------------------------------------------------------------- ray casts

// Two triangles forming the unit square in the mesh's x/z plane, with tilted vertex normals.
std::shared_ptr<Mesh> Quad() {
    auto m = std::make_shared<Mesh>();
    m->positions = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
    m->normals = {{0, 1, 0}, {0.6f, 0.8f, 0}, {0, 1, 0}, {-0.6f, 0.8f, 0}};
    m->indices = {0, 2, 1, 0, 3, 2};
    return m;
}

struct RayCase {
    glm::vec3 local;  // hit point in the mesh's space
    int triangle;
    glm::vec3 barycentric;
};
class MeshRay : public PhysicsFixture, public ::testing::WithParamInterface<RayCase> {};

TEST_P(MeshRay, ReturnsTriangleIndexAndBarycentricCoordinate) {
    Node& n = scene.CreateNode("Ramp");
    n.SetPosition({2, 1, 3});
    n.SetLocalScale({4, 1, 2});
    n.AddComponent<MeshCollider>().SetSharedMesh(Quad());
    const glm::vec3 target = n.TransformPoint(GetParam().local);
    auto hit = World().Raycast(target + glm::vec3(0, 10, 0), {0, -1, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, n.GetComponent<MeshCollider>());
    EXPECT_EQ(hit->triangleIndex, GetParam().triangle);
    EXPECT_NEAR(glm::length(hit->point - target), 0.0f, 1e-3f);
    EXPECT_NEAR(hit->distance, 10.0f, 1e-3f);
    EXPECT_NEAR(hit->normal.y, 1.0f, 1e-4f);
    EXPECT_NEAR(glm::length(hit->barycentricCoordinate - GetParam().barycentric), 0.0f, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Physics, MeshRay,
                         ::testing::Values(
                             // Triangle 0 = (0,0,0) (1,0,1) (1,0,0): x > z.
                             RayCase{{0.75f, 0, 0.25f}, 0, {0.25f, 0.25f, 0.5f}},
                             RayCase{{0.9f, 0, 0.1f}, 0, {0.1f, 0.1f, 0.8f}},
                             // Triangle 1 = (0,0,0) (0,0,1) (1,0,1): z > x.
                             RayCase{{0.25f, 0, 0.75f}, 1, {0.25f, 0.5f, 0.25f}},
                             RayCase{{0.1f, 0, 0.6f}, 1, {0.4f, 0.5f, 0.1f}}));

TEST_F(PhysicsFixture, RayRespectsLayerMaskDistanceAndReportsPrimitivesWithoutTriangle) {
    const int other = Layers::Add("Other");
    Node& near = TriggerBox("Near", {0, 2, 0}, {2, 2, 2});
    near.SetLayer(other);
    Node& far = scene.CreateNode("Far");
    far.AddComponent<SphereCollider>().SetRadius(1.0f);
    auto hit = World().Raycast({0, 10, 0}, {0, -2, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(&hit->collider->GetNode(), &near);
    EXPECT_NEAR(hit->distance, 7.0f, 1e-3f);
    EXPECT_EQ(hit->triangleIndex, -1);
    hit = World().Raycast({0, 10, 0}, {0, -1, 0}, 100.0f, PhysicsWorld::kAllLayers & ~(1u << other));
    ASSERT_TRUE(hit);
    EXPECT_EQ(&hit->collider->GetNode(), &far);
    EXPECT_NEAR(hit->point.y, 1.0f, 1e-3f);
    EXPECT_FALSE(World().Raycast({0, 10, 0}, {0, -1, 0}, 5.0f));
    EXPECT_FALSE(World().Raycast({0, 10, 0}, {0, 0, 0}));
}

}  // namespace
