// One gate of a gate row: the formation it gives, its glow colour (one per formation), and the
// flash of its sign when the crowd takes it. Bars are scene dressing only.
#pragma once
#include <glm/glm.hpp>

#include "crowd/SHAPES.h"
#include "engine/Component.h"
#include "engine/Ref.h"

namespace engine {
class Node;
class SpriteRenderer;
}  // namespace engine

class Gate : public engine::Component {
public:
    struct EditorReferences {
        engine::Ref<engine::Node> BarL;
        engine::Ref<engine::Node> BarR;
        engine::Ref<engine::SpriteRenderer> Glow;
        engine::Ref<engine::Node> Arrow;
    };
    EditorReferences References;
    // The glow colour of each formation, the same on every gate of the course, so that a colour
    // always means one shape whichever side of the row it is on.
    glm::vec4 FlagColor{0.95f, 0.35f, 0.75f, 0.5f};
    glm::vec4 FlatColor{0.15f, 0.75f, 1.0f, 0.5f};

    void Init(SHAPES shape);
    void Flash();

    int Value() const { return _value; }
    bool Hidden() const { return _hidden; }
    float Size() const { return _size; }
    SHAPES Shape() const { return _shape; }
    const glm::vec4& Color() const { return _color; }

private:
    friend struct GateFields;
    int _value = 0;
    bool _hidden = false;
    float _size = 0.0f;
    SHAPES _shape = SHAPES::FLAG;
    glm::vec4 _color{0.0f};
};

// Scene-authored state that has no public setter (a gate can be hidden only by the scene).
struct GateFields {
    static bool Gate::*Hidden() { return &Gate::_hidden; }
};
