// The course layout. Elements are cloned inline, between the draws of the layout, because the
// clones' own creation may draw too (moving scenery): moving a clone out of this order would
// change every course after it.
#include "course/SpawnManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "balls/Ball.h"
#include "balls/PoolManager.h"
#include "engine/Physics.h"
#include "engine/Random.h"
#include "engine/Registry.h"
#include "engine/Scene.h"
#include "run/Constants.h"
#include "run/GameManager.h"

namespace {
// How far a box reaches on each side of x = originX: the smaller of its two reaches.
float Reach(const engine::BoxCollider& box, float originX) {
    const glm::vec3 half = box.Size() * 0.5f;
    float minX = std::numeric_limits<float>::infinity(), maxX = -minX;
    for (int i = 0; i < 8; ++i) {
        const glm::vec3 corner = box.Center() + glm::vec3(i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y,
                                                          i & 4 ? half.z : -half.z);
        const float x = box.GetNode().TransformPoint(corner).x - originX;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
    }
    return std::min(-minX, maxX);
}

// Every box collider at or under the node, inactive ones included, in GetComponentsInChildren's
// order. The check runs at every restart's rebuild over every node of the scene: components that
// are no collider are passed by their kind tag, not each by a dynamic_cast.
void BoxesUnder(const engine::Node& node, std::vector<engine::BoxCollider*>& out) {
    for (engine::Component* c : node.Components())
        if (!c->IsDestroyed())
            if (engine::Collider* collider = engine::AsCollider(c))
                if (auto* box = dynamic_cast<engine::BoxCollider*>(collider)) out.push_back(box);
    for (const engine::Node* child : node.Children()) BoxesUnder(*child, out);
}

// The crowd is steered anywhere across [-MapXSize, MapXSize] and its thrown balls are held there, so the
// scene must carry that width: the final ramp must meet the crowd wherever it is, the course's
// ground must hold it up and the final area's ground the thrown balls. Each kind of piece counts
// by its widest one; a kind the scene lacks sets no limit. The final area is measured about its
// own x, where the start puts it on the centre line.
void CheckCourseWidth(const SpawnManager& spawn, const engine::LoadContext& ctx, const std::string& path) {
    const engine::Node* finalArea = spawn.References.FinalJump.Get();
    if (!finalArea) return;
    const engine::Scene& scene = spawn.GetScene();
    const Constants* tuning = nullptr;
    // A scene has one game manager, near the top: the search ends there rather than casting every
    // component of the scene, which was a fifth of rebuilding the scene at each restart.
    for (const engine::Node* root : scene.Roots()) {
        if (const GameManager* gm = root->GetComponentInChildren<GameManager>(true)) {
            tuning = gm->References.ConstantSO.get();
            break;
        }
    }
    if (!tuning) return;

    struct Kind {
        const char* what;
        float reach = -1.0f;
        std::string where;
    } ramp{"the final ramp", -1.0f, ""}, course{"the course's ground", -1.0f, ""},
        final{"the final area's ground", -1.0f, ""};
    auto widest = [](Kind& kind, const engine::BoxCollider& box, float originX) {
        const float r = Reach(box, originX);
        if (r > kind.reach) kind = {kind.what, r, box.GetNode().Path()};
    };
    const float finalX = finalArea->Position().x;
    std::vector<engine::BoxCollider*> boxes;
    BoxesUnder(*finalArea, boxes);
    for (const engine::BoxCollider* box : boxes) {
        if (box->GetNode().CompareTag("FinalJump")) widest(ramp, *box, finalX);
        if (box->GetNode().CompareTag("Ground")) widest(final, *box, finalX);
    }
    for (const engine::Node* root : scene.Roots()) {
        if (root == finalArea || finalArea->IsChildOf(*root)) continue;
        boxes.clear();
        BoxesUnder(*root, boxes);
        for (const engine::BoxCollider* box : boxes)
            if (box->GetNode().CompareTag("Ground")) widest(course, *box, 0.0f);
    }
    const Kind* tightest = nullptr;
    for (const Kind* kind : {&ramp, &course, &final})
        if (kind->reach >= 0.0f && (!tightest || kind->reach < tightest->reach)) tightest = kind;
    if (tightest && tuning->MapXSize > tightest->reach) {
        const Kind* kind = tightest;
        char reason[256];
        std::snprintf(reason, sizeof reason, "MapXSize: must be at most %g for this scene (%s %s spans x = -%g to %g), got %g",
                      static_cast<double>(kind->reach), kind->what, kind->where.c_str(),
                      static_cast<double>(kind->reach), static_cast<double>(kind->reach),
                      static_cast<double>(tuning->MapXSize));
        ctx.Fail(path, reason);
    }
}

const bool registered = [] {
    engine::ComponentType<SpawnManager>("SpawnManager")
        .Field("References.ObstaclePrefabs", &SpawnManager::References, &SpawnManager::EditorReferences::ObstaclePrefabs)
        .Field("References.GatesPrefab", &SpawnManager::References, &SpawnManager::EditorReferences::GatesPrefab)
        .Field("References.FinalJump", &SpawnManager::References, &SpawnManager::EditorReferences::FinalJump)
        .Field("References.JumpPrefab", &SpawnManager::References, &SpawnManager::EditorReferences::JumpPrefab)
        // The course draws an obstacle from this list at every other spot; an empty one cannot be drawn from.
        .Check([](SpawnManager& spawn, engine::LoadContext& ctx, const std::string& path) {
            if (spawn.References.ObstaclePrefabs.empty())
                ctx.Fail(path + "/References/ObstaclePrefabs", "needs at least one obstacle template, got none");
            // The final area is a reference, resolved only once the whole scene is built.
            const engine::LoadContext* context = &ctx;
            ctx.Defer([&spawn, context, path] { CheckCourseWidth(spawn, *context, path); });
        });
    return true;
}();

const glm::quat kNoRotation(1.0f, 0.0f, 0.0f, 0.0f);
}  // namespace

void SpawnManager::Awake() { Instance = this; }

void SpawnManager::Start() {
    SpawnObstacles();
    const Constants& c = Tuning();
    References.FinalJump->SetPosition(glm::vec3(0.0f, 0.0f, c.MapZSize + c.FinalOffset));
}

// Building the elements was half of the layout, the layout a third of its frame. A gate row
// stands at every other spot, so the most the course can hold is built of it; of the obstacles and
// ramps, which the draws choose among, a few of each, and one the draws want beyond those is
// built when it is placed. What the layout does not take is dropped after its frame.
bool SpawnManager::BuildAhead() {
    constexpr int kMostSpots = 64, kEachDrawn = 3, kClonesPerFrame = 4;
    if (!GameManager::Constants || !References.GatesPrefab || !References.JumpPrefab) return true;
    const Constants& c = Tuning();
    const float length = c.MapZSize - 20.0f - c.ObstacleSpawnGapInit;
    if (!(length > 0.0f) || !(c.ObstacleSpawnGapMin > 0.0f)) return true;
    const int spots = static_cast<int>(std::min(static_cast<float>(kMostSpots), length / c.ObstacleSpawnGapMin + 1.0f));
    engine::Scene& scene = GetScene();
    int budget = kClonesPerFrame;
    const auto build = [&](const engine::Template* tpl, int count) {
        if (!tpl) return true;
        for (size_t have = scene.InactiveAheadCount(*tpl, nullptr); have < static_cast<size_t>(count); ++have) {
            if (budget-- == 0) return false;
            if (!scene.BuildInactiveAhead(*tpl, nullptr)) return true;
        }
        return true;
    };
    if (!build(References.GatesPrefab, spots / 2)) return false;
    for (const engine::Template* obstacle : References.ObstaclePrefabs)
        if (!build(obstacle, kEachDrawn)) return false;
    return build(References.JumpPrefab, kEachDrawn);
}

void SpawnManager::SpawnObstacles() {
    const Constants& c = Tuning();
    engine::Scene& scene = GetScene();
    float z = c.ObstacleSpawnGapInit;
    int i = 0;
    while (z < c.MapZSize - 20.0f) {
        glm::vec3 jump(0.0f);
        if (i % 2 == 1) {
            scene.Instantiate(*References.GatesPrefab, glm::vec3(0.0f, 0.0f, z), kNoRotation);
        } else if (i > 0 && engine::Random::Value() <= c.JumpRandomCoeff) {
            scene.Instantiate(*References.JumpPrefab, glm::vec3(0.0f, 0.0f, z),
                              engine::EulerToQuat(glm::vec3(45.0f, 180.0f, 0.0f)));
            jump = glm::vec3(0.0f, 0.0f, z);
        } else {
            const int k = engine::Random::Range(0, static_cast<int>(References.ObstaclePrefabs.size()));
            scene.Instantiate(*References.ObstaclePrefabs[static_cast<size_t>(k)], glm::vec3(0.0f, 0.0f, z),
                              kNoRotation);
        }
        const float offset = engine::Random::Range(c.BallSpawnOffsetMin, c.BallSpawnOffsetMax);
        ++i;
        const float gap = engine::Random::Range(c.ObstacleSpawnGapMin, c.ObstacleSpawnGapMax);
        SpawnCollectableBalls(z + offset, z + gap - offset, jump);
        z += gap;
    }
}

void SpawnManager::SpawnCollectableBalls(float startZ, float finishZ, glm::vec3 jumpPosition) {
    const Constants& c = Tuning();
    // Drawn for the whole stretch, even one that stays empty.
    const float stepZ = engine::Random::Range(c.BallSpawnGapMin, c.BallSpawnGapMax);
    const float x = engine::Random::Range(-c.MapXSize, c.MapXSize);
    const int pattern = engine::Random::Range(0, 4);
    const int lineCount = engine::Random::Range(c.BallSpawnLineCountMin, c.BallSpawnLineCountMax);
    const float lineGap = engine::Random::Range(c.BallSpawnLineGapMin, c.BallSpawnLineGapMax);
    if (startZ >= finishZ) return;

    const bool afterJump = jumpPosition != glm::vec3(0.0f);
    for (float z = startZ; z < c.MapZSize;) {
        float y = 0.0f;
        if (afterJump) {
            // The groups follow the crowd's flight from the ramp, never below the ground.
            const float t = (z - jumpPosition.z - c.JumpGravityOffset) / c.BaseSpeed;
            const glm::vec3 p = PlotTrajectoryAtTime(jumpPosition, glm::vec3(0.0f, c.BallBumpForce, c.BaseSpeed), t,
                                                     t, c.JumpGravityCoeff);
            y = std::max(0.0f, p.y);
        }
        SpawnGroup(x, y, z, pattern, lineCount, lineGap);
        z += stepZ;
        if (z >= finishZ) break;
    }
}

void SpawnManager::SpawnGroup(float x, float y, float z, int pattern, int lineCount, float lineGap) {
    const Constants& c = Tuning();
    PlaceBall(glm::vec3(x, y + 1.0f, z));
    if (pattern == 1) {
        // Rows grow toward the centre line and may cross it; balls off the course are skipped.
        const float sideStep = x > 0.0f ? -lineGap : lineGap;
        for (int k = 1; k <= lineCount; ++k) {
            const float xk = x + static_cast<float>(k) * sideStep;
            if (std::fabs(xk) < c.MapXSize) PlaceBall(glm::vec3(xk, y + 1.0f, z));
        }
    } else if (pattern == 2) {
        for (int k = 1; k <= lineCount; ++k) PlaceBall(glm::vec3(x, y + 1.0f + static_cast<float>(k) * lineGap, z));
    }
}

glm::vec3 SpawnManager::PlotTrajectoryAtTime(glm::vec3 start, glm::vec3 startVelocity, float time, float timeGravity,
                                             float coeff) const {
    return start + startVelocity * time + Gravity() * time * timeGravity * coeff;
}

const Constants& SpawnManager::Tuning() const { return *GameManager::Constants; }

// The scene-wide physics setting; the generator never changes it.
glm::vec3 SpawnManager::Gravity() const { return GetScene().Get<engine::PhysicsWorld>().Gravity(); }

void SpawnManager::PlaceBall(const glm::vec3& position) {
    Ball& ball = PoolManager::Instance->GetBall();
    ball.GetNode().SetPosition(position);
    ball.Init();
}
