// A restart through the game manager reloads the authored scene: every component is created
// again, a new course is drawn, and the run starts from HOME with no score.
#include <gtest/gtest.h>

#include <memory>

#include "balls/ObjectPool.h"
#include "balls/PoolManager.h"
#include "course/Obstacle.h"
#include "engine/Random.h"
#include "engine/Registry.h"
#include "engine/Scene.h"
#include "engine/SceneFile.h"
#include "engine/Time.h"
#include "run/Constants.h"
#include "run/GameManager.h"
#include "support/ShippedGame.h"

namespace {
std::vector<glm::vec3> CourseLayout(engine::Scene& scene) {
    std::vector<glm::vec3> layout;
    for (engine::Node* root : scene.Roots())
        if (root->GetComponent<Obstacle>() || root->CompareTag("Gates") || root->CompareTag("Bump"))
            layout.push_back(root->Position());
    for (engine::Node* root : scene.Roots())
        for (engine::Node* child : root->Children())
            if (child->CompareTag("Collectable")) layout.push_back(child->Position());
    return layout;
}
}  // namespace

TEST(Restart, ResetReloadsTheSceneWithANewCourseAndNoScore) {
    engine::Time::Reset();
    engine::Random::Seed(42);
    engine::Scene scene;
    gametest::LoadShippedGame(scene);
    for (int i = 0; i < 3; ++i) scene.Step(engine::Time::FixedDeltaTime);

    GameManager* first = GameManager::Instance.Get();
    ASSERT_NE(first, nullptr);
    first->GameStart();
    first->SetScore();
    const std::vector<glm::vec3> before = CourseLayout(scene);
    ASSERT_GT(before.size(), 10u);
    const size_t nodes = scene.NodeCount();

    engine::Ref<GameManager> old(first);
    first->Reset();
    for (int i = 0; i < 3; ++i) scene.Step(engine::Time::FixedDeltaTime);

    GameManager* second = GameManager::Instance.Get();
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(old) << "the old game manager is gone";
    EXPECT_EQ(second->State(), STATES::HOME);
    EXPECT_EQ(second->Score(), 0);
    EXPECT_NE(CourseLayout(scene), before) << "the reload drew a new course";
    // The same kind of content, rebuilt: nothing of the old scene lingers beside it.
    EXPECT_LT(scene.NodeCount(), nodes * 2);
}

// Each run's first frame fills the destroy-burst pool with only a block; the rest comes a block a
// frame. It must be whole, at a size its probe walks completely (a power of two), before a crowd
// that set off at once can meet the first obstacle, or a mass loss there grows it mid-run.
TEST(Restart, TheBurstPoolIsWholeBeforeTheFirstObstacleCanBeMet) {
    engine::Time::Reset();
    engine::Random::Seed(7);
    engine::Scene scene;
    const auto tuning = gametest::LoadShippedGame(scene);
    const int frames = static_cast<int>(tuning->ObstacleSpawnGapInit / tuning->BaseSpeed / engine::Time::FixedDeltaTime);
    ASSERT_GT(frames, 2);
    for (int i = 0; i < frames; ++i) scene.Step(engine::Time::FixedDeltaTime);
    const ObjectPool& pool = *PoolManager::Instance->References.DestroyFXPool;
    EXPECT_GE(pool.PoolSize(), pool.reserveSize);
    EXPECT_GT(pool.PoolSize(), 0);
    EXPECT_EQ(pool.PoolSize() & (pool.PoolSize() - 1), 0) << pool.PoolSize() << " is not a power of two";
}
