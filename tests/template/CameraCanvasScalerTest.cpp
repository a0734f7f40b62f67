// The camera canvas scaler measures the camera's viewport, not the screen: the 2 and √2 cases,
// the other match modes, and an overlay canvas that keeps using the whole screen.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/Render.h"
#include "engine/Scene.h"
#include "engine/SceneFile.h"
#include "engine/Screen.h"
#include "template/CameraCanvasScaler.h"

using namespace engine;

namespace {
// Checks how a canvas derives its scale factor from the area it covers. The screen is twice the
// 1080 x 1920 reference both ways, so a full viewport gives 2, and every other result comes from
// shrinking the camera's rectangle or changing the match mode. The fixture builds the camera,
// canvas and scaler in one batch; tests then change a setting, call Handle to recompute and read
// the factor from the canvas.
class CanvasScaling : public ::testing::Test {
protected:
    void SetUp() override {
        Screen::SetSize(2160, 3840);
        scene.BeginBatch();
        camera = &scene.CreateNode("Camera").AddComponent<Camera>();
        Node& node = scene.CreateNode("Canvas");
        canvas = &node.AddComponent<Canvas>();
        canvas->SetRenderMode(RenderMode::SCREEN_SPACE_CAMERA);
        canvas->SetWorldCamera(camera);
        scaler = &node.AddComponent<CameraCanvasScaler>();
        scaler->SetReferenceResolution({1080, 1920});
        scaler->SetMatchWidthOrHeight(0.5f);
        scaler->SetReferencePixelsPerUnit(64.0f);
        scene.EndBatch();
    }
    // The screen size is shared by the whole test program, so it is put back for the tests that
    // follow.
    void TearDown() override { Screen::SetSize(540, 960); }
    Scene scene;
    Camera* camera = nullptr;
    Canvas* canvas = nullptr;
    CameraCanvasScaler* scaler = nullptr;
};

// The viewport is x, y, width and height as fractions of the screen.
struct ScaleCase {
    int matchMode;
    glm::vec4 viewport;
    float factor;
};
}  // namespace

TEST_F(CanvasScaling, FactorFollowsTheCameraViewport) {
    EXPECT_NEAR(canvas->ScaleFactor(), 2.0f, 1e-5f) << "applied when enabled";
    EXPECT_FLOAT_EQ(canvas->ReferencePixelsPerUnit(), 64.0f);

    // For the half-height band the width ratio is 2160 / 1080 = 2 and the height ratio 1920 / 1920
    // = 1. Mode 0 with an even match takes their geometric mean, sqrt(2 * 1) = 1.414, not the
    // average 1.5. The last case halves both sides, so both ratios are 1.
    const ScaleCase cases[] = {
        {0, {0, 0, 1, 1}, 2.0f},
        {0, {0, 0.25f, 1, 0.5f}, std::sqrt(2.0f)},
        {1, {0, 0.25f, 1, 0.5f}, 1.0f},   // expand: the smaller ratio
        {2, {0, 0.25f, 1, 0.5f}, 2.0f},   // shrink: the larger ratio
        {0, {0, 0, 0.5f, 0.5f}, 1.0f},
    };
    for (const ScaleCase& c : cases) {
        camera->SetRect(c.viewport);
        scaler->SetScreenMatchMode(c.matchMode);
        scaler->Handle();
        EXPECT_NEAR(canvas->ScaleFactor(), c.factor, 1e-4f) << "mode " << c.matchMode << " height " << c.viewport.w;
    }
}

TEST_F(CanvasScaling, OverlayCanvasUsesTheWholeScreen) {
    // This band would give 1.414 if the overlay canvas looked at the camera, so a factor of 2
    // shows it does not.
    camera->SetRect({0, 0.25f, 1, 0.5f});
    canvas->SetRenderMode(RenderMode::SCREEN_SPACE_OVERLAY);
    scaler->Handle();
    EXPECT_NEAR(canvas->ScaleFactor(), 2.0f, 1e-5f);
    canvas->SetRenderMode(RenderMode::SCREEN_SPACE_CAMERA);
    canvas->SetWorldCamera(nullptr);
    scaler->Handle();
    EXPECT_NEAR(canvas->ScaleFactor(), 2.0f, 1e-5f) << "a camera canvas without a camera covers the screen";
}

// A match of 1 uses the height alone. The width ratio, or the height of the whole screen, would
// give 2, so a factor of 1 needs both the match value and the camera path to have been read from
// the file.
TEST_F(CanvasScaling, SceneFileSetsTheInheritedSettings) {
    auto file = SceneFile::Parse(R"({"nodes": [
      {"name": "Cam", "components": [{"type": "Camera", "rect": [0, 0.25, 1, 0.5]}]},
      {"name": "UI", "components": [
        {"type": "Canvas", "renderMode": 1, "worldCamera": "/Cam"},
        {"type": "CameraCanvasScaler", "referenceResolution": [1080, 1920], "matchWidthOrHeight": 1,
         "screenMatchMode": 0}]}]})",
                                 "scaler.json");
    Scene other;
    other.BeginBatch();
    file->BuildInto(other);
    other.EndBatch();
    Canvas* c = other.Find("/UI")->GetComponent<Canvas>();
    EXPECT_NEAR(c->ScaleFactor(), 1.0f, 1e-5f) << "height match over a half-height band: 1920 / 1920";
    // A misspelt setting must end in an error rather than be dropped unnoticed.
    EXPECT_THROW(SceneFile::Parse(R"({"nodes": [{"name": "UI", "components": [
        {"type": "Canvas"}, {"type": "CameraCanvasScaler", "nope": 1}]}]})", "bad.json")->Validate(),
                 AssetError);
}
