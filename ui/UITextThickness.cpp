// Label text mirroring (see the header).
#include "ui/UITextThickness.h"

#include "engine/Registry.h"

namespace {
// Copies the target label's text into the label that Awake found on this node, doing nothing while
// either reference yields null.
const engine::ComponentType<UITextThickness> kType =
    engine::ComponentType<UITextThickness>("UITextThickness").Field("target", &UITextThickness::target);
}

void UITextThickness::Awake() { src = GetComponent<engine::Text>(); }

void UITextThickness::Update() {
    engine::Text* from = target.Get();
    engine::Text* to = src.Get();
    if (from && to) to->SetText(from->GetText());
}
