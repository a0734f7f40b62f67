// The in-run HUD through the authored scene: the count bubble follows the crowd's count through
// pick-ups (the lead-in) and losses (a block dropped in its way), the pops say "+1" and "-N",
// the progress bar fills from the start line to the final ramp, and during the payout it gives
// the top of the screen to the score, which counts up where it is authored.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "balls/Ball.h"
#include "course/Obstacle.h"
#include "crowd/Player.h"
#include "engine/Input.h"
#include "engine/Physics.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/Registry.h"
#include "engine/Scene.h"
#include "engine/SceneFile.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "run/Constants.h"
#include "support/ShippedGame.h"
#include "run/CrowdHud.h"
#include "run/GameManager.h"
#include "run/UIManager.h"
#include "support/AllocationCounter.h"

namespace {

class CrowdHudScene : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Time::Reset();
        engine::Random::Seed(17);
        engine::Prefs::OpenInMemory();
        engine::Input::Reset();
        tuning = gametest::LoadShippedGame(scene);
        Step(2);
        hud = CrowdHud::Instance.Get();
        gm = GameManager::Instance.Get();
        ASSERT_NE(hud, nullptr);
        ASSERT_NE(gm, nullptr);
        player = gm->Player();
    }
    void TearDown() override { engine::Assets::Clear(); }

    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) scene.Step(engine::Time::FixedDeltaTime);
    }
    void Press() {
        engine::Input::Post({engine::PointerEvent::Kind::MOUSE_DOWN, {270, 300}, 0});
        Step();
    }
    // The course's own obstacles out of the way, so that only what a test places takes balls.
    void ClearCourse() {
        for (engine::Node* root : scene.Roots())
            if (root->GetComponent<Obstacle>()) root->SetActive(false);
    }
    // Counted from the crowd's lists, apart from the count the crowd keeps.
    int AliveBalls() const {
        int n = 0;
        for (const auto& leader : player->LeaderBalls()) {
            n += leader->Killed() ? 0 : 1;
            for (const auto& follower : player->FollowingBalls(*leader)) n += follower->Killed() ? 0 : 1;
        }
        return n;
    }
    engine::Node& Bubble() const { return hud->References.Bubble->GetNode(); }
    std::string BubbleText() const { return hud->References.BubbleText->GetText(); }
    // The text of an active pop that starts with prefix, or "".
    std::string ActivePop(char prefix) const {
        for (engine::Node* pop : hud->References.Pops->Children())
            if (pop->ActiveSelf()) {
                const std::string& t = pop->GetComponent<engine::Text>()->GetText();
                if (!t.empty() && t[0] == prefix) return t;
            }
        return "";
    }
    float Fill() const { return hud->References.ProgressFill->AnchorMax().x; }

    std::shared_ptr<const Constants> tuning;
    engine::Scene scene;
    CrowdHud* hud = nullptr;
    GameManager* gm = nullptr;
    Player* player = nullptr;
};

TEST_F(CrowdHudScene, BubbleShowsTheCrowdsCountThroughPickUpsAndLosses) {
    ClearCourse();
    EXPECT_FALSE(Bubble().ActiveSelf()) << "nothing to count before the run";
    Press();
    ASSERT_EQ(gm->State(), STATES::GAME);
    EXPECT_TRUE(Bubble().ActiveSelf());
    EXPECT_EQ(BubbleText(), "1");

    // Straight ahead through the lead-in.
    std::string gain;
    while (player->GetNode().Position().z < tuning->ObstacleSpawnGapInit - 6.0f) {
        Step();
        if (gain.empty()) gain = ActivePop('+');
        ASSERT_EQ(BubbleText(), std::to_string(AliveBalls())) << "at z " << player->GetNode().Position().z;
    }
    const int gathered = AliveBalls();
    EXPECT_GE(gathered, 8) << "the lead-in lies on the crowd's path";
    EXPECT_EQ(gain, "+1");

    // A block across the middle of the carpet.
    engine::Node& block = scene.CreateNode("Block");
    block.SetTag("Obstacle");
    block.SetPosition(player->GetNode().Position() + glm::vec3(0.0f, 1.0f, 3.0f));
    block.SetLocalScale(glm::vec3(2.0f, 3.0f, 1.0f));
    block.AddComponent<engine::BoxCollider>().SetIsTrigger(true);
    std::string loss;
    for (int i = 0; i < 90; ++i) {
        Step();
        if (loss.empty()) loss = ActivePop('-');
        ASSERT_EQ(BubbleText(), std::to_string(AliveBalls())) << "frame " << i;
    }
    EXPECT_LT(AliveBalls(), gathered);
    EXPECT_GT(AliveBalls(), 0);
    ASSERT_FALSE(loss.empty()) << "a loss shows a red -N";
    EXPECT_GE(std::stoi(loss.substr(1)), 1);
    EXPECT_LE(std::stoi(loss.substr(1)), gathered - AliveBalls());
}

TEST_F(CrowdHudScene, ProgressFillsFromTheStartLineToTheFinalRamp) {
    ClearCourse();
    const float rampZ = tuning->MapZSize + tuning->FinalOffset;
    EXPECT_EQ(Fill(), 0.0f);
    Press();
    EXPECT_NEAR(Fill(), player->GetNode().Position().z / rampZ, 1e-4f);
    EXPECT_LT(Fill(), 0.01f);

    engine::Node& crowd = player->GetNode();
    crowd.SetPosition(glm::vec3(0.0f, crowd.Position().y, 0.5f * rampZ));
    Step();
    EXPECT_NEAR(Fill(), 0.5f, 0.002f);

    UIManager* ui = UIManager::Instance.Get();
    engine::UIRect* score = ui->References.TextScore->GetComponent<engine::UIRect>();
    const glm::vec2 authored = score->AnchorMin();
    crowd.SetPosition(glm::vec3(0.0f, crowd.Position().y, rampZ - 1.0f));
    for (int i = 0; i < 60 && gm->State() == STATES::GAME; ++i) Step();
    ASSERT_NE(gm->State(), STATES::GAME) << "the crowd met the final ramp";
    EXPECT_FLOAT_EQ(Fill(), 1.0f);
    EXPECT_FALSE(Bubble().ActiveSelf()) << "the crowd has left for the holes";

    // The payout: the bar leaves the top to the score band; the score stays where it is authored
    // and counts up there.
    const engine::Node& bar = *hud->References.ProgressFill->GetNode().Parent();
    for (int i = 0; i < 3600 && gm->Score() == 0; ++i) Step();
    ASSERT_GT(gm->Score(), 0);
    EXPECT_FALSE(bar.ActiveInHierarchy());
    EXPECT_EQ(score->AnchorMin(), authored);
    EXPECT_EQ(ui->References.TextScore->GetText(), std::to_string(gm->Score()));
    for (int i = 0; i < 3600 && !ui->References.GameOver->ActiveSelf(); ++i) Step();
    ASSERT_TRUE(ui->References.GameOver->ActiveSelf());
    Step();
    EXPECT_EQ(score->AnchorMin(), authored);
    EXPECT_EQ(ui->References.TextScore->GetText(), std::to_string(gm->Score()));
}

// A wide obstacle takes balls across its width in no order: losses alternating between two
// stretches of it add up in one pop each, not in a ring of pops replaced within the frame.
TEST_F(CrowdHudScene, AMassLossAcrossAWideObstacleCountsOnePopPerStretch) {
    ClearCourse();
    Press();
    const glm::vec3 at = player->GetNode().Position() + glm::vec3(0.0f, 0.0f, 3.0f);
    for (int i = 0; i < 100; ++i) {
        CrowdHud::BallLost(at + glm::vec3(-10.0f, 0.0f, 0.0f));
        CrowdHud::BallLost(at + glm::vec3(10.0f, 0.0f, 0.0f));
    }
    hud->LateUpdate();
    std::vector<std::string> losses;
    for (engine::Node* pop : hud->References.Pops->Children())
        if (pop->ActiveSelf() && pop->GetComponent<engine::Text>()->GetText().starts_with("-"))
            losses.push_back(pop->GetComponent<engine::Text>()->GetText());
    EXPECT_EQ(losses, (std::vector<std::string>{"-100", "-100"}));
}

TEST_F(CrowdHudScene, AFrameOfPopsAndCountAllocatesNothing) {
    if (!test_support::AllocationCountingAvailable()) GTEST_SKIP() << "operator new is the sanitizer's here";
    ClearCourse();
    Press();
    Step(60);  // a few pick-ups: every pop and text has been drawn once
    const glm::vec3 at = player->GetNode().Position() + glm::vec3(2.0f, 0.0f, 3.0f);
    test_support::StartCountingAllocations();
    for (int i = 0; i < 40; ++i) {
        CrowdHud::BallJoined(at);
        CrowdHud::BallLost(at);
        hud->LateUpdate();
    }
    EXPECT_EQ(test_support::StopCountingAllocations(), 0);
    EXPECT_EQ(ActivePop('-'), "-40") << "close losses add up in one pop";
}

}  // namespace
