// Gate set-up and flash. A new flash ends the previous one on the same sprites, so a second
// flash right after the first restarts from white instead of racing the older fade.
#include "crowd/Gate.h"

#include <vector>

#include "engine/Node.h"
#include "engine/Registry.h"
#include "engine/Render.h"
#include "engine/Scene.h"
#include "engine/Tween.h"

namespace {
constexpr float kFlashDelay = 0.1f;
constexpr float kFlashDuration = 0.25f;

const bool kRegistered = [] {
    using R = Gate::EditorReferences;
    engine::ComponentType<Gate>("Gate")
        .Field("References.BarL", &Gate::References, &R::BarL)
        .Field("References.BarR", &Gate::References, &R::BarR)
        .Field("References.Glow", &Gate::References, &R::Glow)
        .Field("References.Arrow", &Gate::References, &R::Arrow)
        .Field("Hidden", GateFields::Hidden())
        .Field("FlagColor", &Gate::FlagColor)
        .Field("FlatColor", &Gate::FlatColor)
        .Method("Flash", &Gate::Flash);
    return true;
}();
}  // namespace

void Gate::Init(SHAPES shape) {
    _shape = shape;
    References.Arrow->SetLocalEulerAngles(shape == SHAPES::FLAT ? glm::vec3(0, 0, 90) : glm::vec3(0, 0, 0));
    References.Glow->SetColor(shape == SHAPES::FLAT ? FlatColor : FlagColor);
    _color = References.Glow->GetColor();
}

void Gate::Flash() {
    // A gate flashes in the frame the crowd switches, the frame a re-layout already fills: the
    // list is one scratch list for every gate (flashes never nest), and each fade's callables hold
    // plain pointers, small enough for std::function to keep without the heap. The fade is linked
    // to its sprite, so none of them runs once the sprite is gone; the sprite is part of the
    // gate's own sign, so the gate outlives it.
    static std::vector<engine::SpriteRenderer*> sprites;
    sprites.clear();
    References.Arrow->GetComponentsInChildren<engine::SpriteRenderer>(sprites, true);
    engine::Tweens& tweens = GetScene().GetTweens();
    for (engine::SpriteRenderer* sprite : sprites) {
        tweens.KillTweensOf(*sprite);
        sprite->SetColor(glm::vec4(1.0f));
        tweens
            .Color([sprite] { return sprite->GetColor(); }, [sprite](const glm::vec4& c) { sprite->SetColor(c); },
                   _color, kFlashDuration)
            .SetDelay(kFlashDelay)
            .SetLink(*sprite)
            .OnComplete([this, sprite] { sprite->SetColor(_color); });
    }
}
