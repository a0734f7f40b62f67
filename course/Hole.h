// A score hole of the final area: its multiplier Value (read by a ball entering its core), its
// label and its colour band, set once when it starts. No per-frame behaviour.
// A ball that scores here calls OnBallLanded: the hole pops its multiplier above itself and plays
// a note pitched by it, so a high multiplier also sounds higher.
#pragma once
#include <vector>

#include <glm/glm.hpp>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace engine {
class AudioSource;
class Node;
class Renderer;
class SpriteRenderer;
class TextMesh;
}  // namespace engine

class Hole : public engine::Component {
public:
    int Value = 0;
    engine::Ref<engine::Renderer> HoleInside;
    // Inactive labels under the hole, reused in turn for the "x5" pops (authored, so nothing is
    // created during the payout).
    std::vector<engine::Ref<engine::Node>> Pops;
    engine::Ref<engine::AudioSource> LandSound;

    void Start() override;
    void OnBallLanded();

    engine::TextMesh* Label() const { return _text.Get(); }
    // The landing note's pitch: the multiplier's step up a major scale from the clip's own note.
    static float LandPitch(int value);

    struct PopLook {
        engine::Node* pop = nullptr;
        engine::TextMesh* text = nullptr;
        engine::SpriteRenderer* plate = nullptr;
        glm::vec3 from{0.0f}, scale{1.0f};
        glm::vec4 color{0.0f}, plateColor{0.0f};
    };

private:
    // What one pop's tween animates from, kept here so that the tween's callback holds only the
    // hole and the pop's index (small enough for std::function's own storage: no heap per landing).
    void AnimatePop(size_t index, float t);

    engine::Ref<engine::TextMesh> _text;
    std::vector<PopLook> _popLooks;
    size_t _nextPop = 0;
};
