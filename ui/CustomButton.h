// A UI button with a physical press: while a finger is down the face sinks onto its drop shadow,
// and it springs back on release or when switched off. Also swaps the whole button between its
// enabled and disabled colours. Sits next to an engine Button; holds no game rule.
#pragma once
#include <vector>

#include <glm/glm.hpp>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/UI.h"

class CustomButton : public engine::Component, public engine::IPointerDownHandler, public engine::IPointerUpHandler {
public:
    struct EditorReferences {
        engine::Ref<engine::Button> button;  // the image on its node is the face
        engine::Ref<engine::UIRect> buttonTransform;
        engine::Ref<engine::Shadow> shadow;  // optional
        bool autoConfigUsingShadow = true;
        glm::vec2 upPosition{0.0f};
        glm::vec2 downPosition{0.0f};
        glm::vec2 upShadow{0.0f};
        glm::vec2 downShadow{0.0f};
        engine::Ref<engine::UIImage> ShadowImage;
        std::vector<engine::Ref<engine::Text>> Texts;
        std::vector<engine::Ref<engine::UIImage>> InsideImages;
        engine::Color DisabledColor{0.0f};
        engine::Color DisabledColorShadow{0.0f};
        engine::Color DisabledColorInsideImages{0.0f};
        engine::Color DisablesColorTexts{0.0f};
    };

    EditorReferences references;

    void Start() override;
    void OnDisable() override;
    void OnPointerDown(engine::PointerEventData& data) override;
    void OnPointerUp(engine::PointerEventData& data) override;

    void OnTouchPress();
    void OnTouchRelease();
    // Needs ShadowImage; enabling gives back the colours captured at start.
    void ToggleInteractable(bool interactable);

    bool IsPressed() const { return _isPressed; }

private:
    engine::UIImage* Face() const;

    bool _isPressed = false;
    engine::Color _buttonColor{0.0f};
    engine::Color _shadowColor{0.0f};
    engine::Color _textsColor{0.0f};
    engine::Color _insideImagesColor{0.0f};
};
