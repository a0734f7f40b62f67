// The scene's three pools (balls, destroy bursts, star bursts) and the two one-shot effects:
// placed, coloured, played and switched off again 1 s later; nothing is created or destroyed
// during a run.
#pragma once
#include <cstdint>

#include <glm/glm.hpp>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/Routine.h"

class Ball;
class ObjectPool;
namespace engine {
class Node;
}

class PoolManager : public engine::Component {
public:
    struct EditorReferences {
        engine::Ref<ObjectPool> BallPool;
        engine::Ref<ObjectPool> DestroyFXPool;
        engine::Ref<ObjectPool> StarFXPool;
    };

    static inline engine::Ref<PoolManager> Instance;
    EditorReferences References;

    void Awake() override;
    // Reserves the routines of the effect pools' members as the pools grow.
    void Update() override;

    // Active and not yet initialised; the caller initialises it.
    Ball& GetBall();
    // At most this many destroy bursts start in one frame; the scene's burst pool is sized for that
    // many a frame over a burst's lifetime, so mass losses never grow it.
    static constexpr int kDestroyBurstsPerFrame = 8;
    void LaunchDestroyFX(const glm::vec3& position, const glm::vec4& color);
    void LaunchStarFX(const glm::vec3& position);
    // Runs on the effect's own particle system, not on this component: handing the member back
    // (deactivating it) ends the launch and its pending shut-off with it, so a later launch of
    // the same member is never cut short by an earlier one's.
    static engine::Routine DesactiveFX(engine::Ref<engine::Node> go);

private:
    static void ReserveLaunches(ObjectPool* pool, int& reserved);

    int64_t _burstFrame = -1;
    // Members of each effect pool whose launches' routines are reserved.
    int _destroyReserved = 0;
    int _starReserved = 0;
    int _burstsThisFrame = 0;
};
