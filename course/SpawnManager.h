// Lays out the whole course once, when the scene starts: obstacles or jump ramps alternating with
// gate rows along +z, a stretch of collectable balls after each element, and the final area at
// the far end. Nothing here runs after the first frame; a restart reloads the scene.
#pragma once
#include <vector>

#include <glm/glm.hpp>

#include "engine/Component.h"
#include "engine/Node.h"
#include "engine/Ref.h"
#include "engine/Template.h"

struct Constants;

class SpawnManager : public engine::Component {
public:
    // The one generator of the scene, published when it is created.
    static inline engine::Ref<SpawnManager> Instance;

    struct EditorReferences {
        std::vector<const engine::Template*> ObstaclePrefabs;
        const engine::Template* GatesPrefab = nullptr;
        engine::Ref<engine::Node> FinalJump;
        const engine::Template* JumpPrefab = nullptr;
    };
    EditorReferences References;

    void Awake() override;
    // Every other component of the scene has been created by now; the pools, the game manager
    // and the crowd are set up.
    void Start() override;
    // While the content waits for its load: clones of the elements for the layout to take, a few
    // a frame; which of them it takes stays the layout's draws.
    bool BuildAhead() override;

    // The order of the random draws below is part of the course: the same seed gives the same
    // course only while it holds.
    void SpawnObstacles();
    // jumpPosition is the ramp that opens the stretch, or the zero vector.
    void SpawnCollectableBalls(float startZ, float finishZ, glm::vec3 jumpPosition);
    // start + startVelocity * time + G * time * timeGravity * coeff, G the physics gravity.
    glm::vec3 PlotTrajectoryAtTime(glm::vec3 start, glm::vec3 startVelocity, float time, float timeGravity,
                                   float coeff) const;

protected:
    // The links to the rest of the game, kept in one place (tests replace them).
    virtual const Constants& Tuning() const;
    virtual glm::vec3 Gravity() const;
    // Takes a ball from the ball pool, places it and makes it a collectable ball.
    virtual void PlaceBall(const glm::vec3& position);

    // One group of a stretch at base height y: the base ball, then a row (pattern 1) or a
    // column (pattern 2) of lineCount extra balls; patterns 0 and 3 have none.
    void SpawnGroup(float x, float y, float z, int pattern, int lineCount, float lineGap);
};
