// Effects and balls handed out by the pool manager: burst positions and colours, and effect
// objects back in their pool 1 s after launch; the particle shut-off components.
#include "balls/DestroyParticlesOnComplete.h"
#include "support/AllocationCounter.h"
#include "support/GameScene.h"

using namespace gametest;

namespace {

class PoolManagerTest : public GameScene {
protected:
    engine::Node* ActiveMember(ObjectPool& pool) {
        for (const auto& m : pool.pool())
            if (m->ActiveSelf()) return m.Get();
        return nullptr;
    }
};

TEST_F(PoolManagerTest, DestroyBurstPlaysTwoAboveInTheGivenColourAndReturnsAfterOneSecond) {
    Build();
    Step();
    pm->LaunchDestroyFX({1, 2, 3}, {0.2f, 0.4f, 0.6f, 1});
    engine::Node* fx = ActiveMember(*pm->References.DestroyFXPool);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->Position(), glm::vec3(1, 4, 3));
    EXPECT_TRUE(fx->GetComponent<engine::ParticleSystem>()->IsPlaying());
    EXPECT_EQ(BaseColor(*fx->GetComponent<engine::ParticleSystemRenderer>()),
              glm::vec4(0.2f, 0.4f, 0.6f, 1));
    const float t0 = engine::Time::GameTime();
    RunUntil(t0 + 0.95f);
    EXPECT_TRUE(fx->ActiveSelf());
    RunUntil(t0 + 1.0f + kDt);
    EXPECT_FALSE(fx->ActiveSelf()) << "back in the pool, ready for reuse";
}

// A mass loss launches a burst per ball in one frame: only the first few of the frame play, the
// pool does not grow for the rest, and the next frame bursts again.
TEST_F(PoolManagerTest, DestroyBurstsAreCappedPerFrame) {
    Build();
    Step();
    ObjectPool& pool = *pm->References.DestroyFXPool;
    const int cap = PoolManager::kDestroyBurstsPerFrame;
    auto active = [&pool] {
        int n = 0;
        for (const auto& m : pool.pool()) n += m->ActiveSelf() ? 1 : 0;
        return n;
    };
    for (int i = 0; i < 3 * cap; ++i) pm->LaunchDestroyFX({0, 0, static_cast<float>(i)}, {1, 1, 1, 1});
    EXPECT_EQ(active(), cap);
    const size_t size = pool.pool().size();
    for (int i = 0; i < 3 * cap; ++i) pm->LaunchDestroyFX({0, 0, 0}, {1, 1, 1, 1});
    EXPECT_EQ(active(), cap);
    EXPECT_EQ(pool.pool().size(), size) << "the frame's surplus bursts took no members";
    Step();
    pm->LaunchDestroyFX({0, 0, 0}, {1, 1, 1, 1});
    EXPECT_EQ(active(), cap + 1) << "a new frame bursts again";
}

TEST_F(PoolManagerTest, StarBurstPlaysExactlyThereInAPaletteColourAtThreeQuarters) {
    Build();
    Step();
    pm->LaunchStarFX({5, -1, 7});
    engine::Node* fx = ActiveMember(*pm->References.StarFXPool);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->Position(), glm::vec3(5, -1, 7));
    const glm::vec4 c = fx->GetComponent<engine::ParticleSystem>()->main.startColor;
    EXPECT_FLOAT_EQ(c.a, 0.75f);
    bool inPalette = false;
    for (const glm::vec4& p : *tuning->BallColors) inPalette |= glm::vec3(p) == glm::vec3(c);
    EXPECT_TRUE(inPalette);
}

// A member that went back early (its own particle shut-off) and is launched again keeps its
// second launch's full second: the first launch's shut-off does not reach it.
TEST_F(PoolManagerTest, EachShutOffBelongsToItsOwnLaunch) {
    Build();
    Step();
    struct Case {
        const char* name;
        ObjectPool* pool;
        std::function<void()> launch;
    };
    const Case cases[] = {
        {"destroy burst", pm->References.DestroyFXPool.Get(), [this] { pm->LaunchDestroyFX({0, 0, 0}, {1, 1, 1, 1}); }},
        {"star burst", pm->References.StarFXPool.Get(), [this] { pm->LaunchStarFX({0, 0, 0}); }},
    };
    for (const Case& c : cases) {
        const float t0 = engine::Time::GameTime();
        c.launch();
        engine::Node* member = ActiveMember(*c.pool);
        ASSERT_NE(member, nullptr) << c.name;
        RunUntil(t0 + 0.5f);
        member->SetActive(false);
        // Every other member busy, so the next launch takes this one again.
        for (const auto& m : c.pool->pool())
            if (m.Get() != member) m->SetActive(true);
        RunUntil(t0 + 0.9f);
        c.launch();
        ASSERT_TRUE(member->ActiveSelf()) << c.name << ": the second launch took another member";
        RunUntil(t0 + 1.0f + 2 * kDt);
        EXPECT_TRUE(member->ActiveSelf()) << c.name << ": cut short by the first launch's shut-off";
        RunUntil(t0 + 1.9f + kDt);
        EXPECT_FALSE(member->ActiveSelf()) << c.name << ": its own shut-off, one second after it";
        for (const auto& m : c.pool->pool()) m->SetActive(false);
    }
}

TEST_F(PoolManagerTest, GetBallIsActiveUnderThePoolNodeKeepingItsWorldPose) {
    Build();
    Step();
    Ball& b = pm->GetBall();
    EXPECT_TRUE(b.GetNode().ActiveSelf());
    EXPECT_EQ(b.GetNode().Parent(), &pm->References.BallPool->GetNode());
}

TEST_F(PoolManagerTest, ParticleShutOffComponents) {
    CodeTemplate disabling("Disabling", [](engine::Scene& s, engine::Node* parent) -> engine::Node& {
        engine::Node& n = s.CreateNode("D", parent);
        n.AddComponent<engine::ParticleSystem>().main.duration = 0.5f;
        n.AddComponent<DisableParticlesOnComplete>();
        return n;
    });
    Build();
    ObjectPool& pool = MakePool(scene.CreateNode("P"), disabling);
    Step();
    engine::Node& fx = pool.GetNext();
    RunUntil(engine::Time::GameTime() + 0.4f);
    fx.SetActive(false);
    fx.SetActive(true);  // the wait restarts from this activation
    const float t1 = engine::Time::GameTime();
    RunUntil(t1 + 0.45f);
    EXPECT_TRUE(fx.ActiveSelf());
    RunUntil(t1 + 0.5f + kDt);
    EXPECT_FALSE(fx.ActiveSelf());

    engine::Node& lone = scene.CreateNode("Lone");
    lone.AddComponent<engine::ParticleSystem>().main.duration = 0.3f;
    engine::Ref<engine::Node> ref(lone);
    lone.AddComponent<DestroyParticlesOnComplete>();
    RunUntil(engine::Time::GameTime() + 0.2f);
    EXPECT_TRUE(ref);
    RunUntil(engine::Time::GameTime() + 0.2f);
    EXPECT_FALSE(ref);
}

}  // namespace

// A destroy burst on a pool member never launched before, once an earlier burst has come and gone,
// takes nothing from the heap: loose balls joining the crowd launch one every few frames of the run.
TEST_F(PoolManagerTest, BurstOnAFreshMemberAfterAWarmLaunchAllocatesNothing) {
    if (!test_support::AllocationCountingAvailable()) GTEST_SKIP() << "allocations not counted in this build";
    Build();
    Step();
    pm->LaunchDestroyFX({0, 0, 0}, {1, 1, 1, 1});
    RunUntil(engine::Time::GameTime() + 1.0f + kDt);  // its routines end and their frames go idle
    ASSERT_GE(pm->References.DestroyFXPool->pool().size(), 2u);
    test_support::StartCountingAllocations();
    pm->LaunchDestroyFX({1, 0, 0}, {0.2f, 0.4f, 0.6f, 1});
    const long allocations = test_support::StopCountingAllocations();
    EXPECT_EQ(allocations, 0);
    engine::Node* fx = ActiveMember(*pm->References.DestroyFXPool);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(BaseColor(*fx->GetComponent<engine::ParticleSystemRenderer>()), glm::vec4(0.2f, 0.4f, 0.6f, 1));
}
