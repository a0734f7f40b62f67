// Bumps, count-ups and colour fades. Counting rounds halves to the even integer (the engine's
// integer tween rounds them away from zero), so the count is driven by a float progress here.
#include "ui/TweenUtils.h"

#include <cmath>
#include <memory>
#include <string>

#include "engine/Node.h"
#include "engine/Render.h"
#include "engine/UI.h"
#include "engine/Scene.h"

namespace {
constexpr float kBumpStep = 0.1f;
constexpr float kCountDuration = 0.5f;
const std::string kBaseColor = "_BaseColor";

engine::Tweens& Facility(engine::Node& node) { return node.GetScene().GetTweens(); }
}  // namespace

void TweenUtils::Bump(engine::Node& node, engine::Tween* tween, float scaleInit, float delay) {
    if (tween) tween->Kill(true);
    if (scaleInit == 0.0f) scaleInit = node.LocalScale().x;
    engine::Tweens& tweens = Facility(node);
    engine::Sequence seq = tweens.MakeSequence();
    seq.AppendInterval(delay);
    seq.Append(tweens.Scale(node, glm::vec3(scaleInit * 1.2f), kBumpStep));
    seq.Append(tweens.Scale(node, glm::vec3(scaleInit * 0.85f), kBumpStep));
    seq.Append(tweens.Scale(node, glm::vec3(scaleInit), kBumpStep));
}

void TweenUtils::Bump(engine::Node& node, const glm::vec3& scaleInit) {
    engine::Tweens& tweens = Facility(node);
    engine::Sequence seq = tweens.MakeSequence();
    seq.Append(tweens.Scale(node, scaleInit * 1.2f, kBumpStep));
    seq.Append(tweens.Scale(node, scaleInit * 0.85f, kBumpStep));
    seq.Append(tweens.Scale(node, scaleInit, kBumpStep));
}

void TweenUtils::SetTextDynamic(engine::Text& text, int valueTo, int valueFrom, engine::Tween* tween) {
    struct Record {
        int value = 0;
        engine::Ref<engine::Text> text;
    };
    auto record = std::make_shared<Record>();
    record->text = &text;
    if (tween) tween->Kill(true);
    record->value = valueFrom;
    // The tween drives the eased progress; the number is interpolated in double. A float holds
    // no int past 2^24 exactly, and INT_MAX as a float (2^31) would not convert back to int.
    const double from = valueFrom;
    const double span = static_cast<double>(valueTo) - from;
    Facility(text.GetNode())
        .Value(0.0f, 1.0f, kCountDuration,
               [record, from, span](float progress) {
                   record->value = static_cast<int>(std::nearbyint(from + span * static_cast<double>(progress)));
               })
        .OnUpdate([record] {
            if (record->text) record->text->SetText(std::to_string(record->value));
        })
        .SetLink(text);
}

void TweenUtils::SetRendererColor(engine::Renderer& rend, const glm::vec4& valueTo, const glm::vec4& valueFrom,
                                  float duration, float delay) {
    // The engine's fire-and-forget fade, the kind a ball's colour starts (Ball calls it itself):
    // a renderer faded only this way has its fades write in the order they started.
    Facility(rend.GetNode()).Fade(rend, BaseColorProperty(), valueFrom, valueTo, duration, delay);
}

uint32_t TweenUtils::BaseColorProperty() {
    static const uint32_t property = engine::Tweens::PropertyId(kBaseColor);
    return property;
}
