// A lighter pressable button: the face moves down and its shadow block hides while pressed.
// Starts released each time it is enabled. Sits next to an engine Button; no game rule here.
#pragma once
#include <glm/glm.hpp>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/UI.h"

class UIPushButton : public engine::Component, public engine::IPointerDownHandler, public engine::IPointerUpHandler {
public:
    struct EditorReferences {
        engine::Ref<engine::UIRect> buttonTransform;
        engine::Ref<engine::UIImage> shadowImage;
        glm::vec2 upPosition{0.0f, 16.0f};
        glm::vec2 downPosition{0.0f, 9.0f};
    };

    EditorReferences references;

    void Awake() override;
    void OnEnable() override;
    void OnPointerDown(engine::PointerEventData& data) override;
    void OnPointerUp(engine::PointerEventData& data) override;

    // Gated by the button's interactable flag.
    void OnTouchPress();
    void OnTouchRelease();
    // Move the face only; the shadow block keeps its state.
    void ForcePress();
    void ForceRelease();

private:
    void MoveFace(const glm::vec2& position);
    void ShowShadow(bool on);

    engine::Ref<engine::Button> _button;
};
