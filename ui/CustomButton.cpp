// Pressable button with enabled and disabled looks (see the header).
#include "ui/CustomButton.h"

#include "engine/Registry.h"

namespace {
using R = CustomButton::EditorReferences;
// Sinks a button's face and collapses its drop shadow on press, restores both on release, and
// recolours all its parts when it is enabled or disabled. Pointer events and the registered
// methods lead to the same press and release functions, which move between positions that Start
// may derive from the shadow. Start also records the normal colours, so it has to run before
// ToggleInteractable can give them back. The pressed flag lets OnDisable undo a press that never
// got its release.
const engine::ComponentType<CustomButton> kType =
    engine::ComponentType<CustomButton>("CustomButton")
        .Field("references.button", &CustomButton::references, &R::button)
        .Field("references.buttonTransform", &CustomButton::references, &R::buttonTransform)
        .Field("references.shadow", &CustomButton::references, &R::shadow)
        .Field("references.autoConfigUsingShadow", &CustomButton::references, &R::autoConfigUsingShadow)
        .Field("references.upPosition", &CustomButton::references, &R::upPosition)
        .Field("references.downPosition", &CustomButton::references, &R::downPosition)
        .Field("references.upShadow", &CustomButton::references, &R::upShadow)
        .Field("references.downShadow", &CustomButton::references, &R::downShadow)
        .Field("references.ShadowImage", &CustomButton::references, &R::ShadowImage)
        .Field("references.Texts", &CustomButton::references, &R::Texts)
        .Field("references.InsideImages", &CustomButton::references, &R::InsideImages)
        .Field("references.DisabledColor", &CustomButton::references, &R::DisabledColor)
        .Field("references.DisabledColorShadow", &CustomButton::references, &R::DisabledColorShadow)
        .Field("references.DisabledColorInsideImages", &CustomButton::references, &R::DisabledColorInsideImages)
        .Field("references.DisablesColorTexts", &CustomButton::references, &R::DisablesColorTexts)
        .Method("OnTouchPress", &CustomButton::OnTouchPress)
        .Method("OnTouchRelease", &CustomButton::OnTouchRelease);
}  // namespace

// Null when the button is unset or its node has no image; callers check for that.
engine::UIImage* CustomButton::Face() const {
    engine::Button* button = references.button.Get();
    return button ? button->GetComponent<engine::UIImage>() : nullptr;
}

void CustomButton::Start() {
    engine::Shadow* shadow = references.shadow.Get();
    engine::UIRect* rect = references.buttonTransform.Get();
    // Derived values overwrite the authored positions and shadow offsets. If the shadow or rect is
    // missing, the authored ones stay in use.
    if (references.autoConfigUsingShadow && shadow && rect) {
        const glm::vec2 p = rect->AnchoredPosition();
        const glm::vec2 d = shadow->EffectDistance();
        references.upPosition = p;
        // The face drops by the shadow's vertical offset only: at (0, 20) with offset (0, -8) it
        // goes down to (0, 12), while the shadow distance shrinks to zero.
        references.downPosition = glm::vec2(p.x, p.y + d.y);
        references.upShadow = d;
        references.downShadow = glm::vec2(0.0f);
    }
    // Without a shadow image no colour is captured, and enabling would then write the initial zero
    // colours.
    if (engine::UIImage* shadowImage = references.ShadowImage.Get()) {
        if (engine::UIImage* face = Face()) _buttonColor = face->GetColor();
        _shadowColor = shadowImage->GetColor();
        // The first text stands for all of them: enabling paints each text with this colour, so
        // differing authored colours are not kept. The inside images work the same way.
        if (!references.Texts.empty() && references.Texts.front()) _textsColor = references.Texts.front()->GetColor();
        if (!references.InsideImages.empty() && references.InsideImages.front())
            _insideImagesColor = references.InsideImages.front()->GetColor();
    }
}

// A button switched off while held would otherwise come back sunk.
void CustomButton::OnDisable() {
    if (_isPressed) OnTouchRelease();
}

void CustomButton::OnPointerDown(engine::PointerEventData&) { OnTouchPress(); }
void CustomButton::OnPointerUp(engine::PointerEventData&) { OnTouchRelease(); }

void CustomButton::OnTouchPress() {
    // Set before the interactable check, so the flag follows the finger even on a disabled button,
    // whose face does not move.
    _isPressed = true;
    engine::Button* button = references.button.Get();
    if (!button || !button->Interactable()) return;
    if (engine::UIRect* rect = references.buttonTransform.Get()) rect->SetAnchoredPosition(references.downPosition);
    if (engine::Shadow* shadow = references.shadow.Get()) shadow->SetEffectDistance(references.downShadow);
}

// Not gated by the interactable flag: a button disabled while held must still spring back.
// Releasing an unpressed button just writes the up state again.
void CustomButton::OnTouchRelease() {
    _isPressed = false;
    if (engine::UIRect* rect = references.buttonTransform.Get()) rect->SetAnchoredPosition(references.upPosition);
    if (engine::Shadow* shadow = references.shadow.Get()) shadow->SetEffectDistance(references.upShadow);
}

// Recolours even when no button is set, and leaves position and pressed flag alone. Toggling twice
// is harmless, since the normal colours come from Start and not from the current look.
void CustomButton::ToggleInteractable(bool interactable) {
    if (engine::Button* button = references.button.Get()) button->SetInteractable(interactable);
    const engine::Color face = interactable ? _buttonColor : references.DisabledColor;
    const engine::Color shadow = interactable ? _shadowColor : references.DisabledColorShadow;
    const engine::Color texts = interactable ? _textsColor : references.DisablesColorTexts;
    const engine::Color images = interactable ? _insideImagesColor : references.DisabledColorInsideImages;
    if (engine::UIImage* f = Face()) f->SetColor(face);
    if (engine::UIImage* s = references.ShadowImage.Get()) s->SetColor(shadow);
    for (const auto& text : references.Texts)
        if (text) text->SetColor(texts);
    for (const auto& image : references.InsideImages)
        if (image) image->SetColor(images);
}
