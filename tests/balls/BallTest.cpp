// The ball: colour by distance (palette interpolation and the FLAT depth rule), collectable balls
// ignoring contacts, dying once, the final throw's impulse range and clamping, the hole payout
// spread over HoleAnimDuration and paid once, a warm payout taking nothing from the heap, and
// leaving a hole core.
#include <bit>
#include <cstdint>

#include "course/Hole.h"
#include "support/AllocationCounter.h"
#include "support/GameScene.h"

using namespace gametest;

namespace {

class BallTest : public GameScene {
protected:
    engine::Collider& Tagged(const char* tag, const glm::vec3& at = {0, 0, 0}) {
        engine::Node& n = scene.CreateNode(tag);
        n.SetTag(tag);
        n.SetPosition(at);
        auto& box = n.AddComponent<engine::BoxCollider>();
        box.SetIsTrigger(true);
        return box;
    }
    glm::vec4 Palette(int i) const {
        const auto& p = *tuning->BallColors;
        return p[static_cast<size_t>((i + gm->ColorIndexOffset()) % 3)];
    }
    int ActiveFx() {
        int n = 0;
        for (const auto& m : pm->References.DestroyFXPool->pool()) n += m->ActiveSelf() ? 1 : 0;
        return n;
    }
};

void ExpectColor(const glm::vec4& got, const glm::vec4& want, const std::string& what) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << what << " channel " << i;
}

TEST_F(BallTest, ColourFollowsDistanceAlongThePalette) {
    tuning->BallColorDistance = 2.0f;
    Build();
    Step();
    player->SetShape(SHAPES::FLAG);  // straight-line distance
    Ball& b = Join();
    struct Case {
        float distance;
        int i0, i1;
        float mix;
    };
    const Case cases[] = {{3, 1, 2, 0.5f}, {4, 2, 2, 0.0f}, {6, 0, 0, 0.0f}, {0, 0, 0, 0.0f}, {1, 0, 1, 0.5f}};
    for (const Case& c : cases) {
        b.GetNode().SetPosition(colorPoint->Position() + glm::vec3(0, c.distance, 0));
        b.SetColor(0.0f);
        ExpectColor(b.Color(), glm::mix(Palette(c.i0), Palette(c.i1), c.mix), "distance " + std::to_string(c.distance));
    }
}

// A step count beyond any int (a tiny step distance, or no finite count at all) still picks a
// palette colour, whole and unmixed.
TEST_F(BallTest, ColourStepFarBeyondAnIntStaysInThePalette) {
    Build();
    Step();
    player->SetShape(SHAPES::FLAG);
    Ball& b = Join();
    b.GetNode().SetPosition(colorPoint->Position() + glm::vec3(0, 7, 0));
    for (const float distance : {1e-10f, 1e-30f, 1e-45f}) {
        tuning->BallColorDistance = distance;
        b.SetColor(0.0f);
        bool inPalette = false;
        for (const glm::vec4& entry : *tuning->BallColors) inPalette = inPalette || b.Color() == entry;
        EXPECT_TRUE(inPalette) << "step distance " << distance;
    }
}

TEST_F(BallTest, FlatColoursByDepthAlongTheCrowdOnly) {
    Build();
    Step();
    ASSERT_EQ(player->Shape(), SHAPES::FLAT);
    Ball& a = Join();
    Ball& b = Join();
    a.GetNode().SetPosition(rotator->TransformPoint({-3, 0, -1.5f}));
    b.GetNode().SetPosition(rotator->TransformPoint({4, 2, -1.5f}));
    a.SetColor(0.0f);
    b.SetColor(0.0f);
    ExpectColor(a.Color(), b.Color(), "same depth");
    ExpectColor(a.Color(), glm::mix(Palette(1), Palette(2), 0.5f), "depth 1.5");
}

TEST_F(BallTest, CollectableIgnoresEveryContact) {
    Build();
    Step();
    Ball& loose = Collectable({0, 0, 20});
    for (const char* tag : {"Obstacle", "Collectable", "FinalJump", "HoleCore"}) loose.OnTriggerEnter(Tagged(tag));
    EXPECT_FALSE(loose.Killed());
    EXPECT_FALSE(loose.IsFinal());
    EXPECT_EQ(loose.FinalHoleValue(), 0);
    EXPECT_EQ(gm->State(), STATES::HOME);
    EXPECT_EQ(CrowdSize(), 1u);
    EXPECT_TRUE(loose.GetNode().CompareTag("Collectable"));
    EXPECT_EQ(loose.GetNode().LocalScale(), glm::vec3(tuning->BallCollectableScale));
}

TEST_F(BallTest, CrowdBallTouchingACollectableTakesItIn) {
    Build();
    Step();
    Ball& loose = Collectable({2, 0, 5});
    engine::Node& n = loose.GetNode();
    firstBall->OnTriggerEnter(*n.GetComponent<engine::Collider>());
    EXPECT_EQ(CrowdSize(), 2u);
    EXPECT_FALSE(loose.IsCollectable());
    EXPECT_TRUE(n.CompareTag("Untagged"));
    EXPECT_EQ(n.LocalScale(), glm::vec3(1.0f));
}

TEST_F(BallTest, CrowdBallDiesOnce) {
    Build();
    Step();
    gm->GameStart();
    Ball& b = Join({1, 0, 0});
    RunUntil(1.0f);
    engine::Collider& obstacle = Tagged("Obstacle");
    b.OnTriggerEnter(obstacle);
    const float replace = player->ReplaceTime();
    RunUntil(1.3f);
    b.OnTriggerEnter(obstacle);
    EXPECT_TRUE(b.Killed());
    EXPECT_EQ(ActiveFx(), 1) << "one destroy burst";
    EXPECT_EQ(Plays("destroy"), 1);
    EXPECT_FLOAT_EQ(player->ReplaceTime(), replace) << "one OnObstacle";
    EXPECT_FALSE(b.Visual()->ActiveSelf());
    EXPECT_FALSE(b.GetComponent<engine::Collider>()->Enabled());
    EXPECT_TRUE(b.GetNode().ActiveSelf()) << "stays in the crowd until the re-layout";
    b.Reset();
    EXPECT_FALSE(b.Killed());
    EXPECT_TRUE(b.Visual()->ActiveSelf());
    EXPECT_TRUE(b.GetComponent<engine::Collider>()->Enabled());
}

// Death hides, and the return shows again, the node of the renderer the ball has now, seen from
// the renderer rather than through Visual(): the one found at first, and after that one is
// destroyed, one added on another child (the ball then finds it by looking again).
TEST_F(BallTest, DeathAndResetSwitchTheNodeOfTheBallsLivingRenderer) {
    Build();
    Step();
    gm->GameStart();
    struct Case {
        const char* name;
        bool replaceRenderer;
    };
    for (const Case& c : {Case{"renderer found first", false}, Case{"renderer replaced", true}}) {
        SCOPED_TRACE(c.name);
        Ball& b = Join({1, 0, 0});
        Step();
        engine::Renderer* first = b.GetComponentInChildren<engine::Renderer>(true);
        ASSERT_NE(first, nullptr);
        engine::Node& firstNode = first->GetNode();
        engine::Node* shown = &firstNode;
        if (c.replaceRenderer) {
            b.Die();  // finds and keeps the first renderer
            b.Reset();
            scene.Destroy(*first);
            Step();
            engine::Node& other = scene.CreateNode("OtherVisual");
            other.SetParent(&b.GetNode(), false);
            other.AddComponent<engine::MeshRenderer>();
            shown = &other;
        }
        b.Die();
        EXPECT_FALSE(shown->ActiveSelf()) << "hidden with the death";
        if (c.replaceRenderer) {
            EXPECT_TRUE(firstNode.ActiveSelf()) << "the old renderer's node is left alone";
        }
        b.GetNode().SetActive(false);  // as the return switches a dead ball off before its reset
        b.Reset();
        EXPECT_TRUE(shown->ActiveSelf()) << "shown again by the reset";
        EXPECT_FALSE(shown->ActiveInHierarchy()) << "under the switched-off ball";
        b.GetNode().SetActive(true);
        EXPECT_TRUE(shown->ActiveInHierarchy());
    }
}

// A re-laid ball's visual starts where the ball was seen before its move, whatever the turn and
// scale of the parent (a leaning rotator) and the turn of the ball itself.
TEST_F(BallTest, RelaidBallsVisualStartsWhereTheBallWasSeen) {
    Build();
    Step();
    struct Case {
        glm::vec3 parentEuler, parentScale, ballEuler;
    };
    const Case cases[] = {{{0, 0, 0}, {1, 1, 1}, {0, 0, 0}},
                          {{0, 25, 0}, {1, 1, 1}, {0, 0, 0}},
                          {{10, -30, 5}, {2, 0.5f, 1.5f}, {0, 40, 15}}};
    for (const Case& c : cases) {
        engine::Node& parent = scene.CreateNode("Parent");
        parent.SetPosition({3, 1, -4});
        parent.SetLocalEulerAngles(c.parentEuler);
        parent.SetLocalScale(c.parentScale);
        Ball& b = pm->GetBall();
        b.GetNode().SetParent(&parent, false);
        b.GetNode().SetLocalEulerAngles(c.ballEuler);
        b.GetNode().SetLocalPosition({1, 2, 3});
        const glm::vec3 seen(-2, 0.5f, 7);
        b.Init(nullptr, false, seen, 0.0f);
        EXPECT_LT(glm::distance(b.Visual()->Position(), seen), 1e-4f)
            << "parent turned " << c.parentEuler.y << ", ball turned " << c.ballEuler.y;
    }
}

// The visual's start is the ball's inverse pose applied to where it was seen, to the bit: an
// unturned ball takes a shorter way, which must give the same bits, the sign of a zero included.
TEST_F(BallTest, RelaidBallsVisualStartIsItsInversePoseToTheBit) {
    Build();
    Step();
    struct Case {
        const char* what;
        bool parented;
        glm::vec3 ballEuler, local, seen;
    };
    const Case cases[] = {
        {"unturned", true, {0, 0, 0}, {1, 2, 3}, {-2, 0.5f, 7}},
        {"unturned, seen level with it", true, {0, 0, 0}, {1, 2, 3}, {-2, 2, 7}},
        {"unturned, a negative zero apart", false, {0, 0, 0}, {0, 2, 3}, {-0.0f, -1, 5}},
        {"unturned, seen where it is", false, {0, 0, 0}, {1, 2, 3}, {1, 2, 3}},
        {"turned", true, {0, 40, 15}, {1, 2, 3}, {-2, 0.5f, 7}},
        {"turned, a negative zero apart", false, {0, 90, 0}, {0, 2, 3}, {-0.0f, -1, 5}},
    };
    engine::Node& parent = scene.CreateNode("Parent");
    parent.SetPosition({3, 1, -4});
    parent.SetLocalEulerAngles({0, 25, 0});
    for (const Case& c : cases) {
        Ball& b = pm->GetBall();
        engine::Node& node = b.GetNode();
        node.SetParent(c.parented ? &parent : nullptr, false);
        node.SetLocalEulerAngles(c.ballEuler);
        node.SetLocalPosition(c.local);
        const glm::vec3 inParent = node.Parent() ? node.Parent()->InverseTransformPoint(c.seen) : c.seen;
        const glm::vec3 want = (glm::inverse(node.LocalRotation()) * (inParent - node.LocalPosition())) / node.LocalScale();
        b.Init(nullptr, false, c.seen, 0.0f);
        const glm::vec3 got = b.Visual()->LocalPosition();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(want[i]))
                << c.what << ", component " << i << ": " << got[i] << " against " << want[i];
    }
}

TEST_F(BallTest, FinalThrowPushesTowardTheCentreLine) {
    Build();
    Step();
    gm->GameStart();
    const float F = tuning->BallFinalBumpForce;
    struct Case {
        float x, lo, hi;
    };
    const Case cases[] = {{3, -0.25f * F, 0}, {-3, 0, 0.25f * F}, {0, 0, 0.25f * F}};
    for (const Case& c : cases) {
        for (int i = 0; i < 20; ++i) {
            Ball& b = Join();
            b.GetNode().SetPosition({c.x, 1, 10});
            b.OnTriggerEnter(Tagged("FinalJump"));
            ASSERT_TRUE(b.IsFinal());
            EXPECT_EQ(b.GetNode().Parent(), nullptr);
            EXPECT_EQ(b.Owner(), nullptr);
            const glm::vec3 v = b.GetComponent<engine::RigidBody>()->Velocity();
            EXPECT_GE(v.x, c.lo - 1e-4f) << c.x;
            EXPECT_LE(v.x, c.hi + 1e-4f) << c.x;
            EXPECT_NEAR(v.y, F, 1e-3f);
            EXPECT_NEAR(v.z, F, 1e-3f);
            EXPECT_FALSE(b.GetComponent<engine::Collider>()->IsTrigger());
        }
    }
    EXPECT_EQ(gm->State(), STATES::ENDROUND);
}

TEST_F(BallTest, ThrownBallStaysWithinTheCourseWidth) {
    Build();
    Step();
    Ball& b = Join();
    b.FinalJump();
    b.GetNode().SetPosition({tuning->MapXSize + 4, 3, 50});
    b.OnUpdate(0);
    EXPECT_EQ(b.GetNode().Position(), glm::vec3(tuning->MapXSize, 3, 50));
    b.GetNode().SetPosition({-tuning->MapXSize - 1, 3, 50});
    b.OnUpdate(0);
    EXPECT_EQ(b.GetNode().Position().x, -tuning->MapXSize);
}

TEST_F(BallTest, HoleOfValueFivePaysFivePointsSpreadOverTheDurationAndOnlyOnce) {
    tuning->HoleAnimDuration = 1.0f;
    Build();
    Step();
    gm->GameStart();
    Ball& b = Join();
    b.FinalJump();
    engine::Collider& core = HoleCore(5);
    b.OnTriggerEnter(core);
    EXPECT_EQ(b.FinalHoleValue(), 5);
    EXPECT_EQ(b.GetNode().Layer(), Layer("BallFinal"));
    b.GetNode().SetPosition({0, -0.1f, 60});
    const float t0 = engine::Time::GameTime();
    b.OnUpdate(0);
    EXPECT_TRUE(b.Killed());
    std::vector<float> pointTimes;
    int seen = gm->Score();
    while (engine::Time::GameTime() < t0 + 1.5f) {
        Step();
        b.OnUpdate(0);  // a second drop below 0 must add nothing
        for (; seen < gm->Score(); ++seen) pointTimes.push_back(engine::Time::GameTime() - t0);
    }
    ASSERT_EQ(gm->Score(), 5);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(pointTimes[i], 0.2f * static_cast<float>(i), kDt + 1e-4f) << "point " << i;
    EXPECT_EQ(hud->References.TextScore->GetText(), "5");
}

// Every point of a payout starts a routine and a star burst; once a first wave of balls has
// filled the star pool and the routine lists, a second wave of the same size takes nothing.
TEST_F(BallTest, SecondWaveOfPayoutsTakesNothingFromTheHeap) {
    if (!test_support::AllocationCountingAvailable()) GTEST_SKIP() << "allocation counting needs the plain operator new";
    Build();
    Step();
    gm->GameStart();
    engine::Collider& core = HoleCore(5);
    // Both waves thrown at the start, so the physics world holds the same bodies throughout; a
    // wave then enters the hole core and drops, each ball on its own spot, and is paid until the
    // last star has gone out.
    std::vector<Ball*> thrown;
    for (int i = 0; i < 24; ++i) thrown.push_back(&Join());
    Step();
    for (Ball* b : thrown) b->FinalJump();
    auto drop = [&](size_t first) {
        for (size_t i = first; i < first + 12; ++i) {
            thrown[i]->OnTriggerEnter(core);
            thrown[i]->GetNode().SetPosition({0.0f, -0.1f, 60.0f + 1.5f * static_cast<float>(i - first)});
            thrown[i]->OnUpdate(0);
        }
        RunUntil(engine::Time::GameTime() + 2.0f);
    };
    test_support::StartCountingAllocations();
    drop(0);
    const long first = test_support::StopCountingAllocations();
    test_support::StartCountingAllocations();
    drop(12);
    const long second = test_support::StopCountingAllocations();
    EXPECT_EQ(gm->Score(), 120);
    EXPECT_GT(first, 60) << "the first wave grows the star pool and takes routine frames";
    EXPECT_EQ(second, 0);
}

TEST_F(BallTest, LeavingAHoleCoreBeforeDroppingScoresNothing) {
    Build();
    Step();
    Ball& b = Join();
    b.FinalJump();
    engine::Collider& core = HoleCore(3);
    b.OnTriggerEnter(core);
    b.OnTriggerExit(core);
    EXPECT_EQ(b.FinalHoleValue(), 0);
    EXPECT_EQ(b.GetNode().Layer(), Layer("Ball"));
    b.GetNode().SetPosition({0, -1, 60});
    b.OnUpdate(0);
    EXPECT_FALSE(b.Killed());
    RunUntil(engine::Time::GameTime() + 1.0f);
    EXPECT_EQ(gm->Score(), 0);
}

TEST_F(BallTest, GroundContactMakesAThrownBallRollAtFinalSpeed) {
    Build();
    Step();
    Ball& b = Join();
    b.FinalJump();
    engine::Collider& ground = Tagged("Ground");
    engine::Collision hit;
    hit.collider = &ground;
    b.OnCollisionEnter(hit);
    b.GetComponent<engine::RigidBody>()->SetVelocity({3, -2, 40});
    b.OnUpdate(0);
    EXPECT_EQ(b.GetComponent<engine::RigidBody>()->Velocity(), glm::vec3(0, -2, tuning->FinalBallSpeed));
}

TEST_F(BallTest, FollowerTrailsItsOwnerAtBallsDistanceWithASway) {
    Build();
    Step();
    player->SetShape(SHAPES::FLAG);
    Ball& f = Join();
    ASSERT_EQ(f.Owner(), firstBall);
    for (int i = 0; i < 30; ++i) {
        Step();
        f.OnUpdate(1.0f);
        EXPECT_NEAR(glm::distance(f.GetNode().Position(), firstBall->GetNode().Position()), tuning->BallsDistance,
                    1e-4f);
    }
}

}  // namespace
