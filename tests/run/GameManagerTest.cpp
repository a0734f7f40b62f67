// Run flow: creation, the state machine with its direct GAME -> GAMEOVER path and repeated calls,
// best score only when beaten, the delayed game-over screen, the shared sound limit, the camera
// follow and its freeze, and the restart.
#include "support/GameScene.h"

using namespace gametest;

namespace {

class GameManagerTest : public GameScene {
protected:
    int Events(const std::string& name) {
        int n = 0;
        for (const auto& e : engine::Analytics::Recorded()) n += e.name == name ? 1 : 0;
        return n;
    }
    void GiveScore(int points) {
        for (int i = 0; i < points; ++i) gm->SetScore();
    }
};

TEST_F(GameManagerTest, CreationPublishesBeforeOthersAndStartShowsZero) {
    engine::Prefs::SetInt("best_score", 7);
    Build();
    EXPECT_EQ(GameManager::Instance.Get(), gm);
    EXPECT_EQ(GameManager::Constants.get(), tuning.get());
    EXPECT_EQ(gm->Player(), player);
    EXPECT_EQ(engine::Time::TargetFrameRate(), 60);
    EXPECT_GE(gm->ColorIndexOffset(), 0);
    EXPECT_LT(gm->ColorIndexOffset(), 3);
    EXPECT_EQ(gm->BestScore(), 7);
    EXPECT_EQ(gm->State(), STATES::HOME);
    Step();
    EXPECT_EQ(hud->References.TextScore->GetText(), "0");
    EXPECT_TRUE(hud->References.Home->ActiveSelf());
    EXPECT_FALSE(hud->References.EndRound->ActiveSelf());
}

TEST_F(GameManagerTest, RunGoesHomeGameEndRoundGameOverWithOneEventEach) {
    Build();
    Step();
    gm->GameStart();
    EXPECT_EQ(gm->State(), STATES::GAME);
    EXPECT_FALSE(hud->References.Home->ActiveSelf());
    EXPECT_EQ(Events("run_started"), 1);
    gm->EndRound();
    gm->EndRound();
    EXPECT_EQ(gm->State(), STATES::ENDROUND);
    GiveScore(3);
    gm->GameOver();
    gm->GameOver();
    EXPECT_EQ(gm->State(), STATES::GAMEOVER);
    ASSERT_EQ(Events("run_finished"), 1);
    EXPECT_FLOAT_EQ(engine::Analytics::Recorded().back().score, 3.0f);
    EXPECT_EQ(scene.InvokeCount(), 1u) << "one scheduled GameOverDisplay";
}

TEST_F(GameManagerTest, LosingEverythingGoesStraightToGameOverWithoutTouchingBest) {
    Build();
    Step();
    gm->GameStart();
    EXPECT_EQ(hud->References.TextBestScore->GetText(), "");
    gm->GameOver();
    EXPECT_EQ(gm->State(), STATES::GAMEOVER);
    EXPECT_FALSE(engine::Prefs::HasKey("best_score"));
    EXPECT_EQ(hud->References.TextBestScore->GetText(), "");
}

TEST_F(GameManagerTest, BestScoreIsWrittenOnlyWhenBeaten) {
    struct Case {
        int stored, score;
        int expectStored;
        const char* text;
    };
    const Case cases[] = {{5, 5, 5, "Best: 5"}, {5, 6, 6, "Best: 6"}, {5, 2, 5, "Best: 5"}};
    scene.AddSceneToList("game", [this](engine::Scene&) { Build(); });
    for (const Case& c : cases) {
        engine::Prefs::OpenInMemory();
        engine::Prefs::SetInt("best_score", c.stored);
        scene.LoadSceneNow(0);  // a fresh scene load per case
        Step();
        gm->GameStart();
        GiveScore(c.score);
        gm->GameOver();
        EXPECT_EQ(engine::Prefs::GetInt("best_score"), c.expectStored) << c.stored << " vs " << c.score;
        EXPECT_EQ(hud->References.TextBestScore->GetText(), c.text);
    }
}

// The page opens the store after its first frame: the scene first read an empty one, then takes
// up the stored best. What is shown only ever rises, on the home screen and during a run.
TEST_F(GameManagerTest, AStoreOpenedAfterTheSceneRaisesTheBestShownAndNeverLowersIt) {
    struct Case {
        int readFirst;  // what the store held when the scene was built
        int storedLater;
        bool running;  // the store comes in during a run rather than on the home screen
        int expect;
        const char* homeBest;
        const char* runBest;
    };
    const Case cases[] = {{0, 0, false, 0, "", ""},
                          {0, 40, false, 40, "BEST 40", ""},
                          {0, 40, true, 40, "BEST 40", "Best: 40"},
                          {70, 40, false, 70, "BEST 70", ""},
                          {70, 40, true, 70, "BEST 70", "Best: 70"}};
    scene.AddSceneToList("game", [this](engine::Scene&) { Build(); });
    for (const Case& c : cases) {
        engine::Prefs::OpenInMemory();
        if (c.readFirst > 0) engine::Prefs::SetInt("best_score", c.readFirst);
        scene.LoadSceneNow(0);
        Step();
        if (c.running) gm->GameStart();
        engine::Prefs::OpenInMemory();
        if (c.storedLater > 0) engine::Prefs::SetInt("best_score", c.storedLater);
        gm->ReadStoredBest();
        EXPECT_EQ(gm->BestScore(), c.expect) << c.readFirst << " then " << c.storedLater;
        EXPECT_EQ(hud->References.TextHomeBest->GetText(), c.homeBest) << c.readFirst << " then " << c.storedLater;
        EXPECT_EQ(hud->References.TextBestScore->GetText(), c.runBest) << c.readFirst << " then " << c.storedLater;
    }
}

// The banner celebrates a run that beats the stored best: an equal score is no new best, and a
// first run with no stored best is one as soon as it scores.
TEST_F(GameManagerTest, NewBestBannerOnlyWhenTheRunBeatsTheStoredBest) {
    struct Case {
        int stored, score;
        bool banner;
        const char* homeBest;
        const char* finalBest;
    };
    const Case cases[] = {{5, 5, false, "BEST 5", "BEST 5"}, {5, 6, true, "BEST 5", "BEST 6"},
                          {5, 2, false, "BEST 5", "BEST 5"}, {0, 0, false, "", ""},
                          {0, 1, true, "", "BEST 1"}};
    scene.AddSceneToList("game", [this](engine::Scene&) { Build(); });
    for (const Case& c : cases) {
        engine::Prefs::OpenInMemory();
        if (c.stored > 0) engine::Prefs::SetInt("best_score", c.stored);
        scene.LoadSceneNow(0);
        Step();
        EXPECT_EQ(hud->References.TextHomeBest->GetText(), c.homeBest) << "home screen, stored " << c.stored;
        EXPECT_FALSE(hud->References.NewBest->ActiveSelf());
        gm->GameStart();
        GiveScore(c.score);
        EXPECT_FALSE(hud->References.NewBest->ActiveSelf()) << "decided when the run ends, not before";
        gm->GameOver();
        EXPECT_EQ(hud->References.NewBest->ActiveSelf(), c.banner) << c.stored << " vs " << c.score;
        // The game-over screen shows the run's score and the best side by side.
        EXPECT_EQ(hud->References.TextFinalScore->GetText(), std::to_string(c.score));
        EXPECT_EQ(hud->References.TextFinalBest->GetText(), c.finalBest);
    }
}

// The run ends while one ball is half way through its payout and another rests in a hole's core
// before dropping: the score the player sees, the stored best and the reported score are the
// same final number, and nothing is paid twice afterwards.
TEST_F(GameManagerTest, PointsOnTheirWayAreSettledBeforeTheRunIsRecorded) {
    tuning->HoleAnimDuration = 1.0f;
    engine::Prefs::SetInt("best_score", 6);
    Build();
    Step();
    gm->GameStart();
    Ball& paying = Join();
    Ball& resting = Join();
    Step();
    paying.FinalJump();
    resting.FinalJump();
    paying.OnTriggerEnter(HoleCore(5));
    resting.OnTriggerEnter(HoleCore(3));
    paying.GetNode().SetPosition({0, -0.1f, 60});
    paying.OnUpdate(0);
    RunUntil(engine::Time::GameTime() + 0.3f);
    ASSERT_EQ(gm->Score(), 2) << "points at 0 and 0.2 s of the payout";
    gm->GameOver();
    const int final = 5 + 3;
    EXPECT_EQ(gm->Score(), final);
    EXPECT_EQ(hud->References.TextScore->GetText(), std::to_string(final));
    ASSERT_EQ(Events("run_finished"), 1);
    EXPECT_FLOAT_EQ(engine::Analytics::Recorded().back().score, static_cast<float>(final));
    EXPECT_EQ(engine::Prefs::GetInt("best_score"), final);
    EXPECT_EQ(gm->BestScore(), final);
    resting.GetNode().SetPosition({0, -0.1f, 80});  // it drops after all
    for (int i = 0; i < 90; ++i) {
        Step();
        paying.OnUpdate(0);
        resting.OnUpdate(0);
    }
    EXPECT_EQ(gm->Score(), final) << "nothing arrives after the end";
    EXPECT_EQ(hud->References.TextScore->GetText(), std::to_string(final));
}

TEST_F(GameManagerTest, GameOverScreenAppearsAfterTheDelayWithAVibration) {
    tuning->GameOverDisplayDelay = 2.0f;
    Build();
    Step();
    gm->GameStart();
    RunUntil(1.0f);
    const int vibrationsBefore = engine::Vibration::Count();
    const float t0 = engine::Time::GameTime();
    gm->GameOver();
    RunUntil(t0 + 1.95f);
    EXPECT_FALSE(hud->References.GameOver->ActiveSelf());
    RunUntil(t0 + 2.0f + kDt);
    EXPECT_TRUE(hud->References.GameOver->ActiveSelf());
    EXPECT_EQ(engine::Vibration::Count(), vibrationsBefore + 1);
}

TEST_F(GameManagerTest, CollectAndDestroySoundsShareOneLimit) {
    Build();
    RunUntil(10.0f);
    gm->OnBallCollect();
    EXPECT_EQ(Plays("collect"), 1);
    RunUntil(10.1f);
    gm->OnBallDestroy();
    EXPECT_EQ(Plays("destroy"), 0) << "0.1 s after a collect sound";
    RunUntil(10.25f);
    gm->OnBallCollect();
    EXPECT_EQ(Plays("collect"), 2) << "the refused call did not move the limit";
}

TEST_F(GameManagerTest, CameraFollowsCrowdZOnlyUpToTheEndAndFreezesInGameOver) {
    tuning->MapZSize = 100.0f;
    tuning->FinalCamOffset = 25.0f;
    Build();
    Step();
    crowd->SetPosition({7, 3, 40});
    Step();
    EXPECT_EQ(camContainer->Position(), glm::vec3(0, 0, 40)) << "no lateral or vertical follow";
    crowd->SetPosition({-4, 0, 300});
    Step();
    EXPECT_EQ(camContainer->Position(), glm::vec3(0, 0, 125));
    crowd->SetPosition({0, 0, 60});
    gm->GameOver();
    Step();
    EXPECT_EQ(camContainer->Position(), glm::vec3(0, 0, 125)) << "frozen at the end of the run";
}

TEST_F(GameManagerTest, EndRoundMovesTheCameraOnceToItsFinalPose) {
    Build();
    Step();
    gm->GameStart();
    const size_t before = scene.GetTweens().Count();
    gm->EndRound();
    gm->EndRound();
    Step();
    EXPECT_EQ(scene.GetTweens().Count(), before + 2);
    RunUntil(engine::Time::GameTime() + 1.1f);
    EXPECT_NEAR(glm::distance(camera->LocalPosition(), tuning->FinalCamPosition), 0.0f, 1e-4f);
    EXPECT_NEAR(camera->LocalEulerAngles().x, 30.0f, 1e-3f);
}

// A ball meeting the final ramp outside a run (before its start, or after its end) changes
// nothing: no state, no camera move, no second end.
TEST_F(GameManagerTest, EndRoundActsOnlyWhileTheRunIsOn) {
    tuning->MapZSize = 10.0f;
    tuning->FinalBallOffset = 1.0f;
    Build();
    Step();
    const size_t tweens = scene.GetTweens().Count();
    gm->EndRound();
    EXPECT_EQ(gm->State(), STATES::HOME);
    gm->GameStart();
    gm->GameOver();
    gm->EndRound();
    EXPECT_EQ(gm->State(), STATES::GAMEOVER);
    EXPECT_EQ(scene.GetTweens().Count(), tweens) << "the camera stays where the run ended";
    crowd->SetPosition({0, 0, 100});  // every ball past the finish line
    Step();
    engine::Time::Advance(kDt);
    player->Translate(0.0f);
    EXPECT_EQ(Events("run_finished"), 1);
    EXPECT_EQ(scene.InvokeCount(), 1u) << "one game-over screen";
}

TEST_F(GameManagerTest, ResetReloadsSceneZero) {
    int loads = 0;
    scene.AddSceneToList("game", [&](engine::Scene&) {
        ++loads;
        Build();
    });
    scene.LoadSceneNow(0);
    Step();
    gm->GameStart();
    GiveScore(2);
    gm->Reset();
    Step();
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(GameManager::Instance->State(), STATES::HOME);
    EXPECT_EQ(GameManager::Instance->Score(), 0);
}

}  // namespace
