// HUD rules: panels at creation, the score panel from the first point on, the best-score text
// rule for empty scores, and the game-over screen added on top.
#include "support/GameScene.h"

using namespace gametest;

namespace {

// Drives the HUD directly through its own methods, then through a run of the game manager, and
// checks which panels are active and what the texts say. Each test calls Build first, because the
// fixture's SetUp leaves the hud pointer null.
class UIManagerTest : public GameScene {};

TEST_F(UIManagerTest, PanelsFollowTheRun) {
    Build();
    EXPECT_EQ(UIManager::Instance.Get(), hud);
    EXPECT_TRUE(hud->References.Home->ActiveSelf());
    EXPECT_FALSE(hud->References.EndRound->ActiveSelf());
    EXPECT_FALSE(hud->References.GameOver->ActiveSelf());

    hud->SetScore(0);
    EXPECT_EQ(hud->References.TextScore->GetText(), "0");
    EXPECT_FALSE(hud->References.EndRound->ActiveSelf());
    hud->SetScore(1);
    EXPECT_EQ(hud->References.TextScore->GetText(), "1");
    EXPECT_TRUE(hud->References.EndRound->ActiveSelf());
    // Going back from 1 to 0 shows that the panel latches on the first point and does not follow
    // the current score.
    hud->SetScore(0);
    EXPECT_TRUE(hud->References.EndRound->ActiveSelf()) << "never hidden again";

    hud->GameStart();
    EXPECT_FALSE(hud->References.Home->ActiveSelf());
    hud->GameOver();
    EXPECT_TRUE(hud->References.GameOver->ActiveSelf());
    EXPECT_TRUE(hud->References.EndRound->ActiveSelf()) << "game over hides nothing";
}

TEST_F(UIManagerTest, BestScoreTextIsEmptyUnlessPositive) {
    Build();
    const std::pair<int, const char*> cases[] = {{0, ""}, {-3, ""}, {12, "Best: 12"}, {1, "Best: 1"}};
    for (const auto& [best, text] : cases) {
        hud->SetBestScore(best);
        EXPECT_EQ(hud->References.TextBestScore->GetText(), text) << best;
    }
}

TEST_F(UIManagerTest, RunWithoutPointsNeverShowsTheScorePanel) {
    Build();
    Step();
    gm->GameStart();
    gm->GameOver();
    // Steps 0.1 s, about six frames, beyond the tuned delay, so frame rounding cannot end the wait
    // just short of it.
    RunUntil(engine::Time::GameTime() + tuning->GameOverDisplayDelay + 0.1f);
    EXPECT_FALSE(hud->References.EndRound->ActiveSelf());
    EXPECT_TRUE(hud->References.GameOver->ActiveSelf());
}

}  // namespace
