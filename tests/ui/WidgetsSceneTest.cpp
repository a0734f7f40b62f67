// The widgets demo scene loads, and its widgets answer a scripted mouse: the custom button and
// the push button sink and fire their bindings, the joystick follows a drag.
#include <gtest/gtest.h>

#include "UIFixture.h"
#include "engine/Display.h"
#include "engine/SceneFile.h"
#include "engine/gl/OffscreenDisplay.h"
#include "template/GameManagerTemplate.h"
#include "ui/BasicTouchJoystick.h"
#include "ui/CustomButton.h"
#include "ui/UICounter.h"
#include "ui/UIPushButton.h"

using namespace engine;

TEST(WidgetsScene, LoadsAndAnswersThePointer) {
    Time::Reset();
    Input::Reset();
    Screen::SetSize(540, 960);
    auto file = SceneFile::Load(CROWD_SOURCE_DIR "/assets/widgets.json");
    file->Validate();
    Scene scene;
    scene.AddSceneToList("widgets", [file](Scene& s) { file->BuildInto(s); });
    scene.LoadSceneNow(0);
    auto frame = [&scene](PointerEvent::Kind kind, glm::vec2 p) {
        Input::Post({kind, p, 0});
        scene.Step(1.0f / 60.0f);
    };
    scene.Step(1.0f / 60.0f);

    EXPECT_NEAR(scene.Find("/Canvas")->GetComponent<Canvas>()->ScaleFactor(), 0.5f, 1e-5f);
    UIRect* face = scene.Find("/Canvas/Panel/CustomButton/Face")->GetComponent<UIRect>();
    GameManagerTemplate* game = GameManagerTemplate::Instance.Get();
    ASSERT_NE(game, nullptr);

    const glm::vec2 custom(270, 684);  // centre + (400 + 8) canvas units at scale 0.5
    frame(PointerEvent::Kind::MOUSE_DOWN, custom);
    EXPECT_EQ(face->AnchoredPosition(), glm::vec2(0, -8));
    frame(PointerEvent::Kind::MOUSE_UP, custom);
    EXPECT_EQ(face->AnchoredPosition(), glm::vec2(0, 8));
    EXPECT_TRUE(game->HasGameStarted) << "the click binding reached the template";

    UIRect* pushFace = scene.Find("/Canvas/Panel/PushButton/Face")->GetComponent<UIRect>();
    const glm::vec2 push(270, 530);
    frame(PointerEvent::Kind::MOUSE_DOWN, push);
    EXPECT_EQ(pushFace->AnchoredPosition(), glm::vec2(0, 9));
    frame(PointerEvent::Kind::MOUSE_MOVE, push + glm::vec2(35, 0));
    EXPECT_NEAR(BasicTouchJoystick::Instance().GetDirection().x, 0.5f, 1e-5f);
    frame(PointerEvent::Kind::MOUSE_UP, push + glm::vec2(35, 0));
    EXPECT_EQ(pushFace->AnchoredPosition(), glm::vec2(0, 16));
    EXPECT_TRUE(game->HasGameEnded) << "released still over the button: a click";

    UICounter* counter = scene.Find("/Canvas/Panel/Counter")->GetComponent<UICounter>();
    counter->SetCounter(3, false);
    EXPECT_EQ(scene.Find("/Canvas/Panel/Counter")->GetComponent<Text>()->GetText(), "Score 3");
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(scene.Find("/Canvas/Panel/TitleOutline")->GetComponent<Text>()->GetText(), "Widgets");
    Input::Reset();
}

// Drawn offscreen: the two button faces show their colours where the pointer presses them.
TEST(WidgetsScene, DrawsTheButtonFaces) {
    Time::Reset();
    Input::Reset();
    auto file = SceneFile::Load(CROWD_SOURCE_DIR "/assets/widgets.json");
    Scene scene;
    std::string error;
    std::unique_ptr<Display> display = gl::OpenOffscreen(540, 960, &error);
    ASSERT_TRUE(display) << error;
    display->Attach(scene);
    scene.AddSceneToList("widgets", [file](Scene& s) { file->BuildInto(s); });
    scene.LoadSceneNow(0);
    scene.Step(1.0f / 60.0f);
    Image frame;
    display->ReadPixels(frame);
    ASSERT_TRUE(Display::WritePng(frame, std::string(CROWD_BINARY_DIR) + "/widgets_scene.png", &error)) << error;
    auto at = [&frame](int x, int yFromBottom) {
        const uint8_t* p = &frame.rgba[(static_cast<size_t>(frame.height - 1 - yFromBottom) * frame.width + x) * 4];
        return glm::ivec3(p[0], p[1], p[2]);
    };
    // Between the icon and the label, and left of the push label: plain face colours.
    EXPECT_NEAR(at(210, 684).g, 191, 3);  // 0.75 green of the custom face
    EXPECT_NEAR(at(170, 530).r, 242, 3);  // 0.95 red of the push face
    display->Detach(scene);
}
