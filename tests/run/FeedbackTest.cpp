// What a gain or a loss is felt by: a buzz on a pick-up and on a loss (through the rate-limited
// vibration), a short camera shake on a loss that leaves the camera exactly where it was, and a
// collect sound whose pitch climbs over a quick series and drops back after a pause.
#include "run/CameraShake.h"
#include "support/GameScene.h"

using namespace gametest;

namespace {
class Feedback : public GameScene {
protected:
    void SetUp() override {
        GameScene::SetUp();
        Build([this](engine::Scene&) { shake = &camera->AddComponent<CameraShake>(); });
        Step();
        engine::Input::Post({engine::PointerEvent::Kind::MOUSE_DOWN, {300, 300}, 0});
        RunUntil(1.0f);  // past the vibration's first gap
        ASSERT_EQ(gm->State(), STATES::GAME);
    }
    CameraShake* shake = nullptr;
};

TEST_F(Feedback, PickUpAndLossEachBuzz) {
    const int64_t before = engine::Vibration::Count();
    Join();
    EXPECT_EQ(engine::Vibration::Count(), before + 1) << "a pick-up";
    RunUntil(engine::Time::GameTime() + 0.5f);
    firstBall->Die();
    EXPECT_EQ(engine::Vibration::Count(), before + 2) << "a loss";
}

TEST_F(Feedback, ALossShakesTheCameraBriefly) {
    const glm::vec3 rest = camera->LocalPosition();
    Join();
    firstBall->Die();
    Step();
    EXPECT_TRUE(shake->Shaking());
    EXPECT_GT(glm::length(camera->LocalPosition() - rest), 0.01f);
    RunUntil(engine::Time::GameTime() + shake->Duration + 0.1f);
    EXPECT_FALSE(shake->Shaking());
    EXPECT_EQ(camera->LocalPosition(), rest) << "back exactly at rest";
}

TEST_F(Feedback, CollectPitchClimbsOverASeriesAndDropsAfterAPause) {
    engine::AudioSource& collect = *gm->References.AudioSourceCollect;
    float last = 0.0f;
    for (int i = 0; i < 5; ++i) {
        gm->OnBallCollect();
        EXPECT_GT(collect.Pitch(), last) << "collect " << i;
        last = collect.Pitch();
        RunUntil(engine::Time::GameTime() + 0.25f);  // heard every time: past the sound limit
    }
    RunUntil(engine::Time::GameTime() + 1.0f);
    gm->OnBallCollect();
    EXPECT_FLOAT_EQ(collect.Pitch(), 1.0f);
}
}  // namespace
