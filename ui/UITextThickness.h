// Keeps this node's label reading exactly like another label, every frame, so two stacked
// labels (a thick outline copy behind the main text) never disagree. Copies text only.
#pragma once
#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/UI.h"

class UITextThickness : public engine::Component {
public:
    engine::Ref<engine::Text> src;     // the label on this node, found on creation
    engine::Ref<engine::Text> target;  // optional: the label copied

    void Awake() override;
    void Update() override;
};
