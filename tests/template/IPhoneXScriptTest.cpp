// Tall-screen fitting: only screens narrower than 1 : 2 widen the camera and shrink the listed
// rectangles; the camera comes from the scene's main camera when none is set.
#include <gtest/gtest.h>

#include "engine/Render.h"
#include "engine/Scene.h"
#include "engine/Screen.h"
#include "template/IPhoneXScript.h"

using namespace engine;

namespace {
// Runs the tall-screen script once per screen size and checks the camera and the listed rectangles
// after one frame. Each case holds a screen size and the values expected afterwards; a scale of 1
// marks a screen that must be left alone. The screen size is set before the scene is built and put
// back afterwards, since it is shared by all tests.
struct TallCase {
    int width, height;
    float orthographicSize, scale, fieldOfView;
};

class TallScreen : public ::testing::TestWithParam<TallCase> {
protected:
    void TearDown() override { Screen::SetSize(540, 960); }
};
}  // namespace

TEST_P(TallScreen, AdaptsOnlyNarrowScreens) {
    const TallCase c = GetParam();
    Screen::SetSize(c.width, c.height);
    Scene scene;
    scene.BeginBatch();
    Node& camNode = scene.CreateNode("Main Camera");
    camNode.SetTag("MainCamera");
    Camera& camera = camNode.AddComponent<Camera>();
    camera.SetOrthographic(true);
    camera.SetOrthographicSize(10.0f);
    camera.SetFieldOfView(60.0f);
    Node& canvas = scene.CreateNode("Canvas");
    canvas.AddComponent<Canvas>();
    Node& a = scene.CreateNode("A", &canvas);
    Node& b = scene.CreateNode("B", &canvas);
    // An uneven starting scale separates replacing from multiplying: the tall screen must give 0.9
    // on each axis, where multiplying would give 1.8, 2.7 and 3.6.
    b.SetLocalScale({2, 3, 4});
    IPhoneXScript& script = scene.CreateNode("Fit").AddComponent<IPhoneXScript>();
    script.canvasContent = {&a.AddComponent<UIRect>(), &b.AddComponent<UIRect>()};
    scene.EndBatch();
    scene.Step(1.0f / 60.0f);

    // The test never assigns this camera; the script has to find it through the MainCamera tag.
    EXPECT_EQ(script.mainCamera.Get(), &camera);
    EXPECT_NEAR(camera.OrthographicSize(), c.orthographicSize, 1e-4f);
    EXPECT_NEAR(camera.FieldOfView(), c.fieldOfView, 1e-3f);
    EXPECT_EQ(a.LocalScale(), glm::vec3(c.scale));
    const glm::vec3 bScale = c.scale != 1.0f ? glm::vec3(c.scale) : glm::vec3(2, 3, 4);
    EXPECT_EQ(b.LocalScale(), bScale) << "the scale is replaced, not multiplied";
    // A second widening by 1.214 would take the size from 12.14 to about 14.74, so another frame
    // exposes a script that adapts more than once.
    scene.Step(1.0f / 60.0f);
    EXPECT_NEAR(camera.OrthographicSize(), c.orthographicSize, 1e-4f) << "runs once";
    EXPECT_NEAR(camera.FieldOfView(), c.fieldOfView, 1e-3f) << "runs once";
}

INSTANTIATE_TEST_SUITE_P(IPhoneXScript, TallScreen,
                         // 70.05 degrees: tan(35.03) = 1.214 tan(30), the view 1.214 times taller.
                         ::testing::Values(TallCase{1080, 1920, 10.0f, 1.0f, 60.0f},
                                           TallCase{1000, 2000, 10.0f, 1.0f, 60.0f},
                                           TallCase{1125, 2436, 12.14f, 0.9f, 70.0535f}));

// The screen is one that would be adapted, so the scale staying at 1 instead of 0.9 is due to the
// absent camera alone.
TEST(IPhoneXScript, NoCameraDoesNothing) {
    Screen::SetSize(1125, 2436);
    Scene scene;
    Node& rect = scene.CreateNode("R");
    IPhoneXScript& script = scene.CreateNode("Fit").AddComponent<IPhoneXScript>();
    script.canvasContent = {&rect.AddComponent<UIRect>()};
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(rect.LocalScale(), glm::vec3(1.0f));
    // There is no fixture here to restore the shared screen size.
    Screen::SetSize(540, 960);
}
