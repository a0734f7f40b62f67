// Tween values at chosen times for the default and linear eases, delays, sequences, kill and
// complete, and targets destroyed mid-tween.
#include <gtest/gtest.h>

#include "engine/Scene.h"
#include "engine/Time.h"
#include "engine/Tween.h"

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
