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
    std::vector<engine::SpriteRenderer*> sprites;
    References.Arrow->GetComponentsInChildren<engine::SpriteRenderer>(sprites, true);
    engine::Tweens& tweens = GetScene().GetTweens();
    const glm::vec4 to = _color;
    for (engine::SpriteRenderer* sprite : sprites) {
        tweens.KillTweensOf(*sprite);
        sprite->SetColor(glm::vec4(1.0f));
        engine::Ref<engine::SpriteRenderer> ref(sprite);
        tweens
            .Color([ref] { return ref->GetColor(); }, [ref](const glm::vec4& c) { ref->SetColor(c); }, to,
                   kFlashDuration)
            .SetDelay(kFlashDelay)
            .SetLink(*sprite)
            .OnComplete([ref, to] { ref->SetColor(to); });
    }
}
