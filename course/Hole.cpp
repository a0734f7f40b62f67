// Hole labels: the label keeps one size on holes of any width, and its colour band (orange up
// to 4, pink 5 to 7, purple from 8) also tints the hole's inside. Pops reuse authored labels.
#include "course/Hole.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/Node.h"
#include "engine/Registry.h"
#include "engine/Audio.h"
#include "engine/Render.h"
#include "engine/Scene.h"
#include "engine/Tween.h"
#include "run/GameManager.h"
#include "ui/ColorUtils.h"

namespace {
const bool kRegistered = [] {
    engine::ComponentType<Hole>("Hole")
        .Field("Value", &Hole::Value)
        .Field("HoleInside", &Hole::HoleInside)
        .Field("Pops", &Hole::Pops)
        .Field("LandSound", &Hole::LandSound);
    return true;
}();
}  // namespace

void Hole::Start() {
    _text = GetComponentInChildren<engine::TextMesh>();
    engine::Node& label = _text->GetNode();
    label.SetLocalScale(glm::vec3(4.0f / GetNode().LocalScale().x));
    // Appended rather than "x" + string: GCC 12 at -O3 warns falsely (-Wrestrict) on the latter.
    std::string caption = "x";
    caption += std::to_string(Value);
    _text->SetText(caption);
    const ::Constants& k = *GameManager::Constants;
    const glm::vec4 c = Value <= 4 ? k.HoleTextColorOrange : (Value <= 7 ? k.HoleTextColorPink : k.HoleTextColorPurple);
    _text->SetColor(c);
    ColorUtils::SetURPPropertyBlockColor(*HoleInside, c);
    _popLooks.resize(Pops.size());  // here, not at the payout's first landings
    for (const engine::Ref<engine::Node>& pop : Pops)
        if (pop)
            if (auto* t = pop->GetComponent<engine::TextMesh>()) {
                t->SetText(caption);
                pop->SetLocalScale(label.LocalScale());
            }
}

float Hole::LandPitch(int value) {
    static const int kSteps[] = {0, 2, 4, 5, 7, 9, 11, 12, 14, 16};
    const int degree = std::clamp(value - 1, 0, static_cast<int>(std::size(kSteps)) - 1);
    return std::pow(2.0f, static_cast<float>(kSteps[degree]) / 12.0f);
}

void Hole::OnBallLanded() {
    if (LandSound) {
        LandSound->SetPitch(LandPitch(Value));
        LandSound->Play();
    }
    if (Pops.empty()) return;
    const size_t index = _nextPop++ % Pops.size();
    engine::Node* pop = Pops[index].Get();
    engine::TextMesh* text = pop ? pop->GetComponent<engine::TextMesh>() : nullptr;
    if (!text || !_text) return;
    if (_popLooks.size() < Pops.size()) _popLooks.resize(Pops.size());
    PopLook& look = _popLooks[index];
    look.pop = pop;
    look.text = text;
    look.from = _text->GetNode().LocalPosition();
    look.scale = _text->GetNode().LocalScale();
    look.color = _text->GetColor();
    look.plate = pop->GetComponentInChildren<engine::SpriteRenderer>(true);
    look.plateColor = look.plate ? look.plate->GetColor() : glm::vec4(0.0f);
    engine::Tweens& tweens = GetScene().GetTweens();
    tweens.KillTweensOf(*pop);
    pop->SetActive(true);
    // Linked to the pop, a node of this hole: the tween never outlives the hole it calls back.
    tweens.Value(0.0f, 1.0f, 0.9f, [this, index](float t) { AnimatePop(index, t); })
        .SetEase(engine::Ease::Linear)
        .SetLink(*pop)
        .OnComplete([pop] { pop->SetActive(false); });
}

// Rises from the label, swells then settles, and fades over its last 40%.
void Hole::AnimatePop(size_t index, float t) {
    const PopLook& look = _popLooks[index];
    const float rise = 1.0f - (1.0f - t) * (1.0f - t);
    look.pop->SetLocalPosition(look.from + glm::vec3(0.0f, 1.2f + 4.5f * rise, 0.0f));
    const float swell = t < 0.15f ? 0.6f + 0.7f * t / 0.15f : 1.3f - 0.3f * std::min(1.0f, (t - 0.15f) / 0.3f);
    look.pop->SetLocalScale(look.scale * swell);
    const float alpha = t < 0.6f ? 1.0f : 1.0f - (t - 0.6f) / 0.4f;
    look.text->SetColor(glm::vec4(glm::vec3(look.color), alpha));
    if (look.plate) look.plate->SetColor(glm::vec4(glm::vec3(look.plateColor), look.plateColor.a * alpha));
}
