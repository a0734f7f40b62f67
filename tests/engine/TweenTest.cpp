// Tween values at chosen times for the default and linear eases, delays, sequences, kill and
// complete, targets destroyed mid-tween, and pooled records: handles that outlive their tween,
// and a warm pool that starts glides, turns and colour fades without the heap.
#include <gtest/gtest.h>

#include "engine/Render.h"
#include "engine/Scene.h"
#include "engine/Time.h"
#include "engine/Tween.h"
#include "support/AllocationCounter.h"

using namespace engine;

namespace {
constexpr float kDt = 0.1f;  // a coarse step keeps the sampled times exact enough to compare

class TweenFixture : public ::testing::Test {
protected:
    void SetUp() override { Time::Reset(); }
    void Run(int frames) {
        for (int i = 0; i < frames; ++i) scene.Step(kDt);
    }
    Scene scene;
    Tweens& tweens = scene.GetTweens();
};

float OutQuad(float t) { return 1.0f - (1.0f - t) * (1.0f - t); }
}  // namespace

struct EaseCase {
    Ease ease;
    float t;
    float expected;
};
class EaseValues : public ::testing::TestWithParam<EaseCase> {};
TEST_P(EaseValues, MatchTheCurve) {
    EXPECT_NEAR(Evaluate(GetParam().ease, GetParam().t), GetParam().expected, 1e-5f);
}
INSTANTIATE_TEST_SUITE_P(Tween, EaseValues,
                         ::testing::Values(EaseCase{Ease::OutQuad, 0.0f, 0.0f}, EaseCase{Ease::OutQuad, 0.25f, 0.4375f},
                                           EaseCase{Ease::OutQuad, 0.5f, 0.75f}, EaseCase{Ease::OutQuad, 1.0f, 1.0f},
                                           EaseCase{Ease::Linear, 0.3f, 0.3f}, EaseCase{Ease::InQuad, 0.5f, 0.25f},
                                           EaseCase{Ease::OutQuad, 2.0f, 1.0f}));

TEST_F(TweenFixture, DefaultEaseIsOutQuadAndDelayHoldsTheStart) {
    Node& n = scene.CreateNode("n");
    n.SetLocalPosition({0, 0, 0});
    tweens.LocalMove(n, {10, 0, 0}, 1.0f).SetDelay(0.5f);
    n.SetLocalPosition({2, 0, 0});  // the start value is read when the delay is over
    Run(5);                         // t = 0.5: just started
    EXPECT_NEAR(n.LocalPosition().x, 2.0f, 1e-4f);
    Run(5);  // 0.5 s into the tween
    EXPECT_NEAR(n.LocalPosition().x, 2.0f + 8.0f * OutQuad(0.5f), 1e-3f);
    Run(6);
    EXPECT_FLOAT_EQ(n.LocalPosition().x, 10.0f);
    EXPECT_EQ(tweens.Count(), 0u) << "complete tweens are released";
}

TEST_F(TweenFixture, LinearValueAndCallbacks) {
    float value = -1.0f;
    int updates = 0;
    bool completed = false;
    tweens.Value(0.0f, 4.0f, 0.4f, [&](float v) { value = v; })
        .SetEase(Ease::Linear)
        .OnUpdate([&] { ++updates; })
        .OnComplete([&] { completed = true; });
    Run(1);
    EXPECT_NEAR(value, 1.0f, 1e-4f);
    Run(3);
    EXPECT_FLOAT_EQ(value, 4.0f);
    EXPECT_TRUE(completed);
    EXPECT_EQ(updates, 4);
}

TEST_F(TweenFixture, KillWithAndWithoutComplete) {
    Node& a = scene.CreateNode("a");
    Node& b = scene.CreateNode("b");
    bool aDone = false, bDone = false;
    Tween ta = tweens.Scale(a, glm::vec3(3.0f), 1.0f).OnComplete([&] { aDone = true; });
    Tween tb = tweens.Scale(b, glm::vec3(3.0f), 1.0f).OnComplete([&] { bDone = true; });
    Run(2);
    const float aMid = a.LocalScale().x;
    ta.Kill();
    tb.Kill(true);
    Run(10);
    EXPECT_FLOAT_EQ(a.LocalScale().x, aMid);
    EXPECT_FALSE(aDone);
    EXPECT_FLOAT_EQ(b.LocalScale().x, 3.0f);
    EXPECT_TRUE(bDone);
    EXPECT_FALSE(ta.IsActive());
}

TEST_F(TweenFixture, SequenceRunsStepsInTurnWithIntervals) {
    Node& n = scene.CreateNode("n");
    Sequence seq = tweens.MakeSequence();
    seq.Append(tweens.Scale(n, glm::vec3(2.0f), 0.2f).SetEase(Ease::Linear));
    seq.AppendInterval(0.2f);
    seq.Append(tweens.Scale(n, glm::vec3(1.0f), 0.2f).SetEase(Ease::Linear));
    Run(1);
    EXPECT_NEAR(n.LocalScale().x, 1.5f, 1e-4f);
    Run(2);  // 0.3 s: in the interval
    EXPECT_NEAR(n.LocalScale().x, 2.0f, 1e-4f);
    Run(2);  // 0.5 s: halfway back, from the value reached
    EXPECT_NEAR(n.LocalScale().x, 1.5f, 1e-4f);
    Run(2);
    EXPECT_NEAR(n.LocalScale().x, 1.0f, 1e-4f);
    EXPECT_FALSE(seq.AsTween().IsActive());
}

TEST_F(TweenFixture, RotationTakesTheShortWay) {
    Node& n = scene.CreateNode("n");
    n.SetLocalEulerAngles({0, 350, 0});
    tweens.LocalRotate(n, {0, 10, 0}, 1.0f).SetEase(Ease::Linear);
    Run(5);
    const float yaw = n.LocalEulerAngles().y;
    EXPECT_NEAR(yaw, 0.0f, 1e-2f) << "half way from 350 to 10 through 0, got " << yaw;
}

TEST_F(TweenFixture, DestroyedTargetEndsTheTweenUntouched) {
    Node& n = scene.CreateNode("n");
    bool completed = false;
    Tween t = tweens.LocalMove(n, {5, 0, 0}, 1.0f).OnComplete([&] { completed = true; });
    Run(2);
    scene.Destroy(n);
    Run(20);
    EXPECT_FALSE(completed);
    EXPECT_FALSE(t.IsActive());
    EXPECT_EQ(tweens.Count(), 0u);
}

namespace {
// A handle kept past its tween's end must not reach the tween that took its record next.
TEST_F(TweenFixture, HandleOfAnEndedTweenLeavesTheRecordsNextTweenAlone) {
    Node& a = scene.CreateNode("a");
    Node& b = scene.CreateNode("b");
    Tween old = tweens.LocalMove(a, {1, 0, 0}, 0.1f);
    Run(3);  // ended and back in the pool
    EXPECT_TRUE(old.IsComplete());
    EXPECT_FALSE(old.IsActive());
    Tween next = tweens.LocalMove(b, {4, 0, 0}, 0.4f).SetEase(Ease::Linear);
    ASSERT_EQ(tweens.RecordCount(), 1u) << "the ended tween's record is reused";
    old.Kill(true);
    old.SetDelay(5.0f);
    EXPECT_TRUE(next.IsActive());
    EXPECT_FALSE(next.IsComplete());
    Run(2);
    EXPECT_NEAR(b.LocalPosition().x, 2.0f, 1e-4f) << "neither completed nor delayed through the old handle";
    EXPECT_FLOAT_EQ(a.LocalPosition().x, 1.0f);
}

// A sequence's children go back with it; a new tween in a child's record is not driven by it.
TEST_F(TweenFixture, SequenceChildrenReturnWithTheirSequence) {
    Node& n = scene.CreateNode("n");
    for (int round = 0; round < 3; ++round) {
        Sequence seq = tweens.MakeSequence();
        seq.Append(tweens.Scale(n, glm::vec3(2.0f), 0.1f));
        seq.Append(tweens.Scale(n, glm::vec3(1.0f), 0.1f));
        Run(4);
        EXPECT_FLOAT_EQ(n.LocalScale().x, 1.0f);
    }
    EXPECT_EQ(tweens.RecordCount(), 3u);
    EXPECT_EQ(tweens.Count(), 0u);
}

// A re-laid-out crowd starts a glide, a drop-in and a colour fade per ball at once: from a warm
// pool that takes nothing from the heap, and each ends where it should.
TEST_F(TweenFixture, WarmPoolStartsGlidesAndFadesWithoutTheHeap) {
    if (!test_support::AllocationCountingAvailable()) GTEST_SKIP() << "allocation counting needs the plain operator new";
    constexpr int kBalls = 100;
    std::vector<Node*> nodes, visuals;
    std::vector<MeshRenderer*> renderers;
    const std::string property = "_BaseColor";
    for (int i = 0; i < kBalls; ++i) {
        Node& node = scene.CreateNode("ball");
        nodes.push_back(&node);
        Node& visual = scene.CreateNode("visual", &node);
        visual.SetLocalPosition({7, 0, -1});
        visuals.push_back(&visual);
        renderers.push_back(&visual.AddComponent<MeshRenderer>());
    }
    auto start = [&](float x) {
        for (int i = 0; i < kBalls; ++i) {
            tweens.LocalMove(*nodes[i], {x, 0, 0}, 0.3f).SetDelay(0.01f * static_cast<float>(i));
            tweens.LocalMoveZ(*visuals[i], x, 0.3f);
            tweens.RendererColor(*renderers[i], property, {0, 0, 0, 1}, {x, 0, 0, 1}, 0.3f);
        }
    };
    start(1.0f);
    Run(20);
    renderers[0]->SetPropertyBlockColor(property, {0, 0, 0, 1});  // the block's entry exists already
    const size_t records = tweens.RecordCount();
    test_support::StartCountingAllocations();
    start(3.0f);
    Run(20);
    EXPECT_EQ(test_support::StopCountingAllocations(), 0);
    EXPECT_EQ(tweens.RecordCount(), records);
    for (int i = 0; i < kBalls; i += 33) {
        EXPECT_FLOAT_EQ(nodes[i]->LocalPosition().x, 3.0f);
        EXPECT_EQ(visuals[i]->LocalPosition(), glm::vec3(7, 0, 3)) << "z alone moves";
        EXPECT_EQ(renderers[i]->EffectiveColor(), glm::vec4(3, 0, 0, 1));
    }
}
}  // namespace
