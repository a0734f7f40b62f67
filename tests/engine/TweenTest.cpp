// Tween values at chosen times for the default and linear eases, delays, sequences, kill and
// complete, targets destroyed mid-tween, and pooled records: handles that outlive their tween,
// and a warm pool that starts glides, turns and colour fades without the heap.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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

// Records made ahead by Reserve, with a block that starts took records from half used, serve
// the starts that follow (the rest of that block first, then the reserved ones) without the
// heap, and each of those tweens still ends where it should.
TEST_F(TweenFixture, ReservedRecordsServeTheStartsThatFollow) {
    std::vector<Node*> nodes;
    for (int i = 0; i < 300; ++i) nodes.push_back(&scene.CreateNode("n"));
    for (int i = 0; i < 5; ++i) tweens.LocalMove(*nodes[i], {1, 0, 0}, 0.1f);
    tweens.Reserve(150);
    tweens.Reserve(300);
    ASSERT_GE(tweens.RecordCount(), 300u);
    const size_t reserved = tweens.RecordCount();
    tweens.Reserve(200);
    EXPECT_EQ(tweens.RecordCount(), reserved) << "as many made already: nothing more";
    const bool counting = test_support::AllocationCountingAvailable();
    if (counting) test_support::StartCountingAllocations();
    for (int i = 5; i < 300; ++i) tweens.LocalMove(*nodes[i], {static_cast<float>(i), 0, 0}, 0.1f, 0.001f * i);
    if (counting) {
        EXPECT_EQ(test_support::StopCountingAllocations(), 0);
    }
    EXPECT_EQ(tweens.RecordCount(), reserved);
    Run(30);
    EXPECT_EQ(tweens.Count(), 0u);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(nodes[i]->LocalPosition().x, i < 5 ? 1.0f : static_cast<float>(i)) << i;
}
}  // namespace

// Delayed tweens wait in the running list without their records being updated; what they must
// still do while waiting and when they start.
namespace {
// A delay changed after the tween's first update, shorter or longer: it starts when its own
// time, counted from its creation, reaches the new delay.
TEST_F(TweenFixture, DelayChangedWhileWaitingCountsFromTheTweensStart) {
    struct Case {
        float newDelay;
        int framesAfterChange;
        float expected;  // linear 0 -> 1 over 1 s; -1: not started yet
    };
    for (const Case& c : {Case{0.25f, 1, 0.05f}, Case{0.25f, 3, 0.25f}, Case{0.55f, 3, -1.0f}, Case{0.55f, 4, 0.05f}}) {
        float value = -1.0f;
        Tween t = tweens.Value(0.0f, 1.0f, 1.0f, [&](float v) { value = v; }).SetEase(Ease::Linear).SetDelay(1.0f);
        Run(2);
        ASSERT_FLOAT_EQ(value, -1.0f);
        t.SetDelay(c.newDelay);
        Run(c.framesAfterChange);
        EXPECT_NEAR(value, c.expected, 1e-4f) << "delay " << c.newDelay << ", " << c.framesAfterChange << " frames on";
        t.Kill();
        Run(1);
    }
}

// Tweens that wake from their delay keep their place in the creation order among the running
// ones: each frame writes in the order the tweens were made.
TEST_F(TweenFixture, WokenTweensRunInCreationOrder) {
    std::string order;
    auto writer = [&](char name) { return [&order, name](float) { order += name; }; };
    tweens.Value(0.0f, 1.0f, 1.0f, writer('a')).SetDelay(0.15f);
    tweens.Value(0.0f, 1.0f, 1.0f, writer('b'));
    tweens.Value(0.0f, 1.0f, 1.0f, writer('c')).SetDelay(0.25f);
    tweens.Value(0.0f, 1.0f, 1.0f, writer('d')).SetDelay(0.05f);
    std::string frames;
    for (int frame = 0; frame < 4; ++frame) {
        order.clear();
        Run(1);
        frames += order + "|";
    }
    EXPECT_EQ(frames, "bd|abd|abcd|abcd|");
}

// Ended while waiting (target destroyed, killed, killed complete): never written afterwards, inactive,
// the complete one at its end value with its callback run once, and the records back in the pool.
TEST_F(TweenFixture, TweensEndedDuringTheirDelayStayEnded) {
    Node& gone = scene.CreateNode("gone");
    Node& killed = scene.CreateNode("killed");
    Node& completed = scene.CreateNode("completed");
    int completions = 0;
    Tween tg = tweens.LocalMove(gone, {5, 0, 0}, 0.2f).SetDelay(0.3f);
    Tween tk = tweens.LocalMove(killed, {5, 0, 0}, 0.2f).SetDelay(0.3f);
    Tween tc = tweens.LocalMove(completed, {5, 0, 0}, 0.2f).SetDelay(0.3f).OnComplete([&] { ++completions; });
    Run(1);
    const size_t records = tweens.RecordCount();
    scene.Destroy(gone);
    tk.Kill();
    tc.Kill(true);
    EXPECT_FALSE(tk.IsActive());
    EXPECT_TRUE(tc.IsComplete()) << "complete although 0.5 - 0.3 falls short of 0.2 in float";
    EXPECT_FLOAT_EQ(completed.LocalPosition().x, 5.0f);
    EXPECT_EQ(completions, 1);
    Run(1);
    EXPECT_FALSE(tg.IsActive());
    EXPECT_EQ(tweens.Count(), 0u);
    completed.SetLocalPosition({1, 0, 0});
    Run(8);
    EXPECT_FLOAT_EQ(killed.LocalPosition().x, 0.0f);
    EXPECT_FLOAT_EQ(completed.LocalPosition().x, 1.0f) << "a completed tween does not run again when its delay ends";
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(tc.IsComplete());
    Node& next = scene.CreateNode("next");
    for (int i = 0; i < 3; ++i) tweens.LocalMove(next, {1, 0, 0}, 0.1f);
    EXPECT_EQ(tweens.RecordCount(), records) << "the three records were reused";
}

// A delayed tween put in a sequence is driven by the sequence alone, its delay included.
TEST_F(TweenFixture, DelayedSequenceChildIsDrivenByItsSequenceAlone) {
    Node& n = scene.CreateNode("n");
    Sequence seq = tweens.MakeSequence();
    seq.Append(tweens.Scale(n, glm::vec3(2.0f), 0.2f).SetEase(Ease::Linear).SetDelay(0.2f));
    seq.Append(tweens.Scale(n, glm::vec3(4.0f), 0.2f).SetEase(Ease::Linear));
    Run(3);  // 0.1 s into the first child
    EXPECT_NEAR(n.LocalScale().x, 1.5f, 1e-4f);
    Run(2);  // 0.1 s into the second
    EXPECT_NEAR(n.LocalScale().x, 3.0f, 1e-4f);
    Run(2);
    EXPECT_NEAR(n.LocalScale().x, 4.0f, 1e-4f);
    EXPECT_EQ(tweens.Count(), 0u);
}
}  // namespace

namespace {
// A colour fade keeps the place of its colour in the renderer's block from one step to the next;
// whatever is done to the block in between, each step writes its own property and no other.
TEST_F(TweenFixture, ColourFadeWritesItsPropertyWhateverHappensToTheBlock) {
    const glm::vec4 other(0.1f, 0.2f, 0.3f, 1.0f), mine(0.5f, 0.5f, 0.5f, 1.0f);
    struct Case {
        const char* what;
        std::function<void(Renderer&)> change;
        bool otherKept;
    };
    const std::vector<Case> cases = {
        {"nothing", [](Renderer&) {}, true},
        {"cleared", [](Renderer& r) { r.SetPropertyBlock(MaterialPropertyBlock()); }, false},
        {"replaced, order swapped",
         [&](Renderer& r) {
             MaterialPropertyBlock b;
             b.SetColor("_BaseColor", mine);
             b.SetColor("_Color", other);
             r.SetPropertyBlock(b);
         },
         true},
        {"read, changed, written back",
         [&](Renderer& r) {
             MaterialPropertyBlock b;
             r.GetPropertyBlock(b);
             b.SetColor("_Extra", other);
             r.SetPropertyBlock(b);
         },
         true},
    };
    for (const Case& c : cases) {
        Node& n = scene.CreateNode("ball");
        auto& r = n.AddComponent<MeshRenderer>();
        r.SetPropertyBlockColor("_Color", other);
        r.SetPropertyBlockColor("_BaseColor", mine);
        tweens.RendererColor(r, "_BaseColor", {0, 0, 0, 1}, {1, 0, 0, 1}, 0.4f).SetEase(Ease::Linear);
        Run(1);
        c.change(r);
        Run(1);
        MaterialPropertyBlock read;
        r.GetPropertyBlock(read);
        EXPECT_NEAR(read.GetColor("_BaseColor").x, 0.5f, 1e-5f) << c.what;
        EXPECT_EQ(read.HasColor("_Color"), c.otherKept) << c.what;
        if (c.otherKept) {
            EXPECT_EQ(read.GetColor("_Color"), other) << c.what;
        }
        Run(3);
        r.GetPropertyBlock(read);
        EXPECT_EQ(read.GetColor("_BaseColor"), glm::vec4(1, 0, 0, 1)) << c.what;
        EXPECT_EQ(tweens.Count(), 0u);
    }
}
}  // namespace

namespace {
// Starting with the delay is the same, frame by frame and bit for bit, as setting it afterwards.
TEST_F(TweenFixture, StartsWithADelayMatchSetDelay) {
    const std::string property = "_BaseColor";
    for (const float delay : {0.0f, 0.05f, 0.2f, 0.35f}) {
        Node& a = scene.CreateNode("a");
        Node& b = scene.CreateNode("b");
        a.SetLocalPosition({3, 1, 2});
        b.SetLocalPosition({3, 1, 2});
        auto& ra = a.AddComponent<MeshRenderer>();
        auto& rb = b.AddComponent<MeshRenderer>();
        tweens.LocalMove(a, {0, 0, 0}, 0.3f).SetDelay(delay);
        tweens.LocalMove(b, {0, 0, 0}, 0.3f, delay);
        tweens.RendererColor(ra, property, {0, 0, 0, 1}, {1, 0.5f, 0, 1}, 0.3f).SetDelay(delay);
        tweens.RendererColor(rb, property, {0, 0, 0, 1}, {1, 0.5f, 0, 1}, 0.3f, delay);
        for (int frame = 0; frame < 8; ++frame) {
            Run(1);
            EXPECT_EQ(a.LocalPosition(), b.LocalPosition()) << "delay " << delay << " frame " << frame;
            EXPECT_EQ(ra.EffectiveColor(), rb.EffectiveColor()) << "delay " << delay << " frame " << frame;
        }
        EXPECT_EQ(b.LocalPosition(), glm::vec3(0.0f));
        EXPECT_EQ(rb.EffectiveColor(), glm::vec4(1, 0.5f, 0, 1));
    }
}
}  // namespace

namespace {
// A callback that ends other tweens, made before or after its own: they are not written again
// and their records are back in the pool by the end of that update.
TEST_F(TweenFixture, TweensEndedByACallbackGoBackInTheSameUpdate) {
    for (const bool victimFirst : {true, false}) {
        Node& victim = scene.CreateNode("victim");
        Node& other = scene.CreateNode("other");
        Tween v;
        if (victimFirst) v = tweens.LocalMove(victim, {5, 0, 0}, 1.0f);
        tweens.LocalMove(other, {1, 0, 0}, 0.1f).OnComplete([&] { v.Kill(); });
        if (!victimFirst) v = tweens.LocalMove(victim, {5, 0, 0}, 1.0f);
        const size_t records = tweens.RecordCount();
        Run(1);
        const float x = victim.LocalPosition().x;
        EXPECT_FALSE(v.IsActive());
        EXPECT_EQ(tweens.Count(), 0u);
        tweens.LocalMove(other, {2, 0, 0}, 0.1f);
        tweens.LocalMove(other, {2, 0, 0}, 0.1f);
        EXPECT_EQ(tweens.RecordCount(), records) << "both records reused, victim first: " << victimFirst;
        Run(2);
        EXPECT_FLOAT_EQ(victim.LocalPosition().x, x);
    }
}
}  // namespace

namespace {
// The fire-and-forget glides and fades against the tweens they stand for (LocalMove with its
// delay, LocalMoveZ, RendererColor with its delay), in the overlaps a crowd meets: a join's rise
// still running when a re-layout glides the ball, a second re-layout's glide asleep while the
// first one's writes, a collectable's own fade running when it joins, a start value read when a
// delay ends, a target gone or its tweens killed mid-way. Frame by frame the node, the colour
// and the count of running tweens are the same bits either way.
struct GlideStep {
    int frame;  // before the update of that frame
    enum What { MOVE, MOVE_Z, FADE, PLACE, DESTROY, KILL, KILL_COMPLETE, CLEAR_BLOCK } what;
    glm::vec4 a{0.0f}, b{0.0f};  // to (MOVE, MOVE_Z: a.z), from/to (FADE), the position (PLACE)
    float duration = 0.0f, delay = 0.0f;
};
struct GlideCase {
    const char* what;
    std::vector<GlideStep> steps;
};
struct GlideFrame {
    bool gone;
    glm::vec3 position;
    glm::vec4 color;
    size_t count;
    int killed;
    bool operator==(const GlideFrame&) const = default;
};

std::vector<GlideFrame> TraceGlides(const GlideCase& c, bool fireAndForget) {
    Scene scene;
    Tweens& tweens = scene.GetTweens();
    Node* node = &scene.CreateNode("ball");
    Node& visual = scene.CreateNode("visual");
    visual.SetParent(node, false);
    auto& renderer = visual.AddComponent<MeshRenderer>();
    renderer.SetPropertyBlockColor("_Color", glm::vec4(0.25f));
    const std::string property = "_BaseColor";
    const uint32_t id = Tweens::PropertyId(property);
    std::vector<GlideFrame> trace;
    bool gone = false;
    for (int frame = 0; frame < 14; ++frame) {
        int killed = 0;
        for (const GlideStep& s : c.steps) {
            if (s.frame != frame || gone) continue;
            switch (s.what) {
                case GlideStep::MOVE:
                    if (fireAndForget)
                        tweens.Glide(visual, glm::vec3(s.a), s.duration, s.delay);
                    else
                        tweens.LocalMove(visual, glm::vec3(s.a), s.duration, s.delay);
                    break;
                case GlideStep::MOVE_Z:
                    if (fireAndForget)
                        tweens.GlideZ(visual, s.a.z, s.duration);
                    else
                        tweens.LocalMoveZ(visual, s.a.z, s.duration);
                    break;
                case GlideStep::FADE:
                    if (fireAndForget)
                        tweens.Fade(renderer, id, s.a, s.b, s.duration, s.delay);
                    else
                        tweens.RendererColor(renderer, property, s.a, s.b, s.duration, s.delay);
                    break;
                case GlideStep::PLACE: visual.SetLocalPosition(glm::vec3(s.a)); break;
                case GlideStep::DESTROY:
                    scene.Destroy(*node);
                    gone = true;
                    break;
                case GlideStep::KILL: killed += tweens.KillTweensOf(visual) + tweens.KillTweensOf(renderer); break;
                case GlideStep::KILL_COMPLETE:
                    killed += tweens.KillTweensOf(visual, true) + tweens.KillTweensOf(renderer, true);
                    break;
                case GlideStep::CLEAR_BLOCK: renderer.SetPropertyBlock(MaterialPropertyBlock()); break;
            }
        }
        scene.Step(0.1f);
        GlideFrame f{gone, glm::vec3(0.0f), glm::vec4(0.0f), tweens.Count(), killed};
        if (!gone) {
            f.position = visual.LocalPosition();
            f.color = renderer.EffectiveColor();
        }
        trace.push_back(f);
    }
    return trace;
}

TEST(FireAndForgetGlides, WriteWhatTheTweensTheyStandForWrite) {
    using S = GlideStep;
    const glm::vec4 red(1, 0, 0, 1), green(0, 1, 0, 1), blue(0.2f, 0.3f, 1, 1), grey(0.5f);
    const glm::vec4 zero(0.0f), far(3, -1, 7, 0), near(-0.5f, 0.25f, 1.5f, 0);
    const std::vector<GlideCase> cases = {
        {"a glide without delay, and one of zero duration",
         {{0, S::PLACE, far}, {0, S::MOVE, zero, {}, 0.35f}, {5, S::MOVE, near, {}, 0.0f}}},
        {"a second glide waits in its delay while the first writes, and reads its start when it wakes",
         {{0, S::PLACE, far}, {0, S::MOVE, zero, {}, 0.4f, 0.05f}, {2, S::PLACE, near}, {2, S::MOVE, zero, {}, 0.3f, 0.25f}}},
        {"the later of two glides started together wakes first",
         {{0, S::PLACE, far}, {0, S::MOVE, near, {}, 0.3f, 0.35f}, {0, S::MOVE, zero, {}, 0.3f, 0.15f}}},
        {"a join's rise still running when a re-layout glides the ball",
         {{0, S::PLACE, glm::vec4(0, 0, -1, 0)}, {0, S::MOVE_Z, zero, {}, 0.5f}, {2, S::PLACE, far},
          {2, S::MOVE, zero, {}, 0.3f, 0.15f}}},
        {"a re-layout's glide asleep when a join's rise starts",
         {{0, S::PLACE, far}, {0, S::MOVE, zero, {}, 0.3f, 0.2f}, {1, S::MOVE_Z, glm::vec4(0, 0, 2, 0), {}, 0.4f}}},
        {"a collectable's own fade running when it joins",
         {{0, S::FADE, red, green, 0.4f}, {2, S::FADE, green, blue, 0.3f, 0.15f}}},
        {"two fades of one renderer with crossing delays",
         {{0, S::FADE, grey, red, 0.3f, 0.25f}, {0, S::FADE, blue, green, 0.3f, 0.05f}}},
        {"the renderer's colours replaced mid-fade", {{0, S::FADE, red, blue, 0.5f}, {2, S::CLEAR_BLOCK}}},
        {"the ball destroyed while a glide sleeps and a fade runs",
         {{0, S::PLACE, far}, {0, S::MOVE, zero, {}, 0.3f, 0.4f}, {0, S::FADE, red, blue, 0.5f}, {2, S::DESTROY}}},
        {"killed, asleep and running",
         {{0, S::PLACE, far}, {0, S::MOVE, zero, {}, 0.3f}, {0, S::FADE, red, blue, 0.3f, 0.4f}, {1, S::KILL}}},
        {"killed to their end, asleep and running",
         {{0, S::PLACE, far}, {0, S::MOVE, zero, {}, 0.3f, 0.3f}, {0, S::FADE, red, blue, 0.3f}, {1, S::PLACE, near},
          {1, S::KILL_COMPLETE}, {3, S::MOVE, far, {}, 0.2f, 0.1f}, {3, S::KILL_COMPLETE}}},
    };
    for (const GlideCase& c : cases) {
        const std::vector<GlideFrame> tweened = TraceGlides(c, false), glided = TraceGlides(c, true);
        ASSERT_EQ(tweened.size(), glided.size());
        for (size_t f = 0; f < tweened.size(); ++f) {
            EXPECT_EQ(glided[f].position, tweened[f].position) << c.what << ", frame " << f;
            EXPECT_EQ(glided[f].color, tweened[f].color) << c.what << ", frame " << f;
            EXPECT_EQ(glided[f].count, tweened[f].count) << c.what << ", frame " << f;
            EXPECT_EQ(glided[f].killed, tweened[f].killed) << c.what << ", frame " << f;
        }
        EXPECT_EQ(tweened.back().count, 0u) << c.what << ": every case runs to its end";
    }
}
}  // namespace

namespace {
// Room for glides and fades taken as a crowd grows ball by ball serves two overlapping
// re-layouts' starts without the heap, the places of ended ones serve the next, and every glide
// and fade still ends on its own target.
TEST_F(TweenFixture, GlideRoomTakenWhileGrowingServesOverlappingRelayouts) {
    constexpr int kBalls = 400;
    std::vector<Node*> visuals;
    std::vector<MeshRenderer*> renderers;
    for (int i = 0; i < kBalls; ++i) {
        Node& visual = scene.CreateNode("visual");
        visuals.push_back(&visual);
        renderers.push_back(&visual.AddComponent<MeshRenderer>());
        renderers.back()->SetPropertyBlockColor("_BaseColor", {0, 0, 0, 1});
        tweens.ReserveGlides(4 * (i + 1));
    }
    ASSERT_GE(tweens.GlideRoom(), 4u * kBalls);
    const uint32_t property = Tweens::PropertyId("_BaseColor");
    EXPECT_EQ(Tweens::PropertyId(std::string("_Base") + "Color"), property) << "one number per name";
    auto relayout = [&](float x) {
        for (int i = 0; i < kBalls; ++i) {
            const float delay = 0.3f * static_cast<float>(i) / kBalls;
            tweens.Glide(*visuals[i], {x, 0, 0}, 0.2f, delay);
            tweens.Fade(*renderers[i], property, {0, 0, 0, 1}, {x, 1, 0, 1}, 0.2f, delay);
        }
    };
    Run(1);  // the scene's own first step
    const size_t room = tweens.GlideRoom();
    const bool counting = test_support::AllocationCountingAvailable();
    for (const float x : {1.0f, 2.0f}) {
        if (counting) test_support::StartCountingAllocations();
        relayout(x);
        Run(2);  // the second starts while the first one's glides still run
        if (counting) {
            EXPECT_EQ(test_support::StopCountingAllocations(), 0) << "re-layout to " << x;
        }
    }
    EXPECT_EQ(tweens.GlideRoom(), room);
    Run(10);
    EXPECT_EQ(tweens.Count(), 0u);
    for (int i = 0; i < kBalls; ++i) {
        EXPECT_EQ(visuals[i]->LocalPosition(), glm::vec3(2, 0, 0)) << i;
        EXPECT_EQ(renderers[i]->EffectiveColor(), glm::vec4(2, 1, 0, 1)) << i;
    }
    relayout(3.0f);
    EXPECT_EQ(tweens.GlideRoom(), room) << "the ended ones' places serve again";
    EXPECT_EQ(tweens.Count(), 2u * kBalls);
}
}  // namespace

namespace {
// A kill of one object's tweens finds each kind of glide started on it among many others, and
// ends nothing else: not the glides of other objects, nor those of an object that never had one.
TEST_F(TweenFixture, KillTweensOfEndsTheObjectsOwnGlidesAmongMany) {
    constexpr int kOthers = 300;
    std::vector<Node*> others;
    for (int i = 0; i < kOthers; ++i) others.push_back(&scene.CreateNode("other"));
    Node& moved = scene.CreateNode("moved");
    Node& raised = scene.CreateNode("raised");
    Node& plain = scene.CreateNode("plain");  // record tweens only
    MeshRenderer& faded = moved.AddComponent<MeshRenderer>();
    faded.SetPropertyBlockColor("_BaseColor", {0, 0, 0, 1});
    const uint32_t property = Tweens::PropertyId("_BaseColor");
    for (Node* other : others) tweens.Glide(*other, {1, 0, 0}, 1.0f, 0.0f);
    tweens.Glide(moved, {2, 0, 0}, 1.0f, 0.2f);
    tweens.Glide(moved, {3, 0, 0}, 1.0f, 0.0f);
    tweens.GlideZ(raised, 4.0f, 1.0f);
    tweens.Fade(faded, property, {0, 0, 0, 1}, {1, 1, 1, 1}, 1.0f, 0.0f);
    tweens.LocalMove(plain, {5, 0, 0}, 1.0f);
    Run(2);
    const size_t running = tweens.Count();
    ASSERT_EQ(running, kOthers + 5u);

    EXPECT_EQ(tweens.KillTweensOf(plain), 1);
    EXPECT_EQ(tweens.KillTweensOf(moved), 2);
    EXPECT_EQ(tweens.KillTweensOf(raised, true), 1);
    EXPECT_EQ(raised.LocalPosition().z, 4.0f) << "completed on its end";
    EXPECT_EQ(tweens.KillTweensOf(faded), 1);
    EXPECT_EQ(tweens.Count(), static_cast<size_t>(kOthers));
    EXPECT_EQ(tweens.KillTweensOf(moved), 0) << "killed once";
    const glm::vec3 stopped = moved.LocalPosition();
    Run(12);
    EXPECT_EQ(tweens.Count(), 0u);
    EXPECT_EQ(moved.LocalPosition(), stopped);
    for (Node* other : others) EXPECT_EQ(other->LocalPosition(), glm::vec3(1, 0, 0));
    EXPECT_EQ(tweens.KillTweensOf(*others.front()), 0) << "its glide ended";
}
}  // namespace
