// The memory of routines: once a wave of routines has run, the same wave takes nothing from the
// heap; a scene unload hands the idle frames back while routines that outlive it keep running;
// a handle kept past its scene still reads as finished.
#include <gtest/gtest.h>

#include <vector>

#include "engine/Scene.h"
#include "engine/Time.h"
#include "support/AllocationCounter.h"

using namespace engine;

namespace {
constexpr float kDt = 1.0f / 60.0f;

class Payer : public Component {
public:
    int paid = 0;
    std::vector<RoutineHandle> handles;
    Routine Point(float delay, int value) {
        co_await WaitForSeconds{delay};
        paid += value;
        co_await NextFrame{};
    }
    // A payout of n points spread over a second, as a ball landing in a hole starts.
    void Payout(int n) {
        for (int i = 0; i < n; ++i) handles.push_back(StartCoroutine(Point(static_cast<float>(i) / n, 1)));
    }
};

class RoutineFixture : public ::testing::Test {
protected:
    void SetUp() override { Time::Reset(); }
    void Run(float seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60.0f + 0.5f); ++i) scene.Step(kDt);
    }
    Scene scene;
};
}  // namespace

TEST_F(RoutineFixture, SecondWaveOfPayoutsTakesNothingFromTheHeap) {
    if (!test_support::AllocationCountingAvailable()) GTEST_SKIP() << "allocation counting needs the plain operator new";
    Payer& payer = scene.CreateNode("payer").AddComponent<Payer>();
    payer.handles.reserve(2000);
    scene.Step(kDt);
    auto wave = [&] {
        for (int ball = 0; ball < 40; ++ball) payer.Payout(10);
        Run(1.2f);
        payer.handles.clear();
    };
    test_support::StartCountingAllocations();
    wave();
    EXPECT_GE(test_support::StopCountingAllocations(), 400) << "the first wave takes its frames from the heap";
    ASSERT_EQ(payer.paid, 400);
    test_support::StartCountingAllocations();
    wave();
    wave();
    EXPECT_EQ(test_support::StopCountingAllocations(), 0);
    EXPECT_EQ(payer.paid, 1200);
    EXPECT_EQ(scene.RoutineCount(), 0u);
}

TEST_F(RoutineFixture, UnloadHandsIdleFramesBackAndKeepsLiveRoutinesRunning) {
    Payer* kept = nullptr;
    Payer* local = nullptr;
    scene.AddSceneToList("main", [&](Scene& s) {
        local = &s.CreateNode("local").AddComponent<Payer>();
        if (!kept) {
            Node& n = s.CreateNode("kept");
            n.SetDontDestroyOnLoad(true);
            kept = &n.AddComponent<Payer>();
        }
    });
    scene.LoadSceneNow(0);
    scene.Step(kDt);
    kept->Payout(4);  // spread over the next second, across the reload below
    local->Payout(50);
    Run(0.1f);
    const RoutineHandle early = kept->handles[0];
    local->StopAllCoroutines();
    Run(0.1f);
    EXPECT_FALSE(early.Running());
    EXPECT_GT(RoutinePool::IdleBlocks(), 50u) << "ended and stopped routines left their frames on the lists";

    scene.LoadSceneNow(0);
    EXPECT_EQ(RoutinePool::IdleBlocks(), 0u);
    EXPECT_TRUE(kept->handles[3].Running()) << "a routine of a kept node survives the reload";
    Run(1.0f);
    EXPECT_EQ(kept->paid, 4);
    EXPECT_FALSE(kept->handles[3].Running());
    EXPECT_EQ(local->paid, 0);
}

TEST(Routine, HandleKeptPastItsSceneReadsAsFinished) {
    Time::Reset();
    RoutineHandle running, finished;
    {
        Scene scene;
        Payer& payer = scene.CreateNode("payer").AddComponent<Payer>();
        payer.Payout(10);
        for (int i = 0; i < 30; ++i) scene.Step(kDt);
        finished = payer.handles[0];
        running = payer.handles[9];
        EXPECT_FALSE(finished.Running());
        EXPECT_TRUE(running.Running());
    }
    EXPECT_FALSE(running.Running()) << "destroyed with its scene";
    EXPECT_FALSE(finished.Running());
}
