// The whole chain is returned in one frame, so the pool never sees half of it come back.
#include "balls/BallDestroy.h"

#include "balls/Ball.h"
#include "engine/Node.h"
#include "engine/Registry.h"
#include "engine/Time.h"
#include "run/Constants.h"
#include "run/GameManager.h"

namespace {
const bool registered = [] {
    engine::ComponentType<BallDestroy>("BallDestroy");
    return true;
}();
}  // namespace

void BallDestroy::Init(std::shared_ptr<BallList> followingBalls) {
    _followingBalls = std::move(followingBalls);
    _collisionZ = GetNode().Position().z;
    GetComponent<Ball>()->Die();
}

void BallDestroy::Update() {
    engine::Node& node = GetNode();
    node.SetPosition(node.Position() + glm::vec3(0.0f, 0.0f, GameManager::Constants->BaseSpeed * engine::Time::DeltaTime()));

    bool all = true;
    for (const engine::Ref<Ball>& ref : *_followingBalls) {
        Ball* b = ref.Get();
        // A ball that no longer exists has nothing left to wait for.
        if (!b) continue;
        b->OnUpdate(0.0f);
        if (b->GetNode().Position().z >= _collisionZ) b->Die();
        all = all && b->Killed();
    }
    if (!all) return;
    for (const engine::Ref<Ball>& ref : *_followingBalls) {
        Ball* b = ref.Get();
        if (!b) continue;
        b->GetNode().SetActive(false);  // off first: its parts are not switched on only to go off again
        b->Reset();
    }
    node.SetActive(false);
    GetComponent<Ball>()->Reset();
}
