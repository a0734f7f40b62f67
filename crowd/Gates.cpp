// Dealing and choosing. The shapes are shuffled with the shared generator (two draws per row),
// so a replayed seed deals every row of the course the same way.
#include "crowd/Gates.h"

#include <limits>

#include "crowd/Gate.h"
#include "engine/Node.h"
#include "engine/Registry.h"
#include "utils/FisherYatesRandom.h"

namespace {
const bool kRegistered = [] {
    // Each row deals one shape to each of its gates and the crowd takes the nearest visible one:
    // a row of one or two gates with at least one visible is refused otherwise while the scene
    // file loads, rather than failing when the row wakes up or when the crowd enters it.
    engine::ComponentType<Gates>("Gates").Check(
        [](Gates& gates, engine::LoadContext& ctx, const std::string& path) {
            std::vector<Gate*> found;
            gates.GetNode().GetComponentsInChildren<Gate>(found);  // as Awake counts them
            if (found.empty() || found.size() > 2)
                ctx.Fail(path, "a gate row needs one or two gates (one per shape); found " +
                                   std::to_string(found.size()));
            bool visible = false;
            for (const Gate* gate : found) visible = visible || !gate->Hidden();
            if (!visible) ctx.Fail(path, "a gate row needs at least one visible gate; all " +
                                             std::to_string(found.size()) + " are hidden");
        });
    return true;
}();
}  // namespace

void Gates::Awake() {
    std::vector<Gate*> found;
    GetNode().GetComponentsInChildren<Gate>(found);
    _gates.assign(found.begin(), found.end());
    std::vector<SHAPES> shapes{SHAPES::FLAG, SHAPES::FLAT};
    FisherYatesRandom::Fisher_Yates_CardDeck_Shuffle(shapes);
    for (size_t i = 0; i < _gates.size(); ++i) _gates[i]->Init(shapes.at(i));
}

SHAPES Gates::GetCloserGateShape(const glm::vec3& position) {
    float best = std::numeric_limits<float>::infinity();
    Gate* chosen = nullptr;
    for (const engine::Ref<Gate>& gate : _gates) {
        if (gate->Hidden()) continue;
        const float d = glm::distance(gate->GetNode().Position(), position);
        if (d < best) {
            best = d;
            chosen = gate.Get();
        }
    }
    chosen->Flash();
    return chosen->Shape();
}
