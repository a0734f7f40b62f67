// Draws nothing at random: laying the lead-in leaves every seed's course as it was.
#include "course/LeadIn.h"

#include "balls/Ball.h"
#include "balls/PoolManager.h"
#include "engine/Node.h"
#include "engine/Registry.h"

namespace {
const bool registered = [] {
    engine::ComponentType<LeadIn>("LeadIn");
    return true;
}();
}  // namespace

void LeadIn::Start() {
    for (engine::Node* spot : GetNode().Children()) {
        Ball& ball = PoolManager::Instance->GetBall();
        ball.GetNode().SetPosition(spot->Position());
        ball.Init();
    }
}
