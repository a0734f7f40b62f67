// Ready-made animations on the engine's tween facility: a scale bump, a count-up on a text
// label and a renderer colour fade through its "_BaseColor" override. Fire and forget: the
// facility owns each tween and releases it when it ends. No state here.
#pragma once
#include <cstdint>

#include <glm/glm.hpp>

#include "engine/Tween.h"

namespace engine {
class Node;
class Renderer;
class Text;
}  // namespace engine

class TweenUtils {
public:
    // scaleInit 0 means "the node's current x scale" (read after an earlier bump is completed).
    static void Bump(engine::Node& node, engine::Tween* tween = nullptr, float scaleInit = 0.0f, float delay = 0.0f);
    static void Bump(engine::Node& node, const glm::vec3& scaleInit);
    // Counts from valueFrom to valueTo over 0.5 s; the label is first written on the next update.
    static void SetTextDynamic(engine::Text& text, int valueTo, int valueFrom, engine::Tween* tween = nullptr);
    // Nothing is written during the delay; the last update writes valueTo exactly.
    static void SetRendererColor(engine::Renderer& rend, const glm::vec4& valueTo, const glm::vec4& valueFrom,
                                 float duration, float delay);
    // The property SetRendererColor fades, as Tweens::Fade numbers it.
    static uint32_t BaseColorProperty();
};
