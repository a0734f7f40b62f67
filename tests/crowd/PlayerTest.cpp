// The crowd: FLAG and FLAT slot tables, re-layout order and staggering, losses and the
// no-survivor end, steering (lateral clamp, zero frame time, shortest-arc yaw), the delayed
// re-layout after losses, jumps, the end-of-run rules, and a Translate that allocates nothing.
#include "support/AllocationCounter.h"
#include "balls/DisableParticlesOnComplete.h"
#include "course/Hole.h"
#include "crowd/Gate.h"
#include "crowd/Gates.h"
#include "engine/Screen.h"
#include "support/GameScene.h"

using namespace gametest;

namespace {

class PlayerTest : public GameScene {
protected:
    // Where a ball ended up: leader index (and its slot), or its chain and place in it.
    struct Place {
        int leader = -1;   // index in the leader list when it is a leader
        int chainOf = -1;  // leader index whose chain holds it
        int position = -1; // place in that chain
    };
    Place Where(const Ball& b) const {
        const auto& leaders = player->LeaderBalls();
        for (size_t k = 0; k < leaders.size(); ++k) {
            if (leaders[k].Get() == &b) return {static_cast<int>(k), -1, -1};
            const auto& chain = player->FollowingBalls(*leaders[k]);
            for (size_t j = 0; j < chain.size(); ++j)
                if (chain[j].Get() == &b) return {-1, static_cast<int>(k), static_cast<int>(j)};
        }
        return {};
    }
    void CheckInvariants() {
        for (const auto& leader : player->LeaderBalls()) {
            EXPECT_EQ(leader->GetNode().Parent(), rotator);
            EXPECT_EQ(leader->Owner(), nullptr);
            const auto& chain = player->FollowingBalls(*leader);
            for (size_t j = 0; j < chain.size(); ++j)
                EXPECT_EQ(chain[j]->Owner(), j == 0 ? leader.Get() : chain[j - 1].Get());
        }
    }
};

TEST_F(PlayerTest, CreationTakesTheSceneBallAsFirstLeaderInFlat) {
    Build();
    EXPECT_EQ(player->Shape(), SHAPES::FLAT);
    ASSERT_EQ(player->LeaderBalls().size(), 1u);
    EXPECT_EQ(player->LeaderBalls()[0].Get(), firstBall);
    EXPECT_EQ(player->BallsCount(), 1);
    EXPECT_FALSE(firstBall->IsCollectable());
    EXPECT_EQ(firstBall->Visual()->Position(), glm::vec3(0.0f)) << "the visual glides in from the origin";
}

TEST_F(PlayerTest, FlagSlotsFollowThePennantTable) {
    Build();
    Step();
    player->SetShape(SHAPES::FLAG);  // ball 1 is leader 0
    struct Expect {
        int ball;
        int leader;   // >= 0: becomes that leader, at that height
        int chainOf;  // otherwise joins that chain at position
        int position;
    };
    const Expect table[] = {{2, -1, 0, 0},  {3, 1, -1, -1}, {4, -1, 0, 1},  {5, -1, 1, 0},  {6, 2, -1, -1},
                            {7, -1, 0, 2},  {8, -1, 1, 1},  {9, -1, 2, 0},  {10, 3, -1, -1}, {11, -1, 0, 3},
                            {12, -1, 1, 2}, {13, -1, 2, 1}, {14, -1, 3, 0}, {15, 4, -1, -1}, {16, -1, 0, 4}};
    for (const Expect& e : table) {
        Ball& b = Join();
        const Place p = Where(b);
        if (e.leader >= 0) {
            EXPECT_EQ(p.leader, e.leader) << "ball " << e.ball;
            EXPECT_EQ(b.GetNode().LocalPosition(), glm::vec3(0, static_cast<float>(e.leader), 0)) << "ball " << e.ball;
        } else {
            EXPECT_EQ(p.chainOf, e.chainOf) << "ball " << e.ball;
            EXPECT_EQ(p.position, e.position) << "ball " << e.ball;
        }
    }
    EXPECT_EQ(player->BallsCount(), 0) << "FLAG leaves the count alone";
    CheckInvariants();
}

TEST_F(PlayerTest, FlatSlotsFillNineAcrossThenTheChainsInTurn) {
    Build();
    Step();
    const float slots[] = {0, 1, -1, 2, -2, 3, -3, 4, -4};
    std::vector<Ball*> balls{firstBall};
    for (int i = 2; i <= 19; ++i) balls.push_back(&Join());
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(Where(*balls[static_cast<size_t>(k)]).leader, k);
        EXPECT_EQ(balls[static_cast<size_t>(k)]->GetNode().LocalPosition(), glm::vec3(slots[k], 0, 0)) << k;
    }
    struct Follow {
        int ball, chainOf, position;
    };
    const Follow follows[] = {{10, 0, 0}, {11, 1, 0}, {12, 2, 0}, {18, 8, 0}, {19, 0, 1}};
    for (const Follow& f : follows) {
        const Place p = Where(*balls[static_cast<size_t>(f.ball - 1)]);
        EXPECT_EQ(p.chainOf, f.chainOf) << "ball " << f.ball;
        EXPECT_EQ(p.position, f.position) << "ball " << f.ball;
    }
    // Followers are placed in world space one step behind the ball they trail.
    Ball& tenth = *balls[9];
    EXPECT_NEAR(tenth.GetNode().Position().z, firstBall->GetNode().Position().z - tuning->BallsDistance, 1e-5f);
    EXPECT_NE(tenth.GetNode().Parent(), rotator);
    CheckInvariants();
}

TEST_F(PlayerTest, ShapeSwitchRelaysInGatheredOrderWithStaggeredGlides) {
    Build();
    Step();
    std::vector<Ball*> balls{firstBall};
    for (int i = 0; i < 6; ++i) balls.push_back(&Join({static_cast<float>(i), 0, 0}));  // 7 leaders in FLAT
    RunUntil(1.0f);
    const int64_t switchesBefore = Plays("switch");
    // Gathered from the last leader back: 7th, 6th, ..., 1st.
    player->SetShape(SHAPES::FLAG);
    EXPECT_EQ(Plays("switch"), switchesBefore + 1);
    ASSERT_EQ(player->LeaderBalls().size(), 3u);
    EXPECT_EQ(player->LeaderBalls()[0].Get(), balls[6]) << "the first slot goes to the former last leader";
    std::vector<glm::vec3> start;
    std::vector<float> moved(7, -1.0f);
    const float t0 = engine::Time::GameTime();
    std::vector<Ball*> order(balls.rbegin(), balls.rend());
    for (Ball* b : order) start.push_back(b->Visual()->Position());
    while (engine::Time::GameTime() < t0 + 0.5f) {
        Step();
        for (size_t j = 0; j < 7; ++j)
            if (moved[j] < 0 && glm::distance(order[j]->Visual()->Position(), start[j]) > 1e-5f)
                moved[j] = engine::Time::GameTime() - t0;
    }
    for (size_t j = 0; j < 7; ++j)
        EXPECT_NEAR(moved[j], 0.05f * static_cast<float>(j), kDt + 1e-4f) << "glide " << j;

    player->SetShape(SHAPES::FLAG);
    EXPECT_EQ(Plays("switch"), switchesBefore + 1) << "same shape: nothing at all";
}

TEST_F(PlayerTest, RelayoutAfterLossesReturnsDeadBallsAndDropsToTheLowestSurvivor) {
    Build();
    Step();
    player->SetShape(SHAPES::FLAG);
    Ball& b2 = Join();
    Ball& b3 = Join();  // leader 1, at height 1
    Ball& b4 = Join();
    crowd->SetPosition({0, 2, 10});
    const glm::vec3 colourPointWorld = colorPoint->Position();
    const float lowestSurvivor = b3.GetNode().Position().y;
    firstBall->Die();
    b2.Die();
    b4.Die();
    player->ReplaceBalls(false);
    EXPECT_EQ(CrowdSize(), 1u);
    for (Ball* dead : {firstBall, &b2, &b4}) {
        EXPECT_FALSE(dead->GetNode().ActiveSelf()) << "back in the pool";
        EXPECT_FALSE(dead->Killed());
        EXPECT_TRUE(dead->Visual()->ActiveSelf());
        EXPECT_TRUE(dead->GetComponent<engine::Collider>()->Enabled());
    }
    EXPECT_NEAR(crowd->Position().y, lowestSurvivor, 1e-4f);
    EXPECT_NEAR(colorPoint->Position().y, colourPointWorld.y, 1e-4f) << "the colour point keeps its height";
    EXPECT_EQ(player->ReplaceTime(), 0.0f);
}

TEST_F(PlayerTest, NoSurvivorEndsTheRunOnceWithEmptyLists) {
    Build();
    Step();
    gm->GameStart();
    Ball& b = Join();
    firstBall->Die();
    b.Die();
    player->ReplaceBalls(false);
    EXPECT_EQ(gm->State(), STATES::GAMEOVER);
    EXPECT_TRUE(player->LeaderBalls().empty());
    player->ReplaceBalls(false);
    int finished = 0;
    for (const auto& e : engine::Analytics::Recorded()) finished += e.name == "run_finished";
    EXPECT_EQ(finished, 1);
}

TEST_F(PlayerTest, CollectedBallBurstsWhereItLayButARelayoutDoesNot) {
    Build();
    RunUntil(1.0f);
    Ball& loose = Collectable({3, 1, 7});
    player->AddBall(loose, false, 0.0f);
    int active = 0;
    glm::vec3 at{0.0f};
    for (const auto& m : pm->References.DestroyFXPool->pool())
        if (m->ActiveSelf()) ++active, at = m->Position();
    EXPECT_EQ(active, 1);
    EXPECT_EQ(at, glm::vec3(3, 3, 7));
    EXPECT_EQ(Plays("collect"), 1);
    RunUntil(2.5f);  // effects back, sound limit over
    player->SetShape(SHAPES::FLAG);
    for (const auto& m : pm->References.DestroyFXPool->pool()) EXPECT_FALSE(m->ActiveSelf());
    EXPECT_EQ(Plays("collect"), 1);
}

TEST_F(PlayerTest, TranslateMovesForwardAndSidewaysWithClampAndNoLateralStepWithoutTime) {
    tuning->MapXSize = 5.0f;
    Build();
    Step();
    const float dt = kDt;
    engine::Time::Advance(dt);
    player->Translate(0.5f);
    EXPECT_NEAR(crowd->Position().z, tuning->BaseSpeed * dt, 1e-4f);
    EXPECT_NEAR(crowd->Position().x, tuning->ControlMoveCoeff * 0.5f / dt, 1e-3f);
    player->Translate(1000.0f);
    EXPECT_EQ(crowd->Position().x, 5.0f);
    player->Translate(-100000.0f);
    EXPECT_EQ(crowd->Position().x, -5.0f);

    const glm::vec3 before = crowd->Position();
    engine::Time::Advance(0.0f);
    ASSERT_EQ(engine::Time::DeltaTime(), 0.0f);
    player->Translate(50.0f);
    EXPECT_EQ(crowd->Position(), before) << "a frame without time moves nothing";
    EXPECT_FALSE(std::isnan(rotator->LocalEulerAngles().y));
}

TEST_F(PlayerTest, YawTurnsTheShortWayAndReturnsWhenTheDragStops) {
    tuning->ControlAngleMax = 25.0f;
    tuning->BaseRotationSpeed = 25.0f;
    Build();
    Step();
    rotator->SetLocalEulerAngles({0, 350, 0});
    // Target 10 degrees: ControlRotateCoeff * xMove * dt = 10.
    float previous = 350.0f;
    float turned = 0.0f;
    for (int i = 0; i < 120; ++i) {
        engine::Time::Advance(kDt);
        player->Translate(10.0f / kDt);
        const float yaw = rotator->LocalEulerAngles().y;
        float step = yaw - previous;
        if (step < -180.0f) step += 360.0f;
        EXPECT_GE(step, -1e-3f) << "never turns back through 180";
        EXPECT_LE(step, 25.0f * kDt + 1e-3f);
        turned += step;
        previous = yaw;
    }
    EXPECT_NEAR(rotator->LocalEulerAngles().y, 10.0f, 1e-3f);
    EXPECT_NEAR(turned, 20.0f, 1e-2f);

    engine::Time::Advance(kDt);
    player->Translate(0.0f);
    EXPECT_NEAR(rotator->LocalEulerAngles().y, 10.0f - 25.0f * kDt, 1e-3f) << "back toward 0 at the turn speed";
    engine::Time::Advance(kDt);
    player->Translate(1e9f);
    const float y = rotator->LocalEulerAngles().y;
    EXPECT_GT(y, 10.0f - 25.0f * kDt);
    EXPECT_LE(y, 25.0f) << "the target is clamped to ControlAngleMax";
}

// One gesture, a steady drag across 30 % of the screen's width in half a second, moves and turns
// the crowd the same at every frame rate and pixel density, and as much as the same gesture did
// at 60 frames a second on the 540-pixel-wide screen the coefficients were authored on. There a
// frame's step was ControlMoveCoeff * xMove / dt and the turn's target ControlRotateCoeff * xMove * dt.
TEST_F(PlayerTest, ADragSteersTheSameAtAnyFrameRateAndScreenWidth) {
    tuning->ControlMoveCoeff = 0.0012f;
    tuning->ControlRotateCoeff = 40.0f;
    tuning->ControlAngleMax = 25.0f;
    tuning->BaseRotationSpeed = 25.0f;
    tuning->MapXSize = 1000.0f;
    Build();
    Step();
    const float share = 0.3f, duration = 0.5f;
    // The gesture at the reference: 30 frames of share * 540 / 30 pixels each.
    const float referencePixels = share * 540.0f;
    const float expectX = tuning->ControlMoveCoeff * referencePixels * 60.0f;
    const float referenceTarget = tuning->ControlRotateCoeff * (referencePixels / 30.0f) / 60.0f;
    auto expectYaw = [&](float t) { return std::min(referenceTarget, tuning->BaseRotationSpeed * t); };
    ASSERT_LT(expectYaw(0.1f), referenceTarget) << "the sample at 0.1 s sees the turn under way";

    struct Case {
        int fps;
        int width;  // device pixels: 540 at a pixel ratio of 1, 1080 at 2, 1620 at 3
    };
    const Case cases[] = {{30, 540}, {60, 540}, {120, 540}, {30, 1080}, {60, 1080},
                          {120, 1080}, {30, 1620}, {60, 1620}, {120, 1620}, {60, 720}};
    for (const Case& c : cases) {
        engine::Screen::SetSize(c.width, c.width * 16 / 9);
        crowd->SetPosition({0, 0, 0});
        rotator->SetLocalEulerAngles({0, 0, 0});
        const int frames = static_cast<int>(std::lround(duration * static_cast<float>(c.fps)));
        const float dt = 1.0f / static_cast<float>(c.fps);
        const float perFrame = share * static_cast<float>(c.width) / static_cast<float>(frames);
        float yawAtTenth = -1.0f;
        for (int i = 1; i <= frames; ++i) {
            engine::Time::Advance(dt);
            player->Translate(perFrame);
            if (i == c.fps / 10) yawAtTenth = rotator->LocalEulerAngles().y;
        }
        const std::string row = std::to_string(c.fps) + " fps, " + std::to_string(c.width) + " px";
        EXPECT_NEAR(crowd->Position().x, expectX, expectX * 1e-4f) << row;
        EXPECT_NEAR(yawAtTenth, expectYaw(0.1f), 1e-3f) << row;
        EXPECT_NEAR(rotator->LocalEulerAngles().y, expectYaw(duration), 1e-3f) << row;
    }
    engine::Screen::SetSize(540, 960);
}

TEST_F(PlayerTest, TwoLossesGiveOneRelayoutAfterThePause) {
    tuning->ObstacleReplaceDelay = 0.5f;
    Build();
    Step();
    gm->GameStart();
    Ball& a = Join();
    Ball& b = Join();
    Join();
    auto frame = [&] {
        scene.Step(kDt);
        player->Translate(0.0f);
    };
    while (engine::Time::GameTime() < 3.0f) frame();
    a.Die();
    while (engine::Time::GameTime() < 3.3f) frame();
    b.Die();
    const float due = engine::Time::GameTime() + 0.5f;
    float relaid = -1.0f;
    while (engine::Time::GameTime() < 4.5f) {
        frame();
        if (relaid < 0 && CrowdSize() == 2) relaid = engine::Time::GameTime();
    }
    EXPECT_GT(relaid, due);
    EXPECT_LE(relaid, due + kDt + 1e-4f) << "in the first frame after the due time";
    EXPECT_EQ(CrowdSize(), 2u);
}

TEST_F(PlayerTest, JumpRampsKickOnceWithinThreeQuartersOfASecond) {
    Build();
    Step();
    engine::Node& ramp = scene.CreateNode("Ramp");
    ramp.SetTag("Bump");
    engine::Collider& trigger = ramp.AddComponent<engine::BoxCollider>();
    auto& body = *crowd->GetComponent<engine::RigidBody>();
    body.SetIsKinematic(false);
    body.SetVelocity({0, 0, 0});
    player->OnTriggerEnter(trigger);
    EXPECT_FLOAT_EQ(body.Velocity().y, tuning->BallBumpForce);
    RunUntil(engine::Time::GameTime() + 0.5f);
    player->OnTriggerEnter(trigger);
    EXPECT_FLOAT_EQ(body.Velocity().y, tuning->BallBumpForce) << "0.5 s later: ignored";
    RunUntil(engine::Time::GameTime() + 0.3f);
    EXPECT_FALSE(player->OnJump());
    player->OnTriggerEnter(trigger);
    EXPECT_FLOAT_EQ(body.Velocity().y, 2 * tuning->BallBumpForce) << "0.8 s after the first: kicks again";
}

TEST_F(PlayerTest, RunEndsOnlyInEndRoundWhenEveryBallHasFinished) {
    tuning->MapZSize = 100.0f;
    tuning->FinalBallOffset = 50.0f;
    Build();
    Step();
    gm->GameStart();
    Ball& b = Join();
    auto frame = [&] {
        engine::Time::Advance(kDt);
        player->Translate(0.0f);
    };
    firstBall->FinalJump();  // enters ENDROUND
    firstBall->GetNode().SetPosition({0, 1, 151});
    frame();
    EXPECT_EQ(gm->State(), STATES::ENDROUND) << "one ball is still behind the final ramp";
    b.FinalJump();
    b.GetNode().SetPosition({0, 1, 120});
    frame();
    EXPECT_EQ(gm->State(), STATES::ENDROUND);
    // Resting inside a hole's core counts as finished before the ball has dropped and scored.
    b.OnTriggerEnter(HoleCore(4));
    frame();
    EXPECT_EQ(gm->State(), STATES::GAMEOVER);
    EXPECT_EQ(gm->Score(), 4) << "its points count when the run ends";
}

// A loss after the first throw re-lays the crowd still on the course; the thrown balls keep
// flying free, one keeps paying out its hole, and with no ball left on the course they alone
// decide the end of the run.
TEST_F(PlayerTest, ThrownBallsStayOutOfEveryRelayout) {
    tuning->MapZSize = 100.0f;
    tuning->FinalBallOffset = 50.0f;
    tuning->HoleAnimDuration = 1.0f;
    Build();
    Step();
    gm->GameStart();
    Ball& flying = Join();
    Ball& paying = Join();
    Ball& onCourse = Join();
    Step();
    flying.FinalJump();
    paying.FinalJump();
    paying.OnTriggerEnter(HoleCore(3));
    paying.GetNode().SetPosition({0, -0.1f, 60});
    paying.OnUpdate(0);
    ASSERT_TRUE(paying.Killed());
    const float courseY = onCourse.GetNode().Position().y;
    firstBall->Die();
    player->ReplaceBalls(false);

    ASSERT_EQ(CrowdSize(), 1u);
    EXPECT_EQ(player->LeaderBalls()[0].Get(), &onCourse);
    for (Ball* b : {&flying, &paying}) {
        EXPECT_EQ(b->GetNode().Parent(), nullptr) << "still a free body";
        EXPECT_TRUE(b->GetNode().ActiveSelf()) << "not handed back to the pool";
    }
    EXPECT_NEAR(crowd->Position().y, courseY, 1e-4f) << "a ball in a hole does not pull the crowd down";
    RunUntil(engine::Time::GameTime() + 1.2f);
    EXPECT_EQ(gm->Score(), 3) << "the payout runs to its end";
    flying.GetNode().SetPosition({tuning->MapXSize + 3, 1, 60});
    Step();
    EXPECT_LE(flying.GetNode().Position().x, tuning->MapXSize) << "still updated by the crowd";

    onCourse.Die();
    player->ReplaceBalls(false);
    EXPECT_EQ(gm->State(), STATES::ENDROUND) << "a ball is still on its way";
    flying.GetNode().SetPosition({0, 1, 151});
    Step();
    EXPECT_EQ(gm->State(), STATES::GAMEOVER);
}

// The finish line ends a run in any phase: a crowd that missed the final ramp (still in GAME)
// ends once every ball has finished and one of them is past the line. With no ball past the
// line GAME goes on: a total loss ends through the re-layout.
TEST_F(PlayerTest, BallsPastTheLineEndTheRunInAnyPhase) {
    tuning->MapZSize = 10.0f;
    tuning->FinalBallOffset = 1.0f;  // the line at z = 11; a follower trails its leader by 1
    struct Case {
        const char* name;
        float crowdZ;
        bool leaderDies, followerDies;
        STATES expect;
    };
    const Case cases[] = {
        {"both past the line", 20, false, false, STATES::GAMEOVER},
        {"the follower still behind it", 11.5f, false, false, STATES::GAME},
        {"the one behind destroyed", 11.5f, false, true, STATES::GAMEOVER},
        {"none past, one destroyed", 5, true, false, STATES::GAME},
        {"none past, both destroyed", 5, true, true, STATES::GAME},
    };
    scene.AddSceneToList("game", [this](engine::Scene&) { Build(); });
    for (const Case& c : cases) {
        scene.LoadSceneNow(0);
        Step();
        gm->GameStart();
        player->SetShape(SHAPES::FLAG);
        Ball& follower = Join();
        ASSERT_EQ(follower.Owner(), firstBall);
        if (c.leaderDies) firstBall->Die();
        if (c.followerDies) follower.Die();
        crowd->SetPosition({0, 0, c.crowdZ - tuning->BaseSpeed * kDt});
        engine::Time::Advance(kDt);
        player->Translate(0.0f);
        EXPECT_EQ(gm->State(), c.expect) << c.name;
    }
}

// The chains share one store: runs dealt out at each re-layout, moved when a collected ball
// outgrows one. Collecting between switches in both shapes must keep every ball exactly once,
// each chain in the order its balls were placed (each follows the one before), and the leaders'
// chains as long as the shape's rules make them.
TEST_F(PlayerTest, CollectingBetweenSwitchesKeepsEveryBallOnceAndEveryChainInOrder) {
    Build();
    Step();
    std::vector<const Ball*> joined{firstBall};
    struct Stage {
        SHAPES shape;
        int collect;  // balls joined after the switch
    };
    const Stage stages[] = {{SHAPES::FLAT, 60}, {SHAPES::FLAG, 45}, {SHAPES::FLAT, 30}, {SHAPES::FLAG, 3},
                            {SHAPES::FLAT, 0},  {SHAPES::FLAG, 70}, {SHAPES::FLAT, 1}};
    for (const Stage& stage : stages) {
        player->SetShape(stage.shape);
        for (int i = 0; i < stage.collect; ++i) joined.push_back(&Join());
        Step();
        std::vector<const Ball*> laid;
        const auto& leaders = player->LeaderBalls();
        for (size_t k = 0; k < leaders.size(); ++k) {
            laid.push_back(leaders[k].Get());
            const auto chain = player->FollowingBalls(*leaders[k]);
            for (const auto& ball : chain) laid.push_back(ball.Get());
            if (stage.shape == SHAPES::FLAG) {
                EXPECT_LE(chain.size(), leaders.size() - k) << "chain " << k << " of " << joined.size();
            }
        }
        if (stage.shape == SHAPES::FLAT) {
            EXPECT_EQ(leaders.size(), std::min<size_t>(joined.size(), 9));
        }
        CheckInvariants();
        std::sort(laid.begin(), laid.end());
        std::vector<const Ball*> expected = joined;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(laid, expected) << "after collecting to " << joined.size();
    }
}

// The first switch into a shape of a crowd that grew by collecting finds its chains, leaders
// and gathering list already sized: the re-layout takes nothing from the heap.
TEST_F(PlayerTest, FirstSwitchOfAGrownCrowdAllocatesNothing) {
    Build();
    Step();
    // The switch sound's first play and each shape's first use, at a crowd of one.
    player->SetShape(SHAPES::FLAG);
    player->SetShape(SHAPES::FLAT);
    for (int i = 0; i < 400; ++i) Join();
    // The glides and fades of re-layouts this large fill the tweens' pool and lists, in the shape
    // the crowd has.
    for (int i = 0; i < 2; ++i) {
        player->ReplaceBalls(true);
        RunUntil(engine::Time::GameTime() + 2.0f);
    }
    if (!test_support::AllocationCountingAvailable()) GTEST_SKIP() << "operator new is the sanitizer's here";
    test_support::StartCountingAllocations();
    player->SetShape(SHAPES::FLAG);
    EXPECT_EQ(test_support::StopCountingAllocations(), 0);
    EXPECT_GT(player->LeaderBalls().size(), 20u) << "a column of 400 has many chains";
    // The frame's step: the column spans more of the road than the carpet did, and its physics
    // finds pairs and slices no step before it had.
    test_support::StartCountingAllocations();
    Step();
    EXPECT_EQ(test_support::StopCountingAllocations(), 0) << "the switch frame's step";
}

// Effects that switch themselves off, as the shipped ones do: each launch runs two routines.
engine::Node& BuildSelfEndingFx(engine::Scene& scene, engine::Node* parent) {
    engine::Node& n = BuildFx(scene, parent);
    n.AddComponent<DisableParticlesOnComplete>();
    return n;
}

// A gate's switch in the frame the crowd also collects loose balls: their bursts' routines (the
// shut-off and the effect's own wait, with their running tokens and places in the scene's list,
// all begun as the ball joins) were reserved as the effect pool filled, though no burst ever ran.
// Taken both ways round into either shape: a switch into the column appends its many leaders to
// the rotator's children, and the joins right after it must find room there too.
TEST_F(PlayerTest, SwitchThatCollectsLooseBallsAllocatesNothing) {
    CodeTemplate selfEndingFx{"FX", BuildSelfEndingFx};
    Build([&](engine::Scene&) { pm->References.DestroyFXPool->prefab = &selfEndingFx; });
    Step();
    player->SetShape(SHAPES::FLAG);
    player->SetShape(SHAPES::FLAT);
    ObjectPool& balls = *pm->References.BallPool;
    balls.reallocationSize = 400;
    for (int i = 0; i < 400; ++i) player->AddBall(pm->GetBall(), true, 0.0f);  // grown without bursts
    for (int i = 0; i < 2; ++i) {
        player->ReplaceBalls(true);
        RunUntil(engine::Time::GameTime() + 2.0f);
    }
    // Loose balls ahead, each a body already; a first few join without a burst, so that the
    // physics has moved bodies from resting to moving before.
    const int perFrame = PoolManager::kDestroyBurstsPerFrame;
    auto looseBalls = [this, perFrame](float z) {
        std::vector<Ball*> balls;
        for (int i = 0; i < perFrame; ++i) balls.push_back(&Collectable({static_cast<float>(i), 0, z}));
        return balls;
    };
    for (Ball* b : looseBalls(60)) player->AddBall(*b, true, 0.0f);
    Step();
    RunUntil(engine::Time::GameTime() + 2.0f);
    struct Case {
        SHAPES to;
        bool joinsFirst;
        // The bursts of the case before are still out (the frame after it), or have ended.
        bool burstsOut;
        const char* name;
    };
    const Case cases[] = {
        {SHAPES::FLAG, true, false, "joins, then switch into the column"},
        {SHAPES::FLAT, false, true, "switch into the carpet, then joins"},
        {SHAPES::FLAG, false, false, "switch into the column, then joins"},
        {SHAPES::FLAT, true, false, "joins, then switch into the carpet"},
    };
    std::vector<std::vector<Ball*>> loose;
    for (size_t i = 0; i < std::size(cases); ++i) loose.push_back(looseBalls(60.0f + 2.0f * static_cast<float>(i)));
    Step();
    ObjectPool& bursts = *pm->References.DestroyFXPool;
    const int burstMembers = bursts.PoolSize();
    ASSERT_GE(burstMembers, 2 * perFrame);
    if (!test_support::AllocationCountingAvailable()) GTEST_SKIP() << "operator new is the sanitizer's here";
    size_t joined = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        if (!c.burstsOut) RunUntil(engine::Time::GameTime() + 2.0f);
        ASSERT_NE(player->Shape(), c.to);
        test_support::StartCountingAllocations();
        if (!c.joinsFirst) player->SetShape(c.to);
        for (Ball* b : loose[i]) player->AddBall(*b, false, 0.0f);
        if (c.joinsFirst) player->SetShape(c.to);
        EXPECT_EQ(test_support::StopCountingAllocations(), 0);
        joined += loose[i].size();
        Step();
        EXPECT_EQ(bursts.PoolSize(), burstMembers);
        int out = 0;
        for (const auto& m : bursts.pool()) out += m->ActiveSelf() ? 1 : 0;
        EXPECT_EQ(out, (c.burstsOut ? 2 : 1) * perFrame) << "every loose ball's burst plays";
        EXPECT_EQ(CrowdSize(), 401u + perFrame + joined);
    }
}

// A crowd that grew by collecting, with no re-layout yet, switches twice in quick succession
// (a second gate while the first one's glides and fades still run): the tween records both
// switches start were made as the crowd grew, so neither switch makes one.
TEST_F(PlayerTest, SwitchesOfAGrownCrowdFindTheirTweenRecordsMade) {
    Build();
    Step();
    player->SetShape(SHAPES::FLAG);
    player->SetShape(SHAPES::FLAT);
    for (int i = 0; i < 300; ++i) Join();
    RunUntil(engine::Time::GameTime() + 2.0f);  // the joins' own glides and fades are over
    engine::Tweens& tweens = scene.GetTweens();
    const size_t made = tweens.RecordCount();
    const size_t running = tweens.Count();
    const bool counting = test_support::AllocationCountingAvailable();
    for (SHAPES shape : {SHAPES::FLAG, SHAPES::FLAT}) {
        if (counting) test_support::StartCountingAllocations();
        player->SetShape(shape);
        const long allocations = counting ? test_support::StopCountingAllocations() : 0;
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(tweens.RecordCount(), made) << "switch to " << static_cast<int>(shape);
        Step();
    }
    EXPECT_GE(tweens.Count(), running + 2 * 2 * 300) << "both switches' glides and fades still run";
}

// Once balls are thrown, each is updated and its followers trail where it went that frame,
// chain by chain: heads thrown (one past the side to be pulled back in), a head of two, a chain
// thrown in its middle, and chains untouched, in either shape and over more chains than are
// moved together. With every head still in the crowd, the chains move a row at a time until
// each one's first thrown ball: followers thrown first, second or third in their chains.
TEST_F(PlayerTest, AfterTheThrowEveryFollowerTrailsTheBallAheadAsItMovedThatFrame) {
    struct Case {
        SHAPES shape;
        int balls;
        bool heads;  // heads thrown too
    };
    const Case cases[] = {
        {SHAPES::FLAT, 45, true}, {SHAPES::FLAG, 400, true}, {SHAPES::FLAT, 45, false}, {SHAPES::FLAG, 400, false}};
    scene.AddSceneToList("game", [this](engine::Scene&) { Build(); });
    for (const Case& c : cases) {
        scene.LoadSceneNow(0);
        Step();
        gm->GameStart();
        player->SetShape(c.shape);
        for (int i = 1; i < c.balls; ++i) Join();
        RunUntil(engine::Time::GameTime() + 0.5f);
        const auto& leaders = player->LeaderBalls();
        ASSERT_GE(leaders.size(), c.shape == SHAPES::FLAG ? 17u : 9u);
        auto thrown = [&](Ball& b, float x) {
            const glm::vec3 p = b.GetNode().Position();
            b.FinalJump();
            b.GetNode().SetPosition({x, p.y + 1.0f, p.z + 2.0f});
        };
        for (size_t k = 0; k < leaders.size(); ++k) {
            const auto& chain = player->FollowingBalls(*leaders[k]);
            if (!c.heads) {
                if (k % 4 < 3 && chain.size() > k % 4) thrown(*chain[k % 4], k % 2 ? -1.0f : 1.0f);
                continue;
            }
            if (k % 4 == 0) thrown(*leaders[k], k == 0 ? tuning->MapXSize + 2.0f : 0.5f);
            if (k % 4 == 1 && !chain.empty()) {
                thrown(*leaders[k], -0.5f);
                thrown(*chain[0], -1.0f);
            }
            if (k % 4 == 3 && chain.size() >= 2) thrown(*chain[1], 1.0f);
        }
        for (int frame = 0; frame < 2; ++frame) {
            engine::Time::Advance(kDt);
            const Ball::FollowStep step = Ball::FollowStepNow();
            // Where each ball should be, the chains walked one after the other.
            std::vector<std::pair<const Ball*, glm::vec3>> expected;
            auto clampX = [&](glm::vec3 p) {
                p.x = std::clamp(p.x, -tuning->MapXSize, tuning->MapXSize);
                return p;
            };
            for (const auto& leader : leaders) {
                // A leader still on the course rides forward with the crowd.
                glm::vec3 ownerPos = leader->IsFinal()
                                         ? clampX(leader->GetNode().Position())
                                         : leader->GetNode().Position() + glm::vec3(0, 0, tuning->BaseSpeed * kDt);
                const Ball* owner = leader.Get();
                expected.emplace_back(owner, ownerPos);
                const auto& chain = player->FollowingBalls(*leader);
                for (size_t j = 0; j < chain.size(); ++j) {
                    const Ball& b = *chain[j];
                    const glm::vec3 p = b.GetNode().Position();
                    ownerPos = b.OnlyFollows(*owner)
                                   ? Ball::FollowPosition(ownerPos, p, Ball::Sway(static_cast<float>(j), step), step)
                                   : clampX(p);
                    owner = &b;
                    expected.emplace_back(owner, ownerPos);
                }
            }
            player->Translate(0.0f);
            for (const auto& [ball, at] : expected) {
                const glm::vec3 p = ball->GetNode().Position();
                EXPECT_NEAR(p.x, at.x, 1e-4f) << "frame " << frame << (ball->IsFinal() ? " thrown" : "");
                EXPECT_NEAR(p.y, at.y, 1e-4f) << "frame " << frame;
                EXPECT_NEAR(p.z, at.z, 1e-4f) << "frame " << frame;
            }
        }
        if (c.heads) {
            EXPECT_EQ(leaders[0]->GetNode().Position().x, tuning->MapXSize) << "pulled back in";
        }
    }
}

TEST_F(PlayerTest, TranslateAllocatesNothing) {
    Build();
    Step();
    gm->GameStart();
    player->SetShape(SHAPES::FLAG);
    for (int i = 0; i < 30; ++i) Join();
    RunUntil(2.0f);
    engine::Time::Advance(kDt);
    player->Translate(3.0f);  // warm-up
    if (!test_support::AllocationCountingAvailable()) GTEST_SKIP() << "operator new is the sanitizer's here";
    long allocations = 0;
    for (int i = 0; i < 60; ++i) {
        engine::Time::Advance(kDt);
        test_support::StartCountingAllocations();
        player->Translate(i % 2 ? 4.0f : -4.0f);
        allocations += test_support::StopCountingAllocations();
    }
    EXPECT_EQ(allocations, 0);
}

}  // namespace
