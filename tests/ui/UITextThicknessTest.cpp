// Text mirroring: every frame with a target, never without one.
#include <gtest/gtest.h>

#include "UIFixture.h"
#include "ui/UITextThickness.h"

using namespace engine;

// Checks that a UITextThickness with a target overwrites the Text on its own node with the
// target's text, while one without a target leaves its Text alone. The target is set before Build,
// and in both cases src must point at the Text beside the component.
TEST(UITextThickness, CopiesTheTargetEveryFrameAndNothingWithoutOne) {
    UIFixture ui;
    Node& mainNode = ui.scene.CreateNode("Main", ui.canvas);
    Text& main = mainNode.AddComponent<Text>();
    main.SetText("12");
    Node& outlineNode = ui.scene.CreateNode("Outline", ui.canvas);
    Text& outline = outlineNode.AddComponent<Text>();
    outline.SetText("old");
    UITextThickness& copy = outlineNode.AddComponent<UITextThickness>();
    Node& loneNode = ui.scene.CreateNode("Lone", ui.canvas);
    Text& lone = loneNode.AddComponent<Text>();
    lone.SetText("mine");
    UITextThickness& untouched = loneNode.AddComponent<UITextThickness>();
    copy.target = &main;
    ui.Build();

    EXPECT_EQ(copy.src.Get(), &outline);
    EXPECT_EQ(outline.GetText(), "12");
    main.SetText("13");
    // Replaces the earlier copy, so the check after Frame passes only if that frame wrote the text
    // again.
    outline.SetText("drift");
    ui.Frame();
    EXPECT_EQ(outline.GetText(), "13") << "copied every frame, changed or not";
    EXPECT_EQ(untouched.src.Get(), &lone);
    EXPECT_EQ(lone.GetText(), "mine");
}
