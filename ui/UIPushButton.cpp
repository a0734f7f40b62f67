// Push button (see the header).
#include "ui/UIPushButton.h"

#include "engine/Registry.h"

namespace {
using R = UIPushButton::EditorReferences;
// Moves a button face between two authored positions and hides its shadow image while pressed.
// Pointer events and enabling go through OnTouchPress and OnTouchRelease, which change both parts,
// whereas the Force methods move the face alone. Awake caches the Button on the same node, and
// presses are ignored without it.
const engine::ComponentType<UIPushButton> kType =
    engine::ComponentType<UIPushButton>("UIPushButton")
        .Field("references.buttonTransform", &UIPushButton::references, &R::buttonTransform)
        .Field("references.shadowImage", &UIPushButton::references, &R::shadowImage)
        .Field("references.upPosition", &UIPushButton::references, &R::upPosition)
        .Field("references.downPosition", &UIPushButton::references, &R::downPosition)
        .Method("OnTouchPress", &UIPushButton::OnTouchPress)
        .Method("OnTouchRelease", &UIPushButton::OnTouchRelease)
        .Method("ForcePress", &UIPushButton::ForcePress)
        .Method("ForceRelease", &UIPushButton::ForceRelease);
}  // namespace

void UIPushButton::Awake() { _button = GetComponent<engine::Button>(); }

// A button hidden while pressed comes back up.
void UIPushButton::OnEnable() { OnTouchRelease(); }

void UIPushButton::OnPointerDown(engine::PointerEventData&) { OnTouchPress(); }
void UIPushButton::OnPointerUp(engine::PointerEventData&) { OnTouchRelease(); }

void UIPushButton::OnTouchPress() {
    engine::Button* button = _button.Get();
    // Only the press is gated. Release is not, so a button made non-interactable while held still
    // comes up.
    if (!button || !button->Interactable()) return;
    MoveFace(references.downPosition);
    ShowShadow(false);
}

void UIPushButton::OnTouchRelease() {
    MoveFace(references.upPosition);
    ShowShadow(true);
}

// Skips the interactable check too, so code can hold a disabled button down.
void UIPushButton::ForcePress() { MoveFace(references.downPosition); }
void UIPushButton::ForceRelease() { MoveFace(references.upPosition); }

void UIPushButton::MoveFace(const glm::vec2& position) {
    // An unset reference is skipped, so a button may lack either part.
    if (engine::UIRect* rect = references.buttonTransform.Get()) rect->SetAnchoredPosition(position);
}

void UIPushButton::ShowShadow(bool on) {
    if (engine::UIImage* image = references.shadowImage.Get()) image->SetEnabled(on);
}
