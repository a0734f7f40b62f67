// The course layout: element sequence and positions, ramps by JumpRandomCoeff, the stretches of
// collectable balls (empty ones, margins, the four patterns as a table, the arc after a ramp),
// the order of the random draws, and the final area moved past the end.
#include "course/SpawnManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "course/Obstacle.h"
#include "engine/SceneFile.h"
#include "support/GameScene.h"
#include "engine/Physics.h"
#include "engine/Random.h"
#include "engine/Scene.h"
#include "engine/Time.h"
#include "run/Constants.h"

namespace {
// Lays courses with SpawnManager and compares elements and balls with rules or with hand-computed
// tables. TestSpawner replaces the tuning, the gravity and the placing of balls, so layout tests
// need no game scene, and NamedTemplate leaves each element's kind in its node name for Elements
// to read back. Tests either call Generate, which lets the component lay its course in a frame, or
// call the spawning methods directly with no frame at all. The later fixture runs the real links
// to the ball pool, and the last test loads the generator from scene file text.
class NamedTemplate : public engine::Template {
public:
    NamedTemplate(std::string name, bool obstacle) : Template(std::move(name)), _obstacle(obstacle) {}
    engine::Node& Build(engine::Scene& scene, engine::Node* parent) const override {
        engine::Node& n = scene.CreateNode(Name(), parent);
        if (_obstacle) n.AddComponent<Obstacle>();
        return n;
    }

private:
    bool _obstacle;
};

// The generator with its links to the game replaced by a record, a fixed gravity and a list of
// placed balls.
class TestSpawner : public SpawnManager {
public:
    using SpawnManager::SpawnGroup;
    // Handed out by reference through Tuning(), so a test can change a value at any time before it
    // calls a spawning method.
    Constants tuning;
    // While set, it stands in for the world's gravity; after reset() the base class answers, which
    // the trajectory test uses.
    std::optional<glm::vec3> gravity = glm::vec3(0.0f, -10.0f, 0.0f);
    // Positions in the order they were placed; nothing clears the list between calls, so tests
    // that spawn repeatedly clear it themselves.
    std::vector<glm::vec3> balls;

protected:
    const Constants& Tuning() const override { return tuning; }
    glm::vec3 Gravity() const override { return gravity ? *gravity : SpawnManager::Gravity(); }
    void PlaceBall(const glm::vec3& p) override { balls.push_back(p); }
};

struct Element { std::string kind; glm::vec3 position; glm::quat rotation; };

class SpawnManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Time::Reset();
        engine::Random::Seed(17);
        // The batch keeps the spawner from waking until EndBatch, by which time its templates and
        // the final node are linked.
        scene.BeginBatch();
        engine::Node& node = scene.CreateNode("SpawnManager");
        spawner = &node.AddComponent<TestSpawner>();
        final = &scene.CreateNode("FinalJump");
        spawner->References.ObstaclePrefabs = {&obstacleA, &obstacleB};
        spawner->References.GatesPrefab = &gates;
        spawner->References.JumpPrefab = &jump;
        spawner->References.FinalJump = final;
        scene.EndBatch();
    }
    // Keeps the order of the scene's roots, which the tests read as the order of placing, and
    // leaves out the two nodes made by SetUp.
    std::vector<Element> Elements() const {
        std::vector<Element> out;
        for (engine::Node* n : scene.Roots())
            if (n->Name() != "SpawnManager" && n->Name() != "FinalJump")
                out.push_back({n->Name(), n->Position(), n->Rotation()});
        return out;
    }
    // One frame lays the whole course. Tests that call SpawnObstacles themselves do not use this,
    // or the component would lay a second course beside theirs.
    void Generate() { scene.Step(1.0f / 60.0f); }

    NamedTemplate obstacleA{"ObstacleA", true}, obstacleB{"ObstacleB", true}, gates{"Gates", false},
        jump{"Jump", false};
    engine::Scene scene;
    TestSpawner* spawner = nullptr;
    engine::Node* final = nullptr;
};

bool IsObstacle(const Element& e) { return e.kind == "ObstacleA" || e.kind == "ObstacleB"; }

// Fixes the first position, the map size and the end offset, leaves the gaps at their defaults and
// checks the rules on whatever course the seed gives.
TEST_F(SpawnManagerTest, ObstacleFirstGatesAtOddIndicesAndNothingNearTheEnd) {
    Constants& c = spawner->tuning;
    c.ObstacleSpawnGapInit = 20;
    c.MapZSize = 500;
    c.MapXSize = 25;
    c.FinalOffset = 10;
    // The instance is already set when the batch ends, before any frame has run.
    EXPECT_EQ(SpawnManager::Instance.Get(), spawner);
    Generate();
    const std::vector<Element> e = Elements();
    ASSERT_GE(e.size(), 10u);
    EXPECT_TRUE(IsObstacle(e[0]));
    EXPECT_EQ(e[0].position, glm::vec3(0, 0, 20));
    EXPECT_EQ(e[1].kind, "Gates");
    bool sawA = false, sawB = false;
    for (size_t i = 0; i < e.size(); ++i) {
        EXPECT_EQ(e[i].position.x, 0.0f);
        EXPECT_EQ(e[i].position.y, 0.0f);
        // Elements stop 20 short of the end of the map: 500 - 20 = 480.
        EXPECT_LT(e[i].position.z, 480.0f);
        EXPECT_EQ(e[i].kind == "Gates", i % 2 == 1) << i;
        if (i > 0) {
            const float gap = e[i].position.z - e[i - 1].position.z;
            EXPECT_GE(gap, c.ObstacleSpawnGapMin - 1e-3f);
            EXPECT_LE(gap, c.ObstacleSpawnGapMax + 1e-3f);
        }
        if (e[i].kind == "Jump") {
            // A ramp is tilted by 45 degrees and turned to face back along the course. Forward
            // vectors are compared, since a quaternion and its negative describe the same
            // rotation.
            const glm::vec3 expectedForward = engine::EulerToQuat({45, 180, 0}) * glm::vec3(0, 0, 1);
            EXPECT_LT(glm::length(e[i].rotation * glm::vec3(0, 0, 1) - expectedForward), 1e-5f);
        } else {
            EXPECT_EQ(e[i].rotation, glm::quat(1, 0, 0, 0)) << i;
        }
        sawA = sawA || e[i].kind == "ObstacleA";
        sawB = sawB || e[i].kind == "ObstacleB";
    }
    EXPECT_TRUE(sawA && sawB) << "both obstacle templates are drawn";
    // The course reaches close to the end: one more gap would have passed 480.
    EXPECT_GE(e.back().position.z + c.ObstacleSpawnGapMax, 480.0f);
    // MapZSize plus FinalOffset: 500 + 10.
    EXPECT_EQ(final->Position(), glm::vec3(0, 0, 510));

    // Every ball lies in the stretch after its element, a margin of at least the smallest
    // offset from both neighbours, and before the end of the map.
    ASSERT_FALSE(spawner->balls.empty());
    // The x limit carries a small tolerance for rounding, while the end of the map is strict.
    for (const glm::vec3& b : spawner->balls) {
        EXPECT_LT(b.z, c.MapZSize);
        EXPECT_LT(std::fabs(b.x), c.MapXSize + 1e-3f);
        // Walks to the last element at or before the ball; this works because the elements rise in
        // z. Element k + 1, where there is one, is the neighbour ahead.
        size_t k = 0;
        while (k + 1 < e.size() && e[k + 1].position.z <= b.z) ++k;
        EXPECT_GE(b.z, e[k].position.z + c.BallSpawnOffsetMin - 1e-3f);
        // Behind the last element there is no neighbour ahead, so only the end of the map bounds
        // those balls.
        if (k + 1 < e.size()) {
            EXPECT_LT(b.z, e[k + 1].position.z - c.BallSpawnOffsetMin + 1e-3f);
        }
    }
}

// Runs SpawnObstacles three times in one scene, clearing the old course before each. A coefficient
// of 2 behaves like 1, because a draw at or below the coefficient gives a ramp.
TEST_F(SpawnManagerTest, JumpRandomCoeffDecidesTheRamps) {
    struct Case { float coeff; bool ramps; };
    for (const Case& k : {Case{0.0f, false}, Case{1.0f, true}, Case{2.0f, true}}) {
        // Loops over a copy of the root list, so destroying nodes cannot disturb the walk.
        for (engine::Node* n : std::vector<engine::Node*>(scene.Roots()))
            if (n != &spawner->GetNode() && n != final) scene.Destroy(*n);
        // Removes the destroyed nodes now; no frame runs here that could do it, and Elements must
        // see the new course alone.
        scene.FlushDestroyed();
        spawner->tuning.JumpRandomCoeff = k.coeff;
        spawner->SpawnObstacles();
        const std::vector<Element> e = Elements();
        ASSERT_GE(e.size(), 5u);
        EXPECT_TRUE(IsObstacle(e[0])) << "the first element is never a ramp";
        // Starts at 2 and skips the odd indices: element 0 is an obstacle whatever the
        // coefficient, and odd ones are gates.
        for (size_t i = 2; i < e.size(); i += 2) {
            EXPECT_EQ(e[i].kind == "Jump", k.ramps) << "coeff " << k.coeff << " element " << i;
            EXPECT_EQ(IsObstacle(e[i]), !k.ramps) << "coeff " << k.coeff << " element " << i;
        }
    }
}

TEST_F(SpawnManagerTest, ShortGapWithALargeOffsetLeavesTheStretchEmpty) {
    Constants& c = spawner->tuning;
    // With a gap of 25 and an offset of 15 a stretch would run from z + 15 to z + 10, so it has no
    // room for a ball. The elements are placed all the same.
    c.ObstacleSpawnGapMin = c.ObstacleSpawnGapMax = 25;
    c.BallSpawnOffsetMin = c.BallSpawnOffsetMax = 15;
    spawner->SpawnObstacles();
    EXPECT_GT(Elements().size(), 10u);
    EXPECT_TRUE(spawner->balls.empty());
}

TEST_F(SpawnManagerTest, DrawsFollowTheLayoutOrder) {
    // One course replayed by hand from the same seed: element choice, offset, gap, then the
    // stretch's five draws; a swap anywhere moves the elements or the balls.
    Constants& c = spawner->tuning;
    c.MapZSize = 150;
    c.JumpRandomCoeff = 0.5f;
    c.BallSpawnLineCountMin = 2;
    c.BallSpawnLineCountMax = 5;
    engine::Random::Seed(2024);
    std::vector<std::string> kinds;
    std::vector<float> zs;
    std::vector<glm::vec3> firstBalls;
    float z = c.ObstacleSpawnGapInit;
    // Mirrors the generator's loop, including its stop 20 short of the end: with a map of 150, no
    // element stands at 130 or beyond.
    for (int i = 0; z < c.MapZSize - 20; ++i) {
        // Gates take no draw. The test on i comes before Value(), so the first element takes no
        // ramp draw either, only the choice of obstacle.
        if (i % 2 == 1) kinds.push_back("Gates");
        else if (i > 0 && engine::Random::Value() <= c.JumpRandomCoeff) kinds.push_back("Jump");
        else kinds.push_back(engine::Random::Range(0, 2) == 0 ? "ObstacleA" : "ObstacleB");
        zs.push_back(z);
        // The offset is drawn before the gap; in the other order the same seed would give
        // different values for both.
        const float offset = engine::Random::Range(c.BallSpawnOffsetMin, c.BallSpawnOffsetMax);
        const float gap = engine::Random::Range(c.ObstacleSpawnGapMin, c.ObstacleSpawnGapMax);
        // This result is not used, but the draw has to be taken to keep the sequence in step with
        // the generator. The same goes for the pattern and the two line draws below.
        engine::Random::Range(c.BallSpawnGapMin, c.BallSpawnGapMax);
        const float x = engine::Random::Range(-c.MapXSize, c.MapXSize);
        engine::Random::Range(0, 4);
        engine::Random::Range(c.BallSpawnLineCountMin, c.BallSpawnLineCountMax);
        engine::Random::Range(c.BallSpawnLineGapMin, c.BallSpawnLineGapMax);
        // The stretch runs from z + offset to z + gap - offset. With an offset of 8 and a gap of
        // 30 it spans 8 to 22; with 15 and 30 its ends meet and no ball is expected.
        if (offset < gap - offset) firstBalls.push_back({x, 0, z + offset});
        z += gap;
    }
    engine::Random::Seed(2024);
    spawner->SpawnObstacles();
    const std::vector<Element> e = Elements();
    ASSERT_EQ(e.size(), kinds.size());
    for (size_t i = 0; i < e.size(); ++i) {
        EXPECT_EQ(e[i].kind, kinds[i]) << i;
        EXPECT_FLOAT_EQ(e[i].position.z, zs[i]) << i;
    }
    for (const glm::vec3& f : firstBalls) {
        bool found = false;
        // Exact comparison is meant: the same draws go through the same sums, so a difference
        // would point to another draw order.
        for (const glm::vec3& b : spawner->balls) found = found || (b.x == f.x && b.z == f.z);
        EXPECT_TRUE(found) << "no base ball at x " << f.x << ", z " << f.z;
    }
}

TEST_F(SpawnManagerTest, AnEmptyStretchStillTakesItsFiveDraws) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        engine::Random::Seed(seed);
        // Equal ends make the stretch empty, yet the draws must be taken, or one empty stretch
        // would shift the rest of the course.
        spawner->SpawnCollectableBalls(100, 100, glm::vec3(0));
        EXPECT_TRUE(spawner->balls.empty()) << "startZ == finishZ is empty";
        // The first value after the call has to match the sixth value of a fresh run from the same
        // seed, which holds if the call used up exactly five.
        const float next = engine::Random::Value();
        engine::Random::Seed(seed);
        for (int k = 0; k < 5; ++k) engine::Random::Value();
        EXPECT_EQ(engine::Random::Value(), next);
    }
}

TEST_F(SpawnManagerTest, EqualLineCountBoundsGiveEveryGroupThatManyExtraBalls) {
    Constants& c = spawner->tuning;
    c.BallSpawnGapMin = c.BallSpawnGapMax = 4;
    c.BallSpawnLineCountMin = c.BallSpawnLineCountMax = 3;
    c.BallSpawnLineGapMin = c.BallSpawnLineGapMax = 2;
    int rows = 0, columns = 0, singles = 0;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        spawner->balls.clear();
        engine::Random::Seed(seed);
        // With a gap of 4, groups stand at 100, 104, 108 and 112; the next would be at 116, past
        // the end at 113.
        spawner->SpawnCollectableBalls(100, 113, glm::vec3(0));
        // Groups at 100, 104, 108 and 112, all alike: one ball, or four in a row or a column
        // (a row of three steps of 2 toward the centre never leaves the course).
        const std::vector<glm::vec3>& b = spawner->balls;
        // The pattern is drawn once for the whole stretch, so the four groups are equal in size: 4
        // balls in total mean one each, 16 mean four each.
        const size_t perGroup = b.size() / 4;
        ASSERT_EQ(b.size(), perGroup * 4);
        ASSERT_TRUE(perGroup == 1 || perGroup == 4) << perGroup;
        for (size_t g = 0; g < 4; ++g)
            for (size_t k = 0; k < perGroup; ++k) EXPECT_EQ(b[g * perGroup + k].z, 100.0f + 4.0f * g);
        // The second ball tells the two larger patterns apart: in a row it lies at height 1 like
        // the base, in a column it is one line gap up, at 3.
        if (perGroup == 1) ++singles;
        else if (b[1].y == 1.0f) ++rows;
        else ++columns;
    }
    // Of 60 seeds about 15 would give rows, 15 columns and 30 single balls; the limits lie well
    // below that, so they do not hang on an exact count.
    EXPECT_GT(rows, 5);
    EXPECT_GT(columns, 5);
    EXPECT_GT(singles, 15) << "patterns 0 and 3";
}

TEST_F(SpawnManagerTest, StretchNeverReachesTheEndOfTheMap) {
    // The map ends at 110 although the stretch asks for 200: balls go to 100, 103, 106 and 109,
    // and 112 is left out.
    spawner->tuning.MapZSize = 110;
    spawner->tuning.BallSpawnGapMin = spawner->tuning.BallSpawnGapMax = 3;
    spawner->SpawnCollectableBalls(100, 200, glm::vec3(0));
    ASSERT_FALSE(spawner->balls.empty());
    for (const glm::vec3& b : spawner->balls) EXPECT_LT(b.z, 110.0f);
    EXPECT_EQ(spawner->balls.back().z, 109.0f);
}

// One call of SpawnGroup and the balls it must place, in order.
struct GroupCase {
    const char* name;
    float x;
    int pattern;
    // Balls beyond the base one, so a full row or column holds lineCount + 1.
    int lineCount;
    float lineGap;
    std::vector<glm::vec2> balls;  // (x, height) of every ball of the group, base first
};

class SpawnGroups : public SpawnManagerTest, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(SpawnGroups, PlacesTheGroupOfItsPattern) {
    const GroupCase& g = GetParam();
    spawner->tuning.MapXSize = 25;
    // The group is given ground height 0 and z 50. Balls lie 1 above that height, which is why the
    // table starts each group at 1.
    spawner->SpawnGroup(g.x, 0.0f, 50.0f, g.pattern, g.lineCount, g.lineGap);
    ASSERT_EQ(spawner->balls.size(), g.balls.size());
    for (size_t i = 0; i < g.balls.size(); ++i) {
        EXPECT_FLOAT_EQ(spawner->balls[i].x, g.balls[i].x) << i;
        EXPECT_FLOAT_EQ(spawner->balls[i].y, g.balls[i].y) << i;
        EXPECT_EQ(spawner->balls[i].z, 50.0f);
    }
}

// A row steps toward the centre: from 24 it goes down, from -24.5 up, and from 0 to the right.
// Steps that reach the edge are dropped: from -1 with a gap of 10 come 9 and 19, but not 29, and
// from 5 with a gap of 15 comes -10, but not -25, which is the edge itself.
INSTANTIATE_TEST_SUITE_P(
    SpawnManager, SpawnGroups,
    ::testing::Values(
        GroupCase{"RowFromTheRightEdge", 24, 1, 3, 2, {{24, 1}, {22, 1}, {20, 1}, {18, 1}}},
        GroupCase{"RowFromTheLeftEdge", -24.5f, 1, 3, 2.5f, {{-24.5f, 1}, {-22, 1}, {-19.5f, 1}, {-17, 1}}},
        GroupCase{"RowCrossesTheCentre", 3, 1, 4, 2, {{3, 1}, {1, 1}, {-1, 1}, {-3, 1}, {-5, 1}}},
        GroupCase{"RowFromZeroGrowsRight", 0, 1, 2, 2, {{0, 1}, {2, 1}, {4, 1}}},
        GroupCase{"RowSkipsBallsOffTheCourse", -1, 1, 3, 10, {{-1, 1}, {9, 1}, {19, 1}}},
        GroupCase{"RowSkipsTheEdgeItself", 5, 1, 2, 15, {{5, 1}, {-10, 1}}},
        GroupCase{"Column", 7, 2, 4, 2, {{7, 1}, {7, 3}, {7, 5}, {7, 7}, {7, 9}}},
        GroupCase{"PatternZeroIsOneBall", 7, 0, 4, 2, {{7, 1}}},
        GroupCase{"PatternThreeIsOneBall", -7, 3, 4, 2, {{-7, 1}}}),
    [](const ::testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

TEST_F(SpawnManagerTest, GroupsAfterARampFollowTheJumpArc) {
    Constants& c = spawner->tuning;
    c.BallSpawnGapMin = c.BallSpawnGapMax = 0.5f;
    // No extra balls, so whatever pattern is drawn each group is one ball, and the heights come
    // from the arc alone.
    c.BallSpawnLineCountMin = c.BallSpawnLineCountMax = 0;
    const float rampZ = 100;
    // The third argument is the ramp's position, from which the arc is measured; the stretch
    // itself starts JumpGravityOffset further on.
    spawner->SpawnCollectableBalls(rampZ + c.JumpGravityOffset, rampZ + 90, glm::vec3(0, 0, rampZ));
    ASSERT_FALSE(spawner->balls.empty());
    EXPECT_FLOAT_EQ(spawner->balls.front().y, 1.0f) << "t = 0 at the ramp plus JumpGravityOffset";
    float highest = 0;
    for (const glm::vec3& b : spawner->balls) {
        // Time in the air is the distance past the ramp's offset divided by the base speed, so a
        // ball's z fixes its point on the arc.
        const float t = (b.z - rampZ - c.JumpGravityOffset) / c.BaseSpeed;
        const float arc = c.BallBumpForce * t - 10.0f * t * t * c.JumpGravityCoeff;
        // Where the arc would fall below the ground the height stays at 1, the level of an
        // ordinary ball.
        EXPECT_NEAR(b.y, 1.0f + std::max(0.0f, arc), 1e-3f) << "z " << b.z;
        highest = std::max(highest, b.y);
    }
    // Apex of 25 t - 4.5 t^2 is 34.7 at t = 2.78; the arc is below ground again after t = 5.56.
    EXPECT_NEAR(highest, 1.0f + 25.0f * 25.0f / (4.0f * 4.5f), 0.1f);
    EXPECT_FLOAT_EQ(spawner->balls.back().y, 1.0f);

    // Balls before the ramp's offset would have a negative time: they stay on the ground.
    spawner->balls.clear();
    // This stretch starts at the ramp itself rather than past the offset, and is only 2 long.
    spawner->SpawnCollectableBalls(rampZ, rampZ + 2, glm::vec3(0, 0, rampZ));
    for (const glm::vec3& b : spawner->balls) EXPECT_EQ(b.y, 1.0f);
}

TEST_F(SpawnManagerTest, PlotTrajectoryUsesTheGravityScaledByTimeAndCoeff) {
    // Without the override, Gravity() falls back to the base class, which has to read the physics
    // world set up on the next line.
    spawner->gravity.reset();
    scene.Get<engine::PhysicsWorld>().SetGravity({1, -20, 0});
    // Start plus velocity times 2, plus gravity times 2 * 3 * 0.5 = 3. That gives x = 1 + 3 = 4, y
    // = 2 + 50 - 60 = -8 and z = 3 + 22 = 25. The sideways gravity shows that the whole vector is
    // used, not just y.
    const glm::vec3 p = spawner->PlotTrajectoryAtTime({1, 2, 3}, {0, 25, 11}, 2, 3, 0.5f);
    EXPECT_NEAR(p.x, 1 + 1 * 2 * 3 * 0.5f, 1e-5f);
    EXPECT_NEAR(p.y, 2 + 50 - 20 * 2 * 3 * 0.5f, 1e-4f);
    EXPECT_NEAR(p.z, 3 + 22, 1e-5f);
}
}  // namespace

// The generator in a whole game scene: balls come from the ball pool as collectable balls, and
// the final area is moved past the end of the course.
namespace {
// Runs SpawnManager with its real tuning and ball pool in a GameScene. The templates are members,
// so they outlive the Build call that links them.
class SpawnManagerInGame : public gametest::GameScene {
protected:
    void Configure(Constants& k) override {
        k.MapZSize = 200;
        k.FinalOffset = 10;
        k.JumpRandomCoeff = 0.5f;
        k.BallSpawnGapMin = 2;
        k.BallSpawnGapMax = 3;
    }
    // A tagged trigger box, the common base of the three templates; only the obstacle one adds a
    // component to it.
    static engine::Node& Element(engine::Scene& s, engine::Node* parent, const char* name, const char* tag) {
        engine::Node& n = s.CreateNode(name, parent);
        n.SetTag(tag);
        n.AddComponent<engine::BoxCollider>().SetIsTrigger(true);
        return n;
    }
    gametest::CodeTemplate obstacleTpl{"Obstacle", [](engine::Scene& s, engine::Node* p) -> engine::Node& {
                                           engine::Node& n = Element(s, p, "Obstacle", "Obstacle");
                                           n.AddComponent<Obstacle>();
                                           return n;
                                       }};
    gametest::CodeTemplate gatesTpl{"Gates", [](engine::Scene& s, engine::Node* p) -> engine::Node& {
                                        return Element(s, p, "Gates", "Gates");
                                    }};
    // The node is named Jump but tagged Bump; name and tag are separate here.
    gametest::CodeTemplate jumpTpl{"Jump", [](engine::Scene& s, engine::Node* p) -> engine::Node& {
                                       return Element(s, p, "Jump", "Bump");
                                   }};
    SpawnManager* spawner = nullptr;
    engine::Node* finalArea = nullptr;

    // The references are linked inside the Build callback, and the one Step after it lays the
    // course, so callers find the balls already placed.
    void BuildWithGenerator() {
        Build([this](engine::Scene& s) {
            finalArea = &s.CreateNode("FinalJump");
            spawner = &s.CreateNode("SpawnManager").AddComponent<SpawnManager>();
            spawner->References.ObstaclePrefabs = {&obstacleTpl};
            spawner->References.GatesPrefab = &gatesTpl;
            spawner->References.JumpPrefab = &jumpTpl;
            spawner->References.FinalJump = finalArea;
        });
        Step();
    }
    // The pool node also holds idle members; the active children are those the generator has
    // taken.
    std::vector<Ball*> PlacedBalls() const {
        std::vector<Ball*> out;
        engine::Node& poolNode = pm->References.BallPool->GetNode();
        for (engine::Node* child : poolNode.Children())
            if (child->ActiveSelf()) out.push_back(child->GetComponent<Ball>());
        return out;
    }
};

TEST_F(SpawnManagerInGame, BallsComeFromThePoolAsCollectablesAndTheFinalAreaMoves) {
    BuildWithGenerator();
    EXPECT_EQ(SpawnManager::Instance.Get(), spawner);
    const std::vector<Ball*> balls = PlacedBalls();
    ASSERT_GT(balls.size(), 24u) << "the pool grows during the first frame as needed";
    for (Ball* b : balls) {
        EXPECT_TRUE(b->IsCollectable());
        EXPECT_TRUE(b->GetNode().CompareTag("Collectable"));
        // The pool's balls must carry the collectable scale from the tuning, besides the tag and
        // state checked above.
        EXPECT_EQ(b->GetNode().LocalScale(), glm::vec3(tuning->BallCollectableScale));
        EXPECT_LT(b->GetNode().Position().z, tuning->MapZSize);
        EXPECT_GE(b->GetNode().Position().y, 1.0f - 1e-4f);
    }
    EXPECT_EQ(finalArea->Position(), glm::vec3(0, 0, 210));
    int obstacles = 0;
    for (engine::Node* n : scene.Roots()) obstacles += n->GetComponent<Obstacle>() != nullptr;
    EXPECT_GE(obstacles, 1);
    // Nothing more is created once the course is laid.
    const size_t nodes = scene.NodeCount();
    Step(30);
    EXPECT_EQ(scene.NodeCount(), nodes);
}

}  // namespace

// The scene file places the generator and the moving scenery by their registered names.
namespace {
// Parses a small scene file, builds it and checks that each reference of the generator leads to
// its template or node. The Spinner template lists the scenery components with their fields, so a
// name the parser does not know would fail the test.
TEST(CourseSceneFile, PlacesTheGeneratorAndTheMovingSceneryByName) {
    const std::string text = R"({
      "templates": {
        "Spinner": {"name": "Spinner", "components": [
          {"type": "Obstacle"},
          {"type": "LD_Move", "MoveAmplitude": [4, 0, 0], "MoveSpeedMin": 1, "MoveSpeedMax": 2, "MoveCoeff": 0.5},
          {"type": "LD_Position", "MoveAmplitudeMin": [-1, 0, 0], "MoveAmplitudeMax": [1, 0, 0]},
          {"type": "LD_Rotate", "RotateDirection": [0, 1, 0], "RotateSpeedMin": 10, "RotateSpeedMax": 20, "RotateCoeff": 1},
          {"type": "LD_Scale", "ScaleAmplitudeMin": [1, 1, 1], "ScaleAmplitudeMax": [2, 1, 1]},
          {"type": "Rotate", "speed": 30, "eulerAngles": [0, 0, 1]},
          {"type": "LookAtCamera"}]},
        "Row": {"name": "Row"},
        "Ramp": {"name": "Ramp"}
      },
      "nodes": [
        {"name": "FinalJump"},
        {"name": "SpawnManager", "components": [{"type": "SpawnManager", "References": {
          "ObstaclePrefabs": ["@Spinner", "Spinner"], "GatesPrefab": "@Row", "JumpPrefab": "@Ramp",
          "FinalJump": "/FinalJump"}}]}
      ]})";
    auto file = engine::SceneFile::Parse(text, "course.json");
    engine::Scene scene;
    file->BuildInto(scene);
    SpawnManager* spawner = scene.FindObjectOfType<SpawnManager>();
    ASSERT_NE(spawner, nullptr);
    // The list names the same template twice, once with a leading @ and once without, and both
    // entries must be kept.
    EXPECT_EQ(spawner->References.ObstaclePrefabs.size(), 2u);
    EXPECT_EQ(spawner->References.ObstaclePrefabs[0], file->FindTemplate("Spinner"));
    EXPECT_EQ(spawner->References.GatesPrefab, file->FindTemplate("Row"));
    EXPECT_EQ(spawner->References.JumpPrefab, file->FindTemplate("Ramp"));
    // The final area is given as a path to a node in the scene, unlike the templates, and must
    // lead to the node built from the same file.
    EXPECT_EQ(spawner->References.FinalJump.Get(), scene.Find("FinalJump"));

    // LD_Move has no field called Speed in a scene file. The error has to come from Parse itself,
    // before anything is built.
    EXPECT_THROW(engine::SceneFile::Parse(R"({"nodes": [{"components": [{"type": "LD_Move", "Speed": 1}]}]})", "bad.json"),
                 engine::AssetError);
}
}  // namespace
