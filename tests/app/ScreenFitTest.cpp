// The authored scene on screens from 9:21 to 4:3: the camera shows the whole course's width,
// both edge kerbs, at the crowd's depth, and the HUD stays inside the screen's safe area (and,
// on very tall screens, is drawn in from the corners by the tall-screen script).
#include <gtest/gtest.h>

#include <memory>

#include "engine/Random.h"
#include "engine/Registry.h"
#include "engine/Render.h"
#include "engine/Scene.h"
#include "engine/SceneFile.h"
#include "engine/Screen.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "crowd/Player.h"
#include "run/Constants.h"
#include "support/ShippedGame.h"
#include "run/GameManager.h"
#include "run/UIManager.h"

namespace {
struct ScreenCase {
    int width, height;
    glm::vec4 insets;  // left, bottom, right, top
};

class ScreenFit : public ::testing::TestWithParam<ScreenCase> {
protected:
    void TearDown() override {
        engine::Screen::SetSize(540, 960);
        engine::Screen::SetSafeAreaInsets(glm::vec4(0.0f));
    }
};
}  // namespace

TEST_P(ScreenFit, TheCourseSWidthAndTheHudFit) {
    const ScreenCase c = GetParam();
    engine::Screen::SetSize(c.width, c.height);
    engine::Screen::SetSafeAreaInsets(c.insets);
    engine::Time::Reset();
    engine::Random::Seed(7);
    engine::Scene scene;
    gametest::LoadShippedGame(scene);
    scene.Step(engine::Time::FixedDeltaTime);
    GameManager* game = GameManager::Instance.Get();
    ASSERT_NE(game, nullptr);
    game->GameStart();
    for (int i = 0; i < 60; ++i) scene.Step(engine::Time::FixedDeltaTime);

    engine::Camera* camera = engine::Camera::Main();
    ASSERT_NE(camera, nullptr);
    engine::Node* left = scene.Find("EdgeL");
    engine::Node* right = scene.Find("EdgeR");
    ASSERT_TRUE(left && right);
    const glm::vec3 crowd = game->Player()->GetNode().Position();
    const float xl = left->Position().x - 0.5f * left->LocalScale().x;
    const float xr = right->Position().x + 0.5f * right->LocalScale().x;
    const glm::vec3 l = camera->WorldToViewportPoint({xl, crowd.y, crowd.z});
    const glm::vec3 r = camera->WorldToViewportPoint({xr, crowd.y, crowd.z});
    EXPECT_GT(l.x, 0.0f) << "left edge";
    EXPECT_LT(r.x, 1.0f) << "right edge";
    EXPECT_GT(l.z, 0.0f);
    // The crowd itself is on screen, in the lower part, with the course ahead above it.
    const glm::vec3 at = camera->WorldToViewportPoint(crowd);
    EXPECT_GT(at.y, 0.15f);
    EXPECT_LT(at.y, 0.5f);

    // Every HUD rectangle lies inside the safe area, with the tall-screen shrink on top.
    const glm::vec4 safe = engine::Screen::SafeArea();
    const bool tall = static_cast<float>(c.width) / static_cast<float>(c.height) < 0.5f;
    UIManager* ui = UIManager::Instance.Get();
    ASSERT_NE(ui, nullptr);
    engine::Node* hud = ui->References.Home->Parent();
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(hud->LocalScale().x, tall ? 0.9f : 1.0f);
    for (engine::Node* panel : {ui->References.Home.Get(), ui->References.EndRound.Get(), ui->References.GameOver.Get(),
                                &ui->References.TextBestScore->GetNode()}) {
        const glm::vec4 rect = panel->GetComponent<engine::UIRect>()->ScreenRect();
        EXPECT_GE(rect.x, safe.x - 0.5f) << panel->Name();
        EXPECT_GE(rect.y, safe.y - 0.5f) << panel->Name();
        EXPECT_LE(rect.z, safe.x + safe.z + 0.5f) << panel->Name();
        EXPECT_LE(rect.w, safe.y + safe.w + 0.5f) << panel->Name();
    }
}

// 9:21, a notched 9:19.5 phone with its insets, 1:2 (the widest screen still called tall is just
// narrower), 9:16, a 3:4 tablet, and a 4:3 window.
INSTANTIATE_TEST_SUITE_P(ScreenFit, ScreenFit,
                         ::testing::Values(ScreenCase{1080, 2520, {}}, ScreenCase{1170, 2532, {0, 102, 0, 141}},
                                           ScreenCase{1000, 1999, {}}, ScreenCase{1000, 2000, {}},
                                           ScreenCase{1080, 1920, {}}, ScreenCase{1536, 2048, {}},
                                           ScreenCase{1440, 1080, {}}));
