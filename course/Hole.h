// A score hole of the final area: its multiplier Value (read by a ball entering its core), its
// label and its colour band, set once when it starts. No per-frame behaviour.
#pragma once
#include "engine/Component.h"
#include "engine/Ref.h"

namespace engine {
class Renderer;
class TextMesh;
}  // namespace engine

class Hole : public engine::Component {
public:
    int Value = 0;
    engine::Ref<engine::Renderer> HoleInside;

    void Start() override;

    engine::TextMesh* Label() const { return _text.Get(); }

private:
    engine::Ref<engine::TextMesh> _text;
};
