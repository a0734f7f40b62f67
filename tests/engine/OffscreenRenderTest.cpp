// A real frame through GL on the EGL surfaceless path (no display needed): three spheres coloured
// through property blocks and a UI panel reading "Best: 12", written to a PNG and checked by pixel.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/Display.h"
#include "engine/MeshShapes.h"
#include "engine/Render.h"
#include "engine/Screen.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "engine/gl/GLDevice.h"
#include "engine/gl/OffscreenDisplay.h"

using namespace engine;

namespace {
struct Pixel {
    int r, g, b;
};

// Image rows run top first, while WorldToScreenPoint and ScreenRect give y from the bottom, so y
// is flipped here. In a 960-high frame, yFromBottom 600 reads row 960 - 1 - 600 = 359. There is no
// bounds check: x and yFromBottom must lie inside the image.
Pixel At(const Image& img, int x, int yFromBottom) {
    const int y = img.height - 1 - yFromBottom;
    const uint8_t* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
    return {p[0], p[1], p[2]};
}

class OffscreenFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Time::Reset();
        std::string error;
        display = gl::OpenOffscreen(540, 960, &error);
        // A failed ASSERT leaves SetUp before Attach, and gtest then skips the test body but still
        // runs TearDown, which is why TearDown checks display for null.
        ASSERT_TRUE(display) << "EGL surfaceless rendering is required here: " << error;
        display->Attach(scene);
    }
    void TearDown() override {
        if (display) display->Detach(scene);
    }
    // Members are destroyed in reverse order, so display goes before the scene it was attached to;
    // TearDown has already detached the two by then.
    Scene scene;
    std::unique_ptr<Display> display;
};
}  // namespace

TEST_F(OffscreenFixture, SpheresInBlockColoursAndTheBestScorePanel) {
    Node& camNode = scene.CreateNode("Main Camera");
    camNode.SetTag("MainCamera");
    camNode.SetPosition({0, 3, -12});
    camNode.SetEulerAngles({10, 0, 0});
    Camera& camera = camNode.AddComponent<Camera>();
    camera.SetBackgroundColor({0.1f, 0.1f, 0.12f, 1});
    scene.CreateNode("Sun").AddComponent<Light>().GetNode().SetEulerAngles({50, -30, 0});

    // The balls share one mesh and one material and differ only in their property blocks. The
    // batch count of 2 checked below relies on that sharing.
    auto shared = std::make_shared<Material>("Ball", Color(1, 1, 1, 1));
    // The order matters: colour i has its largest channel at index i (red, green, blue), so the
    // pixel check can compare the dominant channel with the ball's index.
    const Color colours[3] = {{0.9f, 0.1f, 0.1f, 1}, {0.1f, 0.85f, 0.1f, 1}, {0.15f, 0.2f, 0.95f, 1}};
    MeshRenderer* balls[3];
    for (int i = 0; i < 3; ++i) {
        Node& n = scene.CreateNode("Ball" + std::to_string(i));
        n.SetPosition({static_cast<float>(i - 1) * 3.0f, 1.0f, 0.0f});
        n.SetLocalScale(glm::vec3(2.0f));
        balls[i] = &n.AddComponent<MeshRenderer>();
        balls[i]->SetMesh(MeshShapes::Builtin("sphere"));
        balls[i]->SetSharedMaterial(shared);
        MaterialPropertyBlock block;
        balls[i]->GetPropertyBlock(block);
        block.SetColor("_BaseColor", colours[i]);
        balls[i]->SetPropertyBlock(block);
    }
    Node& ground = scene.CreateNode("Ground");
    ground.SetPosition({0, -0.05f, 5});
    ground.SetLocalScale({12, 0.1f, 20});
    auto& groundRenderer = ground.AddComponent<MeshRenderer>();
    groundRenderer.SetMesh(MeshShapes::Builtin("box"));
    groundRenderer.SetSharedMaterial(std::make_shared<Material>("Ground", Color(0.55f, 0.5f, 0.45f, 1)));

    Node& canvasNode = scene.CreateNode("HUD");
    canvasNode.AddComponent<Canvas>();
    canvasNode.AddComponent<UIRect>();
    auto& scaler = canvasNode.AddComponent<CanvasScaler>();
    // The frame is 540 x 960, half the reference on both axes, so the scale is 0.5 whatever the
    // width/height match. The 800 x 260 panel becomes 400 x 130 pixels, and its 80-unit gap from
    // the top becomes 40.
    scaler.SetReferenceResolution({1080, 1920});
    scaler.SetMatchWidthOrHeight(0.5f);
    Node& panel = scene.CreateNode("GameOverPanel", &canvasNode);
    auto& panelRect = panel.AddComponent<UIRect>();
    // Both anchors sit on the same top-centre point, so the size delta is the panel's whole size,
    // and the pivot at its top edge makes the -80 offset a gap below the top of the canvas.
    panelRect.SetAnchors({0.5f, 1}, {0.5f, 1});
    panelRect.SetPivot({0.5f, 1});
    panelRect.SetAnchoredPosition({0, -80});
    panelRect.SetSizeDelta({800, 260});
    panel.AddComponent<UIImage>().SetColor({0.2f, 0.1f, 0.35f, 0.9f});
    auto& panelShadow = panel.AddComponent<Shadow>();
    panelShadow.SetEffectDistance({12, -12});
    Node& label = scene.CreateNode("TextBestScore", &panel);
    auto& labelRect = label.AddComponent<UIRect>();
    // Anchors stretched over the whole parent with a zero size delta give the label the panel's
    // own rectangle, so labelRect stands for the panel in the pixel checks below.
    labelRect.SetAnchors({0, 0}, {1, 1});
    labelRect.SetSizeDelta({0, 0});
    auto& text = label.AddComponent<Text>();
    text.SetText("Best: 12");
    text.SetFontSize(120);
    text.SetAlignment(TextAnchor::MiddleCenter);
    text.SetColor({1, 0.9f, 0.3f, 1});

    // The step renders the frame, so it has to come before both the batch statistics and
    // ReadPixels.
    scene.Step(1.0f / 60.0f);
    const auto& stats = scene.Get<RenderSystem>().LastFrame();
    EXPECT_EQ(stats.meshBatches, 2) << "three spheres in one instanced draw, the ground in another";

    Image frame;
    display->ReadPixels(frame);
    ASSERT_EQ(frame.width, 540);
    ASSERT_EQ(frame.height, 960);
    // Written before the colour checks, so the picture is on disk even when one of them fails.
    const std::string path = std::string(CROWD_BINARY_DIR) + "/offscreen_scene.png";
    std::string error;
    ASSERT_TRUE(Display::WritePng(frame, path, &error)) << error;

    for (int i = 0; i < 3; ++i) {
        const glm::vec3 s = camera.WorldToScreenPoint(balls[i]->GetNode().Position());
        const Pixel p = At(frame, static_cast<int>(s.x), static_cast<int>(s.y));
        const int want[3] = {p.r, p.g, p.b};
        // Finds the index of the largest channel; on a tie the lower index stays.
        int dominant = 0;
        for (int k = 1; k < 3; ++k)
            if (want[k] > want[dominant]) dominant = k;
        EXPECT_EQ(dominant, i) << "ball " << i << " at " << s.x << "," << s.y << " is " << p.r << "," << p.g << ","
                               << p.b;
        EXPECT_GT(want[i], 120) << "ball " << i << " is lit";
    }
    // Background above the ground and outside the panel.
    const Pixel sky = At(frame, 10, 600);
    // The camera's 0.1 and 0.12 come out as 0.1 * 255 = 25.5 and 0.12 * 255 = 30.6, hence 26 and
    // 31 with a little room for rounding.
    EXPECT_NEAR(sky.r, 26, 3);
    EXPECT_NEAR(sky.b, 31, 3);

    // The panel shows, and its text puts bright yellow pixels inside it.
    const glm::vec4 r = labelRect.ScreenRect();
    // ScreenRect holds left, bottom, right, top in x, y, z, w. This is the top left corner, 4
    // pixels inside, clear of the centred text.
    const Pixel corner = At(frame, static_cast<int>(r.x) + 4, static_cast<int>(r.w) - 4);
    EXPECT_GT(corner.b, corner.g) << "panel colour at its corner";
    int textPixels = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.w); ++y)
        for (int x = static_cast<int>(r.x); x < static_cast<int>(r.z); ++x) {
            const Pixel p = At(frame, x, y);
            // The text colour is about (255, 230, 77) and passes all three limits; the panel's red
            // is far below 180. Each match adds 1.
            textPixels += p.r > 180 && p.g > 160 && p.b < 140;
        }
    EXPECT_GT(textPixels, 1500) << "the text area is not empty";
    // The shadow is drawn below and to the right of the panel.
    const Pixel shadow = At(frame, static_cast<int>(r.z) + 3, static_cast<int>(r.y) - 3);
    // The unshadowed background sums to about 26 + 26 + 31 = 83, so a sum under 60 means something
    // darker was drawn here. The 12-unit shadow offset is 6 pixels at this canvas scale, and the
    // sample lies 3 pixels out.
    EXPECT_LT(shadow.r + shadow.g + shadow.b, 60);
}

TEST_F(OffscreenFixture, SpriteAndWorldTextDrawAndImagesDecodeFromBytes) {
    Node& camNode = scene.CreateNode("Cam");
    camNode.SetPosition({0, 0, -5});
    Camera& camera = camNode.AddComponent<Camera>();
    camera.SetMain(true);
    camera.SetBackgroundColor({0, 0, 0, 1});

    // A PNG written and decoded again becomes the sprite.
    Image red{2, 2, std::vector<uint8_t>(16, 0)};
    // The buffer starts as zeros, so setting bytes 0 and 3 of each four-byte pixel gives opaque
    // red.
    for (int i = 0; i < 4; ++i) red.rgba[static_cast<size_t>(i) * 4] = 255, red.rgba[static_cast<size_t>(i) * 4 + 3] = 255;
    const std::string png = std::string(CROWD_BINARY_DIR) + "/red2x2.png";
    ASSERT_TRUE(Display::WritePng(red, png));
    std::string bytes;
    {
        // Binary mode keeps the PNG bytes untranslated on every platform.
        FILE* f = std::fopen(png.c_str(), "rb");
        ASSERT_TRUE(f);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        std::fclose(f);
    }
    auto sprite = Sprite::FromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->PixelSize(), glm::vec2(2, 2));
    std::string why;
    // The length 12 covers the text without its terminator. Bytes that do not decode give a null
    // sprite and a reason in why.
    EXPECT_EQ(Sprite::FromBytes(reinterpret_cast<const uint8_t*>("not an image"), 12, &why), nullptr);
    EXPECT_FALSE(why.empty());

    Node& s = scene.CreateNode("Sprite");
    s.SetPosition({-1, 0, 0});
    auto& sr = s.AddComponent<SpriteRenderer>();
    sr.SetSprite(sprite);
    // Scaled by 50, the sprite is 1 unit wide, enough for the pixel at its node to be well inside
    // it.
    sr.GetNode().SetLocalScale({50, 50, 1});  // 2 px at 100 px a unit is 0.02 units
    Node& t = scene.CreateNode("Label");
    t.SetPosition({1, 0, 0});
    auto& tm = t.AddComponent<TextMesh>();
    tm.SetText("x8");
    tm.SetColor({0, 1, 0, 1});
    tm.SetCharacterSize(1.0f);

    scene.Step(1.0f / 60.0f);
    Image frame;
    display->ReadPixels(frame);
    const glm::vec3 sp = camera.WorldToScreenPoint(s.Position());
    const Pixel sprPixel = At(frame, static_cast<int>(sp.x), static_cast<int>(sp.y));
    EXPECT_GT(sprPixel.r, 200);
    EXPECT_LT(sprPixel.g, 40);
    int green = 0;
    const glm::vec3 tp = camera.WorldToScreenPoint(t.Position());
    // The window is 120 x 80 pixels around the node. The background is black and the sprite red,
    // so the green counted here comes from the label.
    for (int y = static_cast<int>(tp.y) - 40; y < static_cast<int>(tp.y) + 40; ++y)
        for (int x = static_cast<int>(tp.x) - 60; x < static_cast<int>(tp.x) + 60; ++x) green += At(frame, x, y).g > 150;
    EXPECT_GT(green, 200) << "the world label is drawn around its node";
}

// A lower scene scale draws the world into a smaller target scaled up to the frame: the world
// keeps its colours but its edges are resampled, while the UI drawn after it stays pixel-exact.
TEST_F(OffscreenFixture, TheWorldAtALowerResolutionAndTheUiAtFull) {
    Node& camNode = scene.CreateNode("Main Camera");
    camNode.SetTag("MainCamera");
    camNode.SetPosition({0, 0, -6});
    Camera& camera = camNode.AddComponent<Camera>();
    camera.SetBackgroundColor({0.1f, 0.1f, 0.12f, 1});
    Node& ball = scene.CreateNode("Ball");
    ball.SetLocalScale(glm::vec3(3.0f));
    auto& renderer = ball.AddComponent<MeshRenderer>();
    renderer.SetMesh(MeshShapes::Builtin("sphere"));
    renderer.SetSharedMaterial(std::make_shared<Material>("Ball", Color(0.9f, 0.2f, 0.1f, 1)));

    Node& canvasNode = scene.CreateNode("HUD");
    canvasNode.AddComponent<Canvas>();
    Node& panel = scene.CreateNode("Panel", &canvasNode);
    auto& panelRect = panel.AddComponent<UIRect>();
    panelRect.SetAnchors({0.1f, 0.05f}, {0.9f, 0.2f});
    panelRect.SetSizeDelta({0, 0});
    // Alpha 1 matters: a translucent panel would let the resampled world show through and break
    // the zero-difference check on the UI.
    panel.AddComponent<UIImage>().SetColor({0.2f, 0.3f, 0.6f, 1});
    Node& label = scene.CreateNode("Label", &panel);
    auto& labelRect = label.AddComponent<UIRect>();
    labelRect.SetAnchors({0, 0}, {1, 1});
    labelRect.SetSizeDelta({0, 0});
    auto& text = label.AddComponent<Text>();
    text.SetText("Best: 48");
    text.SetFontSize(60);
    text.SetAlignment(TextAnchor::MiddleCenter);

    // The scene scale and multisampling switches are called on GLDevice, so the display's device
    // is cast down; a device of another type gives null and ends the test.
    auto* device = dynamic_cast<gl::GLDevice*>(&display->Device());
    ASSERT_NE(device, nullptr);
    Image full, reduced;
    // The same still scene is rendered three times, with one device setting changed at a time, so
    // differences between the images come from that setting. Each change needs a new step before
    // it shows in ReadPixels.
    scene.Step(1.0f / 60.0f);
    display->ReadPixels(full);
    device->SetSceneScale(0.5f);
    EXPECT_EQ(device->SceneScale(), 0.5f);
    scene.Step(1.0f / 60.0f);
    display->ReadPixels(reduced);
    // Back to full scale before the next frame, so that multisampling is its one difference from
    // the first.
    device->SetSceneScale(1.0f);
    // At full scale through the multisampled target (the web canvas's way): the same picture.
    Image through;
    device->SetSceneAlwaysMultisampled(true);
    scene.Step(1.0f / 60.0f);
    display->ReadPixels(through);
    device->SetSceneAlwaysMultisampled(false);
    ASSERT_EQ(through.rgba.size(), full.rgba.size());
    int throughDiffer = 0;
    // Counts channel bytes, not pixels: one edge pixel can add up to 4. The limit of 2000 is under
    // 0.1% of the 540 * 960 * 4 = 2,073,600 bytes.
    for (size_t i = 0; i < full.rgba.size(); ++i) throughDiffer += std::abs(full.rgba[i] - through.rgba[i]) > 40;
    EXPECT_LT(throughDiffer, 2000) << "only antialiased edges may differ";
    ASSERT_EQ(reduced.width, full.width);
    ASSERT_EQ(reduced.height, full.height);

    const glm::vec4 r = panelRect.ScreenRect();
    int uiDiffer = 0, worldDiffer = 0;
    for (int y = 0; y < full.height; ++y)
        for (int x = 0; x < full.width; ++x) {
            const Pixel a = At(full, x, y), b = At(reduced, x, y);
            const int d = std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
            // Left and bottom are inclusive, right and top exclusive, so each pixel is counted in
            // exactly one of the two groups.
            const bool ui = x >= r.x && x < r.z && y >= r.y && y < r.w;
            (ui ? uiDiffer : worldDiffer) += d > 6;
        }
    EXPECT_EQ(uiDiffer, 0) << "the UI is drawn at the frame's own resolution";
    EXPECT_GT(worldDiffer, 100) << "the world was drawn at half resolution and scaled up";
    const glm::vec3 centre = camera.WorldToScreenPoint(ball.Position());
    const Pixel a = At(full, static_cast<int>(centre.x), static_cast<int>(centre.y));
    const Pixel b = At(reduced, static_cast<int>(centre.x), static_cast<int>(centre.y));
    // The centre of the ball is far from its edges, where scaling up blends neighbours of nearly
    // the same colour, so both frames must agree here.
    EXPECT_NEAR(a.r, b.r, 6);
    EXPECT_NEAR(a.g, b.g, 6);
    EXPECT_GT(b.r, 150) << "the ball is still there, lit";
    // Height minus 5 from the bottom is row 4 from the top, near the top left corner; a half-size
    // image left unstretched in the bottom left would not reach it.
    const Pixel corner = At(reduced, 5, full.height - 5);
    EXPECT_NEAR(corner.r, 26, 3) << "the background fills the frame";
}
