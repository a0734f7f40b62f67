// The custom button's press, release, disable and toggle rules, pressed through the event
// system with the mouse.
#include <gtest/gtest.h>

#include "UIFixture.h"
#include "ui/CustomButton.h"

using namespace engine;

namespace {
class CustomButtonFixture : public ::testing::Test, public UIFixture {
protected:
    // Leaves the creation batch of UIFixture open. Each test can still change the references and
    // then calls Build() itself, which closes the batch and runs the first frame. The numbers
    // matter below: the face starts at (0, 10) and its shadow at (2, -6).
    void SetUp() override {
        Node& face = scene.CreateNode("Face", canvas);
        rect = &face.AddComponent<UIRect>();
        rect->SetAnchoredPosition({0, 10});
        faceImage = &face.AddComponent<UIImage>();
        faceImage->SetColor({0.2f, 0.4f, 0.6f, 1});
        shadow = &face.AddComponent<Shadow>();
        shadow->SetEffectDistance({2, -6});
        button = &face.AddComponent<Button>();
        custom = &face.AddComponent<CustomButton>();
        custom->references.button = button;
        custom->references.buttonTransform = rect;
        custom->references.shadow = shadow;
    }
    CustomButton::EditorReferences& refs() { return custom->references; }
    glm::vec2 Position() const { return rect->AnchoredPosition(); }

    UIRect* rect = nullptr;
    UIImage* faceImage = nullptr;
    Shadow* shadow = nullptr;
    Button* button = nullptr;
    CustomButton* custom = nullptr;
};
}  // namespace

TEST_F(CustomButtonFixture, PressSinksOntoTheShadowAndReleaseRestores) {
    Build();
    // The face sits 10 units off the screen centre, but its rectangle still covers kCentre, so the
    // click reaches it.
    MouseDown(kCentre);
    EXPECT_TRUE(custom->IsPressed());
    // The press adds only the shadow's y distance: 10 + (-6) = 4. The shadow's x of 2 does not
    // move the face sideways, and the shadow distance goes to zero as the face lands on it.
    EXPECT_EQ(Position(), glm::vec2(0, 4));
    EXPECT_EQ(shadow->EffectDistance(), glm::vec2(0, 0));
    MouseUp(kCentre);
    EXPECT_FALSE(custom->IsPressed());
    EXPECT_EQ(Position(), glm::vec2(0, 10));
    EXPECT_EQ(shadow->EffectDistance(), glm::vec2(2, -6));
}

TEST_F(CustomButtonFixture, AuthoredPositionsStandWithoutAutoConfiguration) {
    // With the automatic setup off, the four authored values are used as written. They differ from
    // the face's own (0, 10) and the shadow's (2, -6), so values derived from the components would
    // show up here.
    refs().autoConfigUsingShadow = false;
    refs().upPosition = {5, 20};
    refs().downPosition = {5, 12};
    refs().upShadow = {0, -8};
    refs().downShadow = {0, -1};
    Build();
    // Calls the handlers directly, with no pointer event, so this test does not depend on where
    // the face lies.
    custom->OnTouchPress();
    EXPECT_EQ(Position(), glm::vec2(5, 12));
    EXPECT_EQ(shadow->EffectDistance(), glm::vec2(0, -1));
    custom->OnTouchRelease();
    EXPECT_EQ(Position(), glm::vec2(5, 20));
    EXPECT_EQ(shadow->EffectDistance(), glm::vec2(0, -8));
}

TEST_F(CustomButtonFixture, NonInteractablePressIsRecordedButMovesNothing) {
    Build();
    button->SetInteractable(false);
    MouseDown(kCentre);
    // The pressed flag follows the pointer even when the button is not interactable; only the
    // movement is held back. The release then clears the flag and leaves the face at (0, 10).
    EXPECT_TRUE(custom->IsPressed());
    EXPECT_EQ(Position(), glm::vec2(0, 10));
    EXPECT_EQ(shadow->EffectDistance(), glm::vec2(2, -6));
    MouseUp(kCentre);
    EXPECT_FALSE(custom->IsPressed());
    EXPECT_EQ(Position(), glm::vec2(0, 10));
}

TEST_F(CustomButtonFixture, DisablingReleasesOnlyAPressedButton) {
    Build();
    MouseDown(kCentre);
    // Disabling in mid-press has to do the release itself, because no mouse-up has been posted.
    // Otherwise the face would stay down at (0, 4).
    custom->SetEnabled(false);
    EXPECT_FALSE(custom->IsPressed());
    EXPECT_EQ(Position(), glm::vec2(0, 10));
    EXPECT_EQ(shadow->EffectDistance(), glm::vec2(2, -6));

    custom->SetEnabled(true);
    // (7, 7) is not a position the button would choose. An unneeded release on the next disable
    // would pull the face back to (0, 10) and be noticed.
    rect->SetAnchoredPosition({7, 7});
    custom->GetNode().SetActive(false);
    EXPECT_EQ(Position(), glm::vec2(7, 7)) << "a released button is left where it is";
}

TEST_F(CustomButtonFixture, ToggleInteractableSwapsAndRestoresColours) {
    const Color red(1, 0, 0, 1), green(0, 1, 0, 1), blue(0, 0, 1, 1), grey(0.5f, 0.5f, 0.5f, 1);
    Node& back = scene.CreateNode("Back", canvas);
    back.AddComponent<UIRect>();
    UIImage& shadowImage = back.AddComponent<UIImage>();
    shadowImage.SetColor(grey);
    Text* texts[2];
    UIImage* icons[2];
    // The second label and the second icon get a colour different from the first, so the test can
    // tell whether restoring uses each element's own colour or the first one's.
    for (int i = 0; i < 2; ++i) {
        Node& t = scene.CreateNode("Label" + std::to_string(i), &custom->GetNode());
        t.AddComponent<UIRect>();
        texts[i] = &t.AddComponent<Text>();
        texts[i]->SetColor(i == 0 ? red : green);
        Node& im = scene.CreateNode("Icon" + std::to_string(i), &custom->GetNode());
        im.AddComponent<UIRect>();
        icons[i] = &im.AddComponent<UIImage>();
        icons[i]->SetColor(i == 0 ? blue : green);
        refs().Texts.push_back(texts[i]);
        refs().InsideImages.push_back(icons[i]);
    }
    refs().ShadowImage = &shadowImage;
    // The four disabled colours all differ, so a colour applied to the wrong group of elements
    // fails the test.
    refs().DisabledColor = {0.1f, 0.1f, 0.1f, 1};
    refs().DisabledColorShadow = {0.2f, 0.2f, 0.2f, 1};
    refs().DisabledColorInsideImages = {0.3f, 0.3f, 0.3f, 1};
    refs().DisablesColorTexts = {0.4f, 0.4f, 0.4f, 1};
    // The authored colours and the lists are all in place before the first frame, so the colours
    // to restore are known before the toggle overwrites them.
    Build();

    custom->ToggleInteractable(false);
    EXPECT_FALSE(button->Interactable());
    EXPECT_EQ(faceImage->GetColor(), refs().DisabledColor);
    EXPECT_EQ(shadowImage.GetColor(), refs().DisabledColorShadow);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(texts[i]->GetColor(), refs().DisablesColorTexts);
        EXPECT_EQ(icons[i]->GetColor(), refs().DisabledColorInsideImages);
    }
    custom->ToggleInteractable(true);
    EXPECT_TRUE(button->Interactable());
    EXPECT_EQ(faceImage->GetColor(), Color(0.2f, 0.4f, 0.6f, 1));
    EXPECT_EQ(shadowImage.GetColor(), grey);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(texts[i]->GetColor(), red) << "every label takes the first label's colour";
        // Icons follow the same rule as labels: the second was green and comes back blue, the
        // colour of the first.
        EXPECT_EQ(icons[i]->GetColor(), blue);
    }
}

TEST_F(CustomButtonFixture, WithoutShadowOnlyTheFaceMoves) {
    // Without a shadow there is no distance to derive the pressed position from, so the authored
    // up and down positions apply even though autoConfigUsingShadow was not switched off. The
    // Shadow component is still on the node, but it is no longer referenced.
    refs().shadow = nullptr;
    refs().upPosition = {0, 10};
    refs().downPosition = {0, 3};
    Build();
    MouseDown(kCentre);
    EXPECT_EQ(Position(), glm::vec2(0, 3));
    EXPECT_EQ(shadow->EffectDistance(), glm::vec2(2, -6)) << "an unreferenced shadow is not touched";
    MouseUp(kCentre);
    EXPECT_EQ(Position(), glm::vec2(0, 10));
}
