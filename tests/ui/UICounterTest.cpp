// The counter label: written only on a change, the -1 start, and the bump of its node.
#include <gtest/gtest.h>

#include "UIFixture.h"
#include "engine/Tween.h"
#include "ui/UICounter.h"

using namespace engine;

namespace {
class Counter : public ::testing::Test, public UIFixture {
protected:
    // The label gets a text that the counter would never produce, so any write shows. Build() runs
    // here, after the prefix is set, so tests start with the first frame done.
    void SetUp() override {
        Node& node = scene.CreateNode("Score", canvas);
        node.AddComponent<UIRect>();
        label = &node.AddComponent<Text>();
        label->SetText("authored");
        counter = &node.AddComponent<UICounter>();
        counter->Prefix = "x";
        Build();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    Text* label = nullptr;
    UICounter* counter = nullptr;
};
}  // namespace

TEST_F(Counter, StartsAtMinusOneAndWritesOnlyChanges) {
    // The stored number starts at -1, so this is no change: no text, no prefix and no bump,
    // although animation is asked for.
    counter->SetCounter(-1, true);
    EXPECT_EQ(label->GetText(), "authored");
    EXPECT_EQ(scene.GetTweens().Count(), 0u);
    counter->SetCounter(0, false);
    EXPECT_EQ(label->GetText(), "x0");
    counter->SetCounter(5, false);
    EXPECT_EQ(label->GetText(), "x5");
    // Replacing the text from outside makes a rewrite of the same number visible.
    label->SetText("changed elsewhere");
    counter->SetCounter(5, true);
    EXPECT_EQ(label->GetText(), "changed elsewhere") << "the same number neither rewrites";
    EXPECT_EQ(scene.GetTweens().Count(), 0u) << "nor bumps";
    counter->SetCounter(-12, false);
    EXPECT_EQ(label->GetText(), "x-12");
}

TEST_F(Counter, AnimatedChangeBumpsTheNode) {
    Node& node = counter->GetNode();
    counter->SetCounter(7, true);
    EXPECT_EQ(label->GetText(), "x7");
    // Six frames are 0.1 s, so the checks fall on the peak, the dip and the end of the bump.
    Frames(6);
    EXPECT_NEAR(node.LocalScale().x, 1.2f, 1e-3f);
    Frames(6);
    EXPECT_NEAR(node.LocalScale().y, 0.85f, 1e-3f);
    Frames(6);
    EXPECT_NEAR(node.LocalScale().z, 1.0f, 1e-3f);
    // Two frames of slack let the finished tween leave the list before it is counted.
    Frames(2);
    EXPECT_EQ(scene.GetTweens().Count(), 0u) << "the bump is over after 0.3 s";
}
