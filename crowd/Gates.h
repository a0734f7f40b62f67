// A gate row: deals the two formations to its gates when created and answers which visible
// gate is nearest to the crowd. One or two gates (there are only two formations), at least
// one of them visible.
#pragma once
#include <glm/glm.hpp>
#include <vector>

#include "crowd/SHAPES.h"
#include "engine/Component.h"
#include "engine/Ref.h"

class Gate;

class Gates : public engine::Component {
public:
    void Awake() override;
    // The shape of the nearest gate that is not hidden (ties go to the first); flashes it.
    SHAPES GetCloserGateShape(const glm::vec3& position);

    const std::vector<engine::Ref<Gate>>& GateList() const { return _gates; }

private:
    std::vector<engine::Ref<Gate>> _gates;
};
