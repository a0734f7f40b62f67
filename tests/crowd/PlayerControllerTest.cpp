// Touch steering through the engine's pointer input: nothing moves before the first press, the
// first press starts the run and steers with 0 in the same frame, per-frame movement while held,
// 0 after a release, a new press only restarting the sampling, press and release in one frame,
// and a second finger ignored.
#include "engine/Screen.h"
#include "engine/UI.h"
#include "support/GameScene.h"

using namespace gametest;

namespace {

using Kind = engine::PointerEvent::Kind;

class PlayerControllerTest : public GameScene {
protected:
    void Configure(Constants& k) override {
        k.ControlMoveCoeff = 0.01f;
        k.MapXSize = 1000.0f;
    }
    void Post(Kind kind, float x, int finger = 0) { engine::Input::Post({kind, {x, 300.0f}, finger}); }
    // One frame; returns the xMove the crowd was given, or NaN when Translate did not run.
    float Frame() {
        const glm::vec3 before = crowd->Position();
        scene.Step(kDt);
        const glm::vec3 after = crowd->Position();
        if (after.z == before.z) return std::nanf("");
        return (after.x - before.x) * kDt / tuning->ControlMoveCoeff;
    }
    int Starts() {
        int n = 0;
        for (const auto& e : engine::Analytics::Recorded()) n += e.name == "run_started";
        return n;
    }
};

TEST_F(PlayerControllerTest, FingerSequencesGiveTheFrameMovements) {
    Build();
    Step();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isnan(Frame())) << "HOME without a press: no Translate";
    EXPECT_EQ(gm->State(), STATES::HOME);
    EXPECT_EQ(engine::Input::MultiTouchEnabled(), false);

    Post(Kind::MOUSE_DOWN, 500);
    EXPECT_NEAR(Frame(), 0.0f, 1e-3f) << "the first press already moves the crowd, with 0";
    EXPECT_EQ(gm->State(), STATES::GAME);
    EXPECT_EQ(Starts(), 1);

    Post(Kind::MOUSE_MOVE, 530);
    EXPECT_NEAR(Frame(), 30.0f, 1e-2f);
    Post(Kind::MOUSE_MOVE, 520);
    EXPECT_NEAR(Frame(), -10.0f, 1e-2f);
    EXPECT_NEAR(Frame(), 0.0f, 1e-3f) << "a finger held still gives 0";

    Post(Kind::MOUSE_UP, 520);
    EXPECT_NEAR(Frame(), 0.0f, 1e-3f);
    Post(Kind::MOUSE_MOVE, 900);
    EXPECT_NEAR(Frame(), 0.0f, 1e-3f) << "lifted: 0 every frame";

    Post(Kind::MOUSE_DOWN, 100);
    EXPECT_NEAR(Frame(), 0.0f, 1e-3f) << "a new press only restarts sampling";
    EXPECT_EQ(Starts(), 1) << "presses in GAME start nothing";
    Post(Kind::MOUSE_MOVE, 110);
    EXPECT_NEAR(Frame(), 10.0f, 1e-2f);
}

TEST_F(PlayerControllerTest, PressAndReleaseInOneFrameLeaveTheFingerDown) {
    Build();
    Step();
    Post(Kind::MOUSE_DOWN, 200);
    Frame();
    Post(Kind::MOUSE_UP, 200);
    Post(Kind::MOUSE_DOWN, 260);
    EXPECT_NEAR(Frame(), 0.0f, 1e-3f);
    EXPECT_TRUE(controller->IsPressed()) << "the release is handled first";
    EXPECT_NEAR(Frame(), 0.0f, 1e-3f);
}

TEST_F(PlayerControllerTest, SecondFingerHasNoEffect) {
    Build();
    Step();
    Post(Kind::TOUCH_DOWN, 400, 1);
    Frame();
    Post(Kind::TOUCH_DOWN, 800, 2);
    Post(Kind::TOUCH_MOVE, 900, 2);
    EXPECT_NEAR(Frame(), 0.0f, 1e-3f);
    Post(Kind::TOUCH_MOVE, 420, 1);
    EXPECT_NEAR(Frame(), 20.0f, 1e-2f);
}

// A press on a home-screen switch belongs to the switch: the run starts with the first press
// anywhere else.
TEST_F(PlayerControllerTest, APressOnAHomeScreenControlDoesNotStartTheRun) {
    engine::Screen::SetSize(540, 960);
    int clicks = 0;
    Build([&](engine::Scene& s) {
        s.CreateNode("EventSystem").AddComponent<engine::EventSystem>();
        engine::Node& canvas = s.CreateNode("HUD");
        canvas.AddComponent<engine::Canvas>();
        canvas.AddComponent<engine::UIRect>();
        engine::Node& button = s.CreateNode("Switch", &canvas);
        auto& rect = button.AddComponent<engine::UIRect>();
        rect.SetAnchors({0.5f, 0.0f}, {0.5f, 0.0f});
        rect.SetAnchoredPosition({0, 100});
        rect.SetSizeDelta({200, 80});
        button.AddComponent<engine::UIImage>();
        button.AddComponent<engine::Button>().OnClick().AddListener([&] { ++clicks; });
        engine::Node& label = s.CreateNode("Title", &canvas);  // a plain label takes no press
        auto& labelRect = label.AddComponent<engine::UIRect>();
        labelRect.SetSizeDelta({540, 200});
        label.AddComponent<engine::Text>().SetText("CROWD ROLL");
    });
    Step();
    engine::Input::Post({Kind::MOUSE_DOWN, {270, 100}, -1});
    Step();
    engine::Input::Post({Kind::MOUSE_UP, {270, 100}, -1});
    Step();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(gm->State(), STATES::HOME);
    EXPECT_EQ(Starts(), 0);
    engine::Input::Post({Kind::MOUSE_DOWN, {270, 480}, -1});
    Step();
    EXPECT_EQ(gm->State(), STATES::GAME) << "a press on the title starts the run";
}

}  // namespace
