// Tween helpers on the engine's facility: bump scales at 0.1/0.2/0.3 s, the delay, completing an
// earlier bump first, the count-up with its rounding, and the renderer colour fade with its
// silent delay, which takes nothing from the heap while it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include <glm/gtc/epsilon.hpp>

#include "engine/Render.h"
#include "engine/UI.h"
#include "engine/Scene.h"
#include "engine/Time.h"
#include "support/AllocationCounter.h"
#include "ui/ColorUtils.h"
#include "ui/TweenUtils.h"

namespace {
constexpr float kDt = 1.0f / 60.0f;

// Reads the override in the renderer's property block, which is where the colour fade writes.
glm::vec4 BaseColor(const engine::Renderer& r) {
    engine::MaterialPropertyBlock block;
    r.GetPropertyBlock(block);
    return block.GetColor("_BaseColor");
}

class TweenUtilsTest : public ::testing::Test {
protected:
    void SetUp() override { engine::Time::Reset(); }
    // Steps whole frames until the game time has advanced by the given amount, so consecutive
    // calls add up: 0.1 s is six frames. The margin of 1e-5 absorbs float error in the summed
    // time, which could otherwise cost one extra frame and move the peaks checked below.
    void RunFor(float seconds) {
        const float end = engine::Time::GameTime() + seconds;
        while (engine::Time::GameTime() < end - 1e-5f) scene.Step(kDt);
    }
    static void ExpectScale(const engine::Node& n, float s, const char* when) {
        EXPECT_TRUE(glm::all(glm::epsilonEqual(n.LocalScale(), glm::vec3(s), 1e-3f)))
            << when << ": " << n.LocalScale().x << "," << n.LocalScale().y << "," << n.LocalScale().z;
    }
    engine::Scene scene;
};

TEST_F(TweenUtilsTest, BumpPeaksDipsAndSettles) {
    engine::Node& n = scene.CreateNode("n");
    n.SetLocalScale(glm::vec3(2.0f));
    TweenUtils::Bump(n);
    RunFor(0.1f);
    // The peaks are factors of the starting scale: 2 * 1.2 = 2.4, then 2 * 0.85 = 1.7, then back
    // to 2.
    ExpectScale(n, 2.4f, "0.1 s");
    RunFor(0.1f);
    ExpectScale(n, 1.7f, "0.2 s");
    RunFor(0.1f);
    ExpectScale(n, 2.0f, "0.3 s");
}

TEST_F(TweenUtilsTest, BumpEndsUniformAtTheXScaleAndWaitsForItsDelay) {
    engine::Node& n = scene.CreateNode("n");
    n.SetLocalScale({1, 3, 1});
    // No earlier tween is passed, and the last argument is the delay of 0.5 s. The bump needs 0.3
    // s after it, so it is over by 0.8 s, and the two runs below reach 0.85 s. The y scale of 3 is
    // lost, since all axes end at the x scale of 1.
    TweenUtils::Bump(n, nullptr, 0.0f, 0.5f);
    RunFor(0.45f);
    EXPECT_EQ(n.LocalScale(), glm::vec3(1, 3, 1)) << "untouched during the delay";
    RunFor(0.4f);
    ExpectScale(n, 1.0f, "end");
}

TEST_F(TweenUtilsTest, EarlierBumpIsCompletedBeforeTheNextStarts) {
    engine::Node& n = scene.CreateNode("n");
    n.SetLocalScale(glm::vec3(1.0f));
    engine::Sequence first = scene.GetTweens().MakeSequence();
    first.Append(scene.GetTweens().Scale(n, glm::vec3(3.0f), 1.0f));
    // Stops halfway through the one-second growth from 1 to 3, so the scale is somewhere between
    // the two when the next bump arrives.
    RunFor(0.5f);
    engine::Tween earlier = first.AsTween();
    // Completing the earlier tween sets the scale to 3 at once, before the bump takes its own
    // base. Without that step the node would settle at the in-between size for good.
    TweenUtils::Bump(n, &earlier);
    ExpectScale(n, 3.0f, "jumped to the earlier end");
    RunFor(0.35f);
    ExpectScale(n, 3.0f, "bumped around 3");
}

TEST_F(TweenUtilsTest, VectorBumpKeepsPerAxisScale) {
    engine::Node& n = scene.CreateNode("n");
    n.SetLocalScale({1, 2, 3});
    // The vector overload applies the factor to each axis: (1, 2, 3) * 1.2 = (1.2, 2.4, 3.6). The
    // shape is kept, unlike with the overload that ends uniform.
    TweenUtils::Bump(n, glm::vec3(1, 2, 3));
    RunFor(0.1f);
    EXPECT_TRUE(glm::all(glm::epsilonEqual(n.LocalScale(), glm::vec3(1.2f, 2.4f, 3.6f), 1e-3f)));
    RunFor(0.25f);
    EXPECT_TRUE(glm::all(glm::epsilonEqual(n.LocalScale(), glm::vec3(1, 2, 3), 1e-3f)));
}

TEST_F(TweenUtilsTest, CountUpShowsTheTargetAfterHalfASecond) {
    auto& text = scene.CreateNode("t").AddComponent<engine::Text>();
    text.SetText("keep");
    // The target comes before the start value, so this counts from 0 up to 10.
    TweenUtils::SetTextDynamic(text, 10, 0);
    EXPECT_EQ(text.GetText(), "keep") << "not touched at the call";
    RunFor(0.25f);
    // Half the time has passed, and the out-quad curve is already near 7.5. Only the open range is
    // checked, so the test does not depend on the exact curve.
    const int mid = std::stoi(text.GetText());
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, 10);
    RunFor(0.3f);
    EXPECT_EQ(text.GetText(), "10");

    // Equal start and target values still write the text: the label showed 10 and must now show 5.
    TweenUtils::SetTextDynamic(text, 5, 5);
    RunFor(0.1f);
    EXPECT_EQ(text.GetText(), "5");
    TweenUtils::SetTextDynamic(text, -3, 0);
    RunFor(0.6f);
    EXPECT_EQ(text.GetText(), "-3");
}

TEST_F(TweenUtilsTest, CountUpEndsExactlyOnValuesAFloatCannotHold) {
    // Past 2^24 a float skips integers, and INT_MAX as a float is 2^31, which no int holds.
    struct Case { int from, to; };
    // 16777217 is 2^24 + 1, which a float rounds to 16777216. The span from the smallest to the
    // largest int is 2^32 - 1, so the difference does not fit an int either.
    const Case cases[] = {{0, std::numeric_limits<int>::max()},
                          {std::numeric_limits<int>::min(), std::numeric_limits<int>::max()},
                          {std::numeric_limits<int>::max(), std::numeric_limits<int>::min()},
                          {0, 16777217},
                          {2147483000, 2147483646}};
    for (const Case& c : cases) {
        auto& text = scene.CreateNode("t").AddComponent<engine::Text>();
        TweenUtils::SetTextDynamic(text, c.to, c.from);
        RunFor(0.25f);
        // Parsed as long long so that a text beyond the int range fails the bounds checks below
        // with a clear message, where std::stoi would throw.
        const long long mid = std::stoll(text.GetText());
        EXPECT_GE(mid, std::min(c.from, c.to)) << c.from << " -> " << c.to;
        EXPECT_LE(mid, std::max(c.from, c.to)) << c.from << " -> " << c.to;
        RunFor(0.3f);
        EXPECT_EQ(text.GetText(), std::to_string(c.to)) << c.from << " -> " << c.to;
    }
}

TEST_F(TweenUtilsTest, CountUpRoundsHalvesToEven) {
    // Linear progress cannot be forced, but the end values cover the rounding: 0 -> 1 passes
    // through 0.5, which must show 0 (even), never 1 early.
    auto& text = scene.CreateNode("t").AddComponent<engine::Text>();
    TweenUtils::SetTextDynamic(text, 1, 0);
    bool sawOne = false;
    float firstOne = 0.0f;
    // 40 frames are about 0.67 s, longer than the half second of the count, so "1" must appear
    // within the loop.
    for (int i = 0; i < 40; ++i) {
        scene.Step(kDt);
        if (!sawOne && text.GetText() == "1") {
            sawOne = true;
            firstOne = engine::Time::GameTime();
        }
    }
    // Stops here if "1" never appeared, since firstOne would still be 0 and the next check would
    // mislead.
    ASSERT_TRUE(sawOne);
    // Out-quad reaches 0.5 at t = (1 - sqrt(0.5)) * 0.5 = 0.146 s; "1" only strictly after.
    EXPECT_GT(firstOne, 0.146f);
}

TEST_F(TweenUtilsTest, RendererColourFadesAllChannelsAfterASilentDelay) {
    auto& rend = scene.CreateNode("r").AddComponent<engine::MeshRenderer>();
    // Green is neither end of the fade, so writing the start colour too early would be visible
    // during the delay.
    ColorUtils::SetURPPropertyBlockColor(rend, {0, 1, 0, 1});
    TweenUtils::SetRendererColor(rend, {1, 0, 0, 0}, {1, 0, 0, 1}, 0.5f, 0.2f);
    RunFor(0.15f);
    EXPECT_EQ(BaseColor(rend), glm::vec4(0, 1, 0, 1)) << "nothing written during the delay";
    RunFor(0.25f);
    // 0.4 s have passed, which is 0.2 s into the fade. Red is 1 at both ends and must stay exactly
    // 1, while alpha is on its way from 1 to 0.
    const glm::vec4 mid = BaseColor(rend);
    EXPECT_EQ(mid.r, 1.0f);
    EXPECT_GT(mid.a, 0.0f);
    EXPECT_LT(mid.a, 1.0f);
    RunFor(0.4f);
    EXPECT_EQ(BaseColor(rend), glm::vec4(1, 0, 0, 0));
}

// A formation change fades the colour of every ball of the crowd: the frames of those fades must
// not take memory per renderer (a copy of each block was taken every frame).
TEST_F(TweenUtilsTest, RunningColourFadesTakeNothingFromTheHeap) {
    if (!test_support::AllocationCountingAvailable()) GTEST_SKIP() << "allocation counting needs the plain operator new";
    std::vector<engine::MeshRenderer*> balls;
    for (int i = 0; i < 200; ++i) {
        auto& rend = scene.CreateNode("ball").AddComponent<engine::MeshRenderer>();
        // Gives each block a second entry, so the fade has to write its colour next to an existing
        // override.
        ColorUtils::SetPropertyBlockColor(rend, "_Emission", {0, 0, 1, 1});
        TweenUtils::SetRendererColor(rend, {1, 0, 0, 1}, {0, 1, 0, 1}, 1.0f, 0.0f);
        balls.push_back(&rend);
    }
    // The first write to a block may need memory for its _BaseColor entry. Letting that happen
    // before counting starts leaves only the running frames in the measurement.
    RunFor(0.1f);  // each block has its colour entry by now
    test_support::StartCountingAllocations();
    // Thirty frames with 200 fades each. The fades last 1 s and are at 0.6 s afterwards, so none
    // of them ends inside the counted stretch.
    RunFor(0.5f);
    EXPECT_EQ(test_support::StopCountingAllocations(), 0);
    const glm::vec4 mid = BaseColor(*balls[7]);
    // A red strictly between 0 and 1 proves that the fades were really running while the
    // allocations were counted; idle fades would also have counted zero.
    EXPECT_GT(mid.r, 0.0f);
    EXPECT_LT(mid.r, 1.0f);
    engine::MaterialPropertyBlock block;
    balls[7]->GetPropertyBlock(block);
    EXPECT_EQ(block.GetColor("_Emission"), glm::vec4(0, 0, 1, 1)) << "the other override stays";
}

}  // namespace
