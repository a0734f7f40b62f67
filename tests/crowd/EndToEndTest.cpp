// A whole run on the hand-built course, headless, driven by a scripted pointer trace: the run
// goes HOME -> GAME -> ENDROUND -> GAMEOVER, balls are collected and lost, the formation switches
// at the gate row, and the score is the sum of the values of the holes the balls fell into.
#include <set>

#include "run/RunStats.h"
#include "support/HandBuiltCourse.h"

using namespace gametest;

namespace {

class EndToEndTest : public GameScene {
protected:
    void Configure(Constants& k) override { HandBuiltCourse::Tune(k); }

    std::vector<Ball*> CrowdBalls() const {
        std::vector<Ball*> out;
        for (const auto& leader : player->LeaderBalls()) {
            out.push_back(leader.Get());
            for (const auto& f : player->FollowingBalls(*leader)) out.push_back(f.Get());
        }
        return out;
    }

    HandBuiltCourse course;
};

TEST_F(EndToEndTest, ScriptedRunScoresTheHolesItsBallsFellInto) {
    Build([this](engine::Scene& s) { course.Build(*this, s); });
    course.PlaceBalls(*this);
    Step();

    // The trace steers toward whichever gate of the row deals FLAG, so the switch is certain.
    float flagX = 0.0f;
    for (const auto& gate : course.gates->GateList())
        if (gate->Shape() == SHAPES::FLAG) flagX = gate->GetNode().Position().x;
    const float pixelsPerUnit = kDt / tuning->ControlMoveCoeff;  // one pixel a frame moves 0.12
    const int steerPixels = static_cast<int>(std::lround(std::fabs(flagX) * pixelsPerUnit));
    const int dir = flagX > 0 ? 1 : -1;
    auto trace = std::make_shared<engine::PointerTrace>();
    const int64_t f0 = engine::Time::FrameCount() + 1;
    using Kind = engine::PointerEvent::Kind;
    float x = 500.0f;
    trace->Add(f0, {Kind::MOUSE_DOWN, {x, 400.0f}, 0});
    const int64_t steerFrom = f0 + 120;  // just past the obstacle
    for (int i = 0; i < steerPixels; ++i) {
        x += static_cast<float>(dir);
        trace->Add(steerFrom + i, {Kind::MOUSE_MOVE, {x, 400.0f}, 0});
    }
    trace->Add(steerFrom + steerPixels + 5, {Kind::MOUSE_UP, {x, 400.0f}, 0});
    engine::Input::Play(trace);

    std::vector<STATES> states{gm->State()};
    std::set<const Ball*> joined, lost, scored;
    int expected = 0;
    bool sawFlagAfterGate = false, jumped = false;
    size_t largest = CrowdSize();
    float gameOverAt = -1.0f, lastScoredAt = 0.0f;
    int scoreAtGameOver = -1;
    while (engine::Time::GameTime() < 40.0f) {
        scene.Step(kDt);
        if (gm->State() != states.back()) states.push_back(gm->State());
        largest = std::max(largest, CrowdSize());
        jumped |= crowd->Position().y > 1.0f;
        if (crowd->Position().z > HandBuiltCourse::kGatesZ + 1.0f && crowd->Position().z < HandBuiltCourse::kRampZ)
            sawFlagAfterGate |= player->Shape() == SHAPES::FLAG;
        for (Ball* b : CrowdBalls()) {
            for (Ball* c : course.collectables)
                if (b == c) joined.insert(b);
            if (b->Killed() && !b->IsFinal()) lost.insert(b);
            if (b->Killed() && b->IsFinal() && scored.insert(b).second) {
                ASSERT_GT(b->FinalHoleValue(), 0) << "a thrown ball is killed only inside a hole core";
                expected += b->FinalHoleValue();
                lastScoredAt = engine::Time::GameTime();
            }
        }
        if (gm->State() == STATES::GAMEOVER && gameOverAt < 0) {
            gameOverAt = engine::Time::GameTime();
            scoreAtGameOver = gm->Score();
        }
        // Done once the run is over and the last ball to fall in has been paid out in full.
        const float settle = tuning->HoleAnimDuration + 0.5f;
        if (gameOverAt >= 0 && engine::Time::GameTime() > std::max(gameOverAt, lastScoredAt) + settle) break;
    }

    EXPECT_EQ(states, (std::vector<STATES>{STATES::HOME, STATES::GAME, STATES::ENDROUND, STATES::GAMEOVER}));
    EXPECT_GT(joined.size(), 0u) << "loose balls joined the crowd";
    EXPECT_GT(largest, 1u);
    EXPECT_GT(lost.size(), 0u) << "the obstacle destroyed some balls";
    EXPECT_TRUE(sawFlagAfterGate) << "the crowd took the FLAG gate";
    EXPECT_TRUE(jumped) << "the ramp threw the crowd up";
    EXPECT_GT(scored.size(), 0u);
    EXPECT_GT(expected, 0);
    EXPECT_EQ(gm->Score(), expected);
    EXPECT_EQ(hud->References.TextScore->GetText(), std::to_string(expected));
    EXPECT_TRUE(hud->References.GameOver->ActiveSelf());
    // Points of balls already in holes keep arriving after GAMEOVER; the best score is the one
    // taken at that moment.
    EXPECT_GT(scoreAtGameOver, 0);
    EXPECT_LE(scoreAtGameOver, expected);
    EXPECT_EQ(engine::Prefs::GetInt("best_score"), scoreAtGameOver);
    const RunStats& stats = RunStats::Current();
    EXPECT_EQ(stats.ballsCollected, static_cast<int>(joined.size()));
    EXPECT_EQ(stats.ballsLost, static_cast<int>(lost.size()));
    EXPECT_EQ(stats.ballsScored, static_cast<int>(scored.size()));
    EXPECT_EQ(stats.formationSwitches, 1);
    EXPECT_EQ(stats.jumps, 1);
    const auto events = engine::Analytics::Recorded();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "run_started");
    EXPECT_EQ(events[1].name, "run_finished");
}

}  // namespace
