// The push button: face and shadow block on press and release, the interactable gate, the
// forced moves, and a button that comes back up when re-enabled.
#include <gtest/gtest.h>

#include "UIFixture.h"
#include "ui/UIPushButton.h"

using namespace engine;

namespace {
class PushButton : public ::testing::Test, public UIFixture {
protected:
    // The root carries the button, the push component and the image that takes the clicks, while
    // the face and the shadow block are children that only move or hide. Both references are set
    // before Build(), so they are there when the first frame runs.
    void SetUp() override {
        Node& root = scene.CreateNode("Push", canvas);
        root.AddComponent<UIRect>().SetSizeDelta({200, 200});
        root.AddComponent<UIImage>();
        button = &root.AddComponent<Button>();
        push = &root.AddComponent<UIPushButton>();
        Node& face = scene.CreateNode("Face", &root);
        face.AddComponent<UIRect>().SetAnchoredPosition({0, 30});
        rect = face.GetComponent<UIRect>();
        Node& back = scene.CreateNode("Shadow", &root);
        back.AddComponent<UIRect>();
        shadowImage = &back.AddComponent<UIImage>();
        // The shadow block also lies at the centre of the screen. Taking it out of hit testing
        // lets the click reach the root's image.
        shadowImage->SetRaycastTarget(false);
        push->references.buttonTransform = rect;
        push->references.shadowImage = shadowImage;
        Build();
    }
    glm::vec2 Face() const { return rect->AnchoredPosition(); }
    Button* button = nullptr;
    UIPushButton* push = nullptr;
    UIRect* rect = nullptr;
    UIImage* shadowImage = nullptr;
};
}  // namespace

TEST_F(PushButton, StartsReleasedThenPressAndReleaseMoveFaceAndShadow) {
    // The face was authored at y 30, but enabling the component moves it to its released height of
    // 16. Pressed, it sits at 9.
    EXPECT_EQ(Face(), glm::vec2(0, 16)) << "enabling releases";
    MouseDown(kCentre);
    EXPECT_EQ(Face(), glm::vec2(0, 9));
    EXPECT_FALSE(shadowImage->Enabled());
    MouseUp(kCentre);
    EXPECT_EQ(Face(), glm::vec2(0, 16));
    EXPECT_TRUE(shadowImage->Enabled());
}

TEST_F(PushButton, NonInteractablePressDoesNothingButReleaseStillResets) {
    button->SetInteractable(false);
    // Neither this position nor the hidden shadow is a released state, so any write by the press
    // would show. The release is not gated, and it resets both.
    rect->SetAnchoredPosition({3, 3});
    shadowImage->SetEnabled(false);
    MouseDown(kCentre);
    EXPECT_EQ(Face(), glm::vec2(3, 3));
    EXPECT_FALSE(shadowImage->Enabled());
    MouseUp(kCentre);
    EXPECT_EQ(Face(), glm::vec2(0, 16));
    EXPECT_TRUE(shadowImage->Enabled());
}

TEST_F(PushButton, ForcedMovesLeaveTheShadowAlone) {
    // Moves only the face. The shadow image stays visible, while a pointer press would hide it.
    push->ForcePress();
    EXPECT_EQ(Face(), glm::vec2(0, 9));
    EXPECT_TRUE(shadowImage->Enabled());
    button->SetInteractable(false);
    push->ForceRelease();
    push->ForcePress();
    EXPECT_EQ(Face(), glm::vec2(0, 9)) << "no interactable test";
    PointerEventData up;
    // Called directly with default event data: the normal release works after forced moves and
    // while the button is not interactable.
    push->OnPointerUp(up);
    EXPECT_EQ(Face(), glm::vec2(0, 16));
    EXPECT_TRUE(shadowImage->Enabled());
}

TEST_F(PushButton, HiddenWhilePressedComesBackUp) {
    MouseDown(kCentre);
    ASSERT_EQ(Face(), glm::vec2(0, 9));
    // No mouse-up is posted, so the return to 16 and the visible shadow must come from switching
    // the node off and on.
    push->GetNode().SetActive(false);
    push->GetNode().SetActive(true);
    EXPECT_EQ(Face(), glm::vec2(0, 16));
    EXPECT_TRUE(shadowImage->Enabled());
}
