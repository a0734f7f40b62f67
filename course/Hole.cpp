// Hole labels: the label keeps one size on holes of any width, and its colour band (orange up
// to 4, pink 5 to 7, purple from 8) also tints the hole's inside.
#include "course/Hole.h"

#include <string>

#include "engine/Node.h"
#include "engine/Registry.h"
#include "engine/Render.h"
#include "run/GameManager.h"
#include "ui/ColorUtils.h"

namespace {
const bool kRegistered = [] {
    engine::ComponentType<Hole>("Hole").Field("Value", &Hole::Value).Field("HoleInside", &Hole::HoleInside);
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
}
