// The pilot played in-process on the authored level, watched frame by frame: it never moves the
// crowd sideways while any of the crowd's balls is within an obstacle's depth (a finger that
// sweeps across a wall it is passing loses the balls beside the gap), and it still gets there.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/Autopilot.h"
#include "balls/Ball.h"
#include "crowd/Player.h"
#include "engine/Input.h"
#include "engine/Physics.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/Registry.h"
#include "engine/Scene.h"
#include "engine/SceneFile.h"
#include "engine/Time.h"
#include "run/Constants.h"
#include "run/GameManager.h"
#include "support/ShippedGame.h"

namespace {
// The crowd's balls from front to back, along the course.
void CrowdDepth(const Player& player, float& back, float& front) {
    // Starting from the player's own position keeps the range valid when no ball counts.
    back = front = player.GetNode().Position().z;
    auto see = [&](const Ball& b) {
        if (b.Killed() || b.IsFinal()) return;
        back = std::min(back, b.GetNode().Position().z);
        front = std::max(front, b.GetNode().Position().z);
    };
    for (const auto& leader : player.LeaderBalls()) {
        see(*leader);
        for (const auto& follower : player.FollowingBalls(*leader)) see(*follower);
    }
}

// Whether some obstacle volume spans part of [back, front] along the course.
bool InsideObstacle(engine::Scene& scene, float back, float front, std::vector<engine::Collider*>& colliders) {
    colliders.clear();
    for (engine::Node* root : scene.Roots()) root->GetComponentsInChildren(colliders);
    for (engine::Collider* c : colliders) {
        engine::Node& n = c->GetNode();
        if (!n.CompareTag("Obstacle")) continue;
        auto* box = dynamic_cast<engine::BoxCollider*>(c);
        if (!box) continue;
        float minZ = 1e30f, maxZ = -1e30f;
        // Bits 0, 1 and 2 of i choose the sign on x, y and z, so i = 5 is the corner (+x, -y, +z).
        // Transforming all eight corners gives the right extent along z for a rotated box as well.
        for (int i = 0; i < 8; ++i) {
            const glm::vec3 h = box->Size() * 0.5f;
            const glm::vec3 corner =
                box->Center() + glm::vec3(i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z);
            const float z = n.TransformPoint(corner).z;
            minZ = std::min(minZ, z);
            maxZ = std::max(maxZ, z);
        }
        // Half a unit is added at each end: a box from z = 10 to 11 still counts for a crowd whose
        // back is at 11.4.
        if (maxZ + 0.5f >= back && minZ - 0.5f <= front) return true;
    }
    return false;
}

// The parameter is the random seed of the run.
class PilotRun : public ::testing::TestWithParam<unsigned> {};

TEST_P(PilotRun, NeverSlidesSidewaysInsideAnObstacleAndReachesTheRamp) {
    // Time, random numbers, preferences and input are global, so they are set afresh before the
    // scene loads; otherwise one seed's run would affect the next.
    engine::Time::Reset();
    engine::Random::Seed(GetParam());
    engine::Prefs::OpenInMemory();
    engine::Input::Reset();
    engine::Scene scene;
    const auto tuning = gametest::LoadShippedGame(scene);

    Autopilot::Settings settings;
    settings.mapXSize = tuning->MapXSize;
    settings.controlMoveCoeff = tuning->ControlMoveCoeff;
    settings.forwardSpeed = tuning->BaseSpeed;
    Autopilot pilot(settings);

    std::vector<engine::Collider*> colliders;
    int insideFrames = 0, slides = 0;
    bool reached = false;
    // The frame limit ends a run that never reaches the ramp, which then fails on the reached
    // check below.
    for (int frame = 0; frame < 4000 && !reached; ++frame) {
        GameManager* gm = GameManager::Instance.Get();
        ASSERT_NE(gm, nullptr);
        Player* player = gm->Player();
        const bool playing = gm->State() == STATES::GAME;
        float back = 0.0f, front = 0.0f;
        if (playing) CrowdDepth(*player, back, front);
        // Judged before the step, from the same positions as x0, so the sideways move is tied to
        // where the crowd stood when the pilot chose its input.
        const bool inside = playing && InsideObstacle(scene, back, front, colliders);
        const float x0 = player->GetNode().Position().x;

        // The pilot must act before Step(), so that its input is there for the frame about to run.
        pilot.Drive(scene, engine::Time::FrameCount() + 1);
        scene.Step(engine::Time::FixedDeltaTime);

        if (gm->State() == STATES::ENDROUND) reached = true;
        // A step that leaves the GAME state is not counted, since its movement may no longer be
        // the pilot's.
        if (!inside || gm->State() != STATES::GAME) continue;
        ++insideFrames;
        // The small tolerance keeps float rounding from counting as a slide.
        if (std::abs(player->GetNode().Position().x - x0) > 1e-4f) ++slides;
        ASSERT_NE(player->Count(), 0) << "seed " << GetParam() << ": the crowd was lost at frame " << frame;
    }
    engine::Assets::Clear();
    EXPECT_TRUE(reached) << "seed " << GetParam();
    // Without this check, a run that met no obstacles would pass the slide check with nothing
    // tested.
    EXPECT_GT(insideFrames, 100) << "the run met obstacles";
    EXPECT_EQ(slides, 0) << "frames in which the crowd slid sideways inside an obstacle";
}

INSTANTIATE_TEST_SUITE_P(Autopilot, PilotRun, ::testing::Values(4u, 11u, 23u));
}  // namespace
