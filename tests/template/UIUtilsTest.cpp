// UI helpers: countdown texts and letterboxing as tables, and the pointer-over-UI test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/Render.h"
#include "engine/Scene.h"
#include "engine/Screen.h"
#include "engine/UI.h"
#include "template/UIUtils.h"

using namespace engine;

namespace {
// Checks three stateless UI helpers: countdown text, camera letterboxing and the test for a
// pointer over the UI. The first two run through tables of inputs and expected results; the last
// builds a small canvas and probes points on it. Tests that need a screen set its size first,
// because the helpers read it from shared state.
struct CountDownCase {
    float time;
    const char* text;
};
// Fractions are cut, not rounded: 9.99 gives "09" and 75.9 gives 1 minute 15. Below one second the
// text is empty, minutes appear from 60 on, and they never turn into hours, so 3661 gives "61 :
// 01".
const CountDownCase kCountDown[] = {
    {0.0f, ""},           {0.5f, ""},           {5.7f, "05"},      {9.99f, "09"},     {10.0f, "10"},
    {42.3f, "42"},        {59.99f, "59"},       {60.0f, "1 : 00"}, {75.9f, "1 : 15"}, {125.0f, "2 : 05"},
    {3600.0f, "60 : 00"}, {3661.0f, "61 : 01"},
};

struct RatioCase {
    int width, height;
    bool changes;
};
}  // namespace

TEST(UIUtils, GetCountDownText) {
    for (const CountDownCase& c : kCountDown) EXPECT_EQ(UIUtils::GetCountDownText(c.time), c.text) << "time " << c.time;
}

TEST(UIUtils, GetCountDownTextRefusesTimesWithoutWholeMinutes) {
    // The largest times whose minutes still fit are written out; beyond them is an error, never
    // an undefined float-to-integer conversion.
    EXPECT_THROW(UIUtils::GetCountDownText(std::nanf("")), std::invalid_argument);
    // 6e20 seconds are 1e19 minutes, past the signed 64-bit limit of about 9.22e18, while the 5e20
    // below make 8.33e18 and still fit. Both signs are tried.
    for (float time : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1e30f,
                       std::numeric_limits<float>::max(), 6e20f, -6e20f})
        EXPECT_THROW(UIUtils::GetCountDownText(time), std::out_of_range) << time;
    // Only the leading digits are compared, since a float cannot hold 5e20 exactly.
    EXPECT_EQ(UIUtils::GetCountDownText(5e20f).substr(0, 4), "8333");
}

TEST(UIUtils, ForceRatio) {
    // Only the screen narrower than 9 : 16 changes; the matching one and the wider one keep their
    // rectangles.
    const RatioCase cases[] = {{1080, 1920, false}, {1125, 2436, true}, {1920, 1080, false}};
    for (const RatioCase& c : cases) {
        Screen::SetSize(c.width, c.height);
        Scene scene;
        Camera& a = scene.CreateNode("A").AddComponent<Camera>();
        Camera& b = scene.CreateNode("B").AddComponent<Camera>();
        // An odd starting rectangle shows that the helper either leaves it whole or replaces all
        // four values.
        const glm::vec4 before(0.1f, 0.2f, 0.7f, 0.6f);
        a.SetRect(before);
        b.SetRect(before);
        UIUtils::ForceRatio({&a, &b}, 9.0f, 16.0f);
        if (!c.changes) {
            EXPECT_EQ(a.Rect(), before) << c.width << "x" << c.height;
            EXPECT_EQ(b.Rect(), before);
            continue;
        }
        // 0.4618 / 0.5625 gives a height of 0.821; the remaining 0.179 is split evenly, so the
        // band starts at 0.0895.
        const float h = (1125.0f / 2436.0f) / (9.0f / 16.0f);
        EXPECT_NEAR(h, 0.821f, 1e-3f);
        for (Camera* cam : {&a, &b}) {
            EXPECT_NEAR(cam->Rect().x, 0.0f, 1e-6f);
            EXPECT_NEAR(cam->Rect().z, 1.0f, 1e-6f);
            EXPECT_NEAR(cam->Rect().w, h, 1e-5f);
            EXPECT_NEAR(cam->Rect().y, (1.0f - h) * 0.5f, 1e-5f);
        }
    }
    Screen::SetSize(540, 960);
}

TEST(UIUtils, IsPointerOverUIObject) {
    Screen::SetSize(540, 960);
    Scene scene;
    EXPECT_FALSE(UIUtils::IsPointerOverUIObject({270, 480, 0})) << "no event system";
    scene.CreateNode("EventSystem").AddComponent<EventSystem>();
    Node& canvas = scene.CreateNode("Canvas");
    canvas.AddComponent<Canvas>();
    Node& panel = scene.CreateNode("Panel", &canvas);
    UIRect& rect = panel.AddComponent<UIRect>();
    rect.SetSizeDelta({100, 100});
    UIImage& image = panel.AddComponent<UIImage>();
    // The point is the centre of the 540 x 960 screen, where the panel lies; the 99 shows that
    // depth plays no part.
    EXPECT_TRUE(UIUtils::IsPointerOverUIObject({270, 480, 99}));
    EXPECT_FALSE(UIUtils::IsPointerOverUIObject({10, 10, 0}));
    image.SetRaycastTarget(false);
    EXPECT_FALSE(UIUtils::IsPointerOverUIObject({270, 480, 0})) << "only ray-cast targets count";
}
