// Case tables for the float32 geometry helpers and the expression evaluator.
// Tolerances only where float32 trigonometry rounds; exact comparisons everywhere else.
#include "utils/MathUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <pugixml.hpp>

#include "engine/Mesh.h"
#include "engine/Physics.h"
#include "engine/Random.h"
#include "engine/Scene.h"
#include "utils/Errors.h"

namespace {

// Runs MathUtils through small case tables, mostly one helper per test, and reseeds the shared
// generator where random picks must be repeatable. Directions turned back into angles are compared
// by their gap around the circle, so 359.9 and 0.1 are 0.2 apart rather than 359.8. The closing
// tests place colliders in a scene, cast a ray at them and pass the hit to GetMeshColliderNormal,
// so the node has to be set up before the cast.
float AngleGap(float a, float b) {
    const float d = std::fabs(a - b);
    return std::fmin(d, 360.0f - d);
}

// Angle 0 points along +y and angles grow counter-clockwise, which puts 90 at (-1, 0) and 270 at
// (1, 0).
TEST(MathUtils, AnglesRoundTripAndKnownDirections) {
    for (float a = 0.0f; a < 360.0f; a += 7.5f) {
        const glm::vec2 v = MathUtils::FloatToVector2(a);
        EXPECT_NEAR(std::hypot(v.x, v.y), 1.0f, 1e-6f) << a;
        const float back = MathUtils::Vector2ToAngle(v);
        EXPECT_GE(back, 0.0f);
        EXPECT_LT(back, 360.0f);
        // The gap is needed at the seam: rounding may bring an input of 0 back as a value just
        // under 360.
        EXPECT_LT(AngleGap(back, a), 1e-3f) << a;
    }
    struct Case { float angle; glm::vec2 dir; };
    for (const Case& c : {Case{0, {0, 1}}, Case{90, {-1, 0}}, Case{180, {0, -1}}, Case{270, {1, 0}}}) {
        const glm::vec2 v = MathUtils::FloatToVector2(c.angle);
        EXPECT_NEAR(v.x, c.dir.x, 1e-6f) << c.angle;
        EXPECT_NEAR(v.y, c.dir.y, 1e-6f) << c.angle;
        EXPECT_LT(AngleGap(MathUtils::Vector2ToAngle(c.dir.x, c.dir.y), c.angle), 1e-4f) << c.angle;
    }
    // A zero vector has no direction, yet it gives a fixed angle, the same one as (1, 0), instead
    // of NaN or an error.
    EXPECT_EQ(MathUtils::Vector2ToAngle(glm::vec2(0.0f, 0.0f)), 270.0f);
}

TEST(MathUtils, TurnVector3TurnsZThenXThenY) {
    struct Case { glm::vec3 dir, angles, expected; };
    // The fifth row tells the x and y turns apart: x sends y to z, then y sends z to x. With the y
    // turn first the result would be (0, 0, 1).
    const Case cases[] = {
        {{1, 0, 0}, {0, 0, 90}, {0, 1, 0}},
        {{0, 0, 1}, {90, 0, 0}, {0, -1, 0}},
        {{0, 0, 1}, {0, 90, 0}, {1, 0, 0}},
        // z first: x goes to y, then the x turn sends y to z, then the y turn sends z to x.
        {{1, 0, 0}, {90, 90, 90}, {1, 0, 0}},
        {{0, 1, 0}, {90, 90, 0}, {1, 0, 0}},
        {{0, 1, 0}, {0, 0, 90}, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        const glm::vec3 r = MathUtils::TurnVector3(c.dir, c.angles);
        EXPECT_NEAR(r.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(r.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(r.z, c.expected.z, 1e-6f);
    }
}

TEST(MathUtils, EvaluateUsesXPathArithmetic) {
    struct Case { const char* text; double expected; };
    // XPath spells division "div" and remainder "mod", so the / and % written here have to be
    // translated before the evaluator sees them. The remainder keeps the sign of the dividend: -7
    // = -2 * 3 - 1 gives -1.
    const Case cases[] = {
        {"2+3*4", 14}, {"7/2", 3.5}, {"7%3", 1}, {"-7%3", -1}, {"(1+2)*3", 9},
        {"2--3", 5}, {"10-2-3", 5}, {"floor(7/2)", 3}, {" 1.5 * 2 ", 3},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(MathUtils::Evaluate(c.text), c.expected) << c.text;
    EXPECT_EQ(MathUtils::Evaluate("1/0"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(MathUtils::Evaluate("-1/0"), -std::numeric_limits<double>::infinity());
    // These inputs yield NaN and do not throw, so a caller has to test for it. A bare name such as
    // abc is a valid XPath path; it selects nothing, and an empty node set converts to NaN.
    EXPECT_TRUE(std::isnan(MathUtils::Evaluate("0/0")));
    EXPECT_TRUE(std::isnan(MathUtils::Evaluate("")));
    EXPECT_TRUE(std::isnan(MathUtils::Evaluate("abc")));
}

TEST(MathUtils, EvaluateSyntaxErrorCarriesEvaluatorMessage) {
    // One row each for a missing operand, an open bracket, a doubled operator and a stray closing
    // bracket. The last shows that a valid start, 1, is not enough: the whole text must parse.
    for (const char* bad : {"2+", "(1", "3*/2", "1)"}) {
        try {
            MathUtils::Evaluate(bad);
            ADD_FAILURE() << bad << " evaluated";
        } catch (const pugi::xpath_exception& e) {
            EXPECT_STRNE(e.what(), "") << bad;
            // In pugixml the error pointer is null after a successful parse, so a non-null one
            // proves that the parse result travelled with the exception.
            EXPECT_NE(e.result().error, nullptr) << bad;
        }
    }
}

// At most one full turn is taken off: 90 becomes 90 - 360 = -270, but 400 becomes 40 and stays
// positive. An angle that is already negative is returned unchanged.
TEST(MathUtils, GetNegativeAngle) {
    EXPECT_EQ(MathUtils::GetNegativeAngle(90), -270);
    EXPECT_EQ(MathUtils::GetNegativeAngle(-30), -30);
    EXPECT_EQ(MathUtils::GetNegativeAngle(400), 40);
    EXPECT_EQ(MathUtils::GetNegativeAngle(359), -1);
}

TEST(MathUtils, PolygonSurfaceEitherWinding) {
    const std::vector<glm::vec2> square{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    const std::vector<glm::vec2> reversed(square.rbegin(), square.rend());
    EXPECT_EQ(MathUtils::GetPolygonSurface(square), 4.0f);
    // Reversing the corners flips the sign of a shoelace sum, so the same 4 for both orders shows
    // that the result carries no sign. Fewer corners than a polygon needs, here none, give 0.
    EXPECT_EQ(MathUtils::GetPolygonSurface(reversed), 4.0f);
    EXPECT_EQ(MathUtils::GetPolygonSurface({{0, 0}, {4, 0}, {0, 3}}), 6.0f);
    EXPECT_EQ(MathUtils::GetPolygonSurface({}), 0.0f);
}

// strict is the answer expected from the overload without a hit point, inclusive the answer from
// the one that reports it. at is compared only when inclusive is true.
struct SegmentCase {
    glm::vec2 p0, p1, p2, p3;
    bool strict, inclusive;
    glm::vec2 at;
};

// The overloads differ at the start points. Measured along each segment from 0 to 1, the plain one
// accepts positions above 0 up to and including 1, the other accepts 0 as well. Parallel segments
// never hit, even when they overlap on one line.
TEST(MathUtils, SegmentIntersectionStrictAndInclusive) {
    const SegmentCase cases[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true, true, {1, 1}},
        {{0, 0}, {1, 0}, {1, -1}, {1, 1}, true, true, {1, 0}},   // touch at the end of A
        {{1, 0}, {2, 0}, {1, -1}, {1, 1}, false, true, {1, 0}},  // touch at the start of A
        {{0, 0}, {1, 0}, {1, 0}, {1, 1}, false, true, {1, 0}},   // touch at the start of B
        {{0, 0}, {1, 0}, {1, 1}, {1, 0}, true, true, {1, 0}},    // touch at the end of B
        {{0, 0}, {1, 0}, {0, 1}, {1, 1}, false, false, {}},      // parallel
        {{0, 0}, {2, 0}, {1, 0}, {3, 0}, false, false, {}},      // collinear overlap
        {{0, 0}, {1, 0}, {2, -1}, {2, 1}, false, false, {}},     // beyond the end of A
    };
    for (const SegmentCase& c : cases) {
        EXPECT_EQ(MathUtils::SegmentIntersects(c.p0, c.p1, c.p2, c.p3), c.strict);
        // A marker value that no row expects as a hit, used to show that the output point is left
        // alone when there is no intersection.
        const glm::vec2 untouched(-7, -7);
        glm::vec2 hit = untouched;
        EXPECT_EQ(MathUtils::SegmentIntersects(c.p0, c.p1, c.p2, c.p3, hit), c.inclusive);
        const glm::vec2 expected = c.inclusive ? c.at : untouched;
        EXPECT_EQ(hit.x, expected.x);
        EXPECT_EQ(hit.y, expected.y);
    }
}

TEST(MathUtils, PointInsideCountsCornersTwice) {
    const std::vector<glm::vec2> square{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    struct Case { glm::vec2 p; bool inside; };
    // The border is not treated evenly: a point on the left edge is outside, while points on the
    // right, bottom and top edges are inside.
    for (const Case& c : {Case{{1, 1}, true}, Case{{3, 1}, false}, Case{{-1, 1}, false}, Case{{0, 1}, false},
                          Case{{2, 1}, true}, Case{{1, 0}, true}, Case{{1, 2}, true}})
        EXPECT_EQ(MathUtils::IsPointInside(c.p, square), c.inside) << c.p.x << "," << c.p.y;

    const std::vector<glm::vec2> diamond{{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    // The centre is level with the corners (1, 0) and (-1, 0). Both edges meeting at a corner are
    // counted, so the number of crossings is even and the point reads as outside. At y = 0.5 a
    // single edge is crossed on each side.
    EXPECT_FALSE(MathUtils::IsPointInside({0, 0}, diamond));
    EXPECT_TRUE(MathUtils::IsPointInside({0, 0.5f}, diamond));
    EXPECT_FALSE(MathUtils::IsPointInside({0, 0}, {}));
}

TEST(MathUtils, BalancingRandomFollowsWeights) {
    engine::Random::Seed(1234);
    const std::vector<int> items{10, 20, 30};
    int counts[3] = {0, 0, 0};
    const int draws = 40000;
    for (int i = 0; i < draws; ++i) {
        const int item = MathUtils::BalancingRandom(items, {1, 0, 3});
        // Must be fatal, because the item is turned into an index into counts: 10, 20 and 30 map
        // to 0, 1 and 2, and another value could write outside the array.
        ASSERT_TRUE(item == 10 || item == 20 || item == 30);
        ++counts[item / 10 - 1];
    }
    EXPECT_EQ(counts[1], 0);
    // The weights total 4, so the shares are 1/4, 0 and 3/4. Over 40000 draws the standard
    // deviation of a share is about 0.002, well inside the tolerance of 0.01.
    EXPECT_NEAR(counts[0] / double(draws), 0.25, 0.01);
    EXPECT_NEAR(counts[2] / double(draws), 0.75, 0.01);
}

TEST(MathUtils, BalancingRandomMisuseIsOutOfRange) {
    EXPECT_THROW(MathUtils::BalancingRandom({1, 2}, {0, 0}), std::out_of_range);
    EXPECT_THROW(MathUtils::BalancingRandom({}, {}), std::out_of_range);
    // The first weight is 0, so the pick falls on index 1 whatever is drawn, and the one-item list
    // has nothing there.
    EXPECT_THROW(MathUtils::BalancingRandom({1}, {0, 5}), std::out_of_range);  // fewer items than weights
}

TEST(MathUtils, BalancingRandomAtTheLimitsOfInt) {
    constexpr int kMax = std::numeric_limits<int>::max();
    // Totals past INT_MAX are refused before anything is drawn.
    struct Refused { std::vector<int> weights; };
    // The third row is the smallest total that is refused: 1073741824 twice is 2147483648, one
    // more than INT_MAX.
    for (const Refused& c : {Refused{{kMax, 1}}, Refused{{kMax, kMax}}, Refused{{kMax / 2 + 1, kMax / 2 + 1}}}) {
        engine::Random::Seed(77);
        EXPECT_THROW(MathUtils::BalancingRandom({1, 2}, c.weights), std::invalid_argument);
        const int next = engine::Random::Range(0, 1000);
        // Going back to the same seed gives the first draw of a fresh sequence. It equals next
        // only if the refused call left the generator where it was.
        engine::Random::Seed(77);
        EXPECT_EQ(engine::Random::Range(0, 1000), next) << "a refused pick takes no draw";
    }
    // A total of exactly INT_MAX works.
    engine::Random::Seed(5);
    // The exclusive bound of the draw, total + 1, does not fit in an int here, which makes this
    // the edge case for the range. Item 7 has weight 0, so 8 is the only possible pick.
    for (int i = 0; i < 200; ++i) EXPECT_EQ(MathUtils::BalancingRandom({7, 8}, {0, kMax}), 8);
    // The draw is the one the plain rule takes: [1, total + 1).
    engine::Random::Seed(99);
    const int target = engine::Random::Range(1, 11);
    engine::Random::Seed(99);
    // With ten weights of 1 the running sum reaches the target at index target - 1: a draw of 4
    // picks item 3.
    EXPECT_EQ(MathUtils::BalancingRandom({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), target - 1);
}

TEST(MathUtils, ClampAngle) {
    struct Case { float angle, min, max, expected; };
    // Angles are reduced to half a turn either side of 0 before clamping, and the result is
    // brought back to 0..360. So -20 is held at -10 and returned as 350, and 180 counts as -180,
    // which also ends at the lower limit.
    const Case cases[] = {
        {40, -10, 30, 30}, {-20, -10, 30, 350}, {10, -10, 30, 10}, {180, -10, 30, 350}, {270, 0, 90, 0},
        {45, 0, 90, 45}, {400, 0, 90, 40}, {-370, -10, 30, 350},
    };
    for (const Case& c : cases) {
        const float r = MathUtils::ClampAngle(c.angle, c.min, c.max);
        EXPECT_EQ(r, c.expected) << c.angle << " in " << c.min << ".." << c.max;
        EXPECT_GE(r, 0.0f);
        EXPECT_LE(r, 360.0f);
    }
}

TEST(MathUtils, ParabolaArcsBetweenEnds) {
    struct Case { glm::vec3 start, end; float height, t; glm::vec3 expected; };
    // The height follows the line between the ends plus 4 * height * t * (1 - t). Row two gives
    // 1.5 + 1.5 = 3. At t = 1.5 the line part stays at the end, y = 1, while the arc part is 4 * 2
    // * 1.5 * -0.5 = -6, hence -5.
    const Case cases[] = {
        {{0, 0, 0}, {10, 0, 0}, 2, 0.5f, {5, 2, 0}},
        {{0, 1, 0}, {10, 3, 0}, 2, 0.25f, {2.5f, 3, 0}},
        {{0, 0, 0}, {10, 0, 4}, 2, 0, {0, 0, 0}},
        {{0, 0, 0}, {10, 0, 4}, 2, 1, {10, 0, 4}},
        {{0, 0, 0}, {10, 1, 4}, 2, 1.5f, {10, -5, 4}},  // x and z stay at the end, the arc goes on
        {{0, 0, 0}, {10, 1, 4}, 2, -0.5f, {0, -6, 0}},
    };
    for (const Case& c : cases) {
        const glm::vec3 r = MathUtils::Parabola(c.start, c.end, c.height, c.t);
        EXPECT_FLOAT_EQ(r.x, c.expected.x) << c.t;
        EXPECT_FLOAT_EQ(r.y, c.expected.y) << c.t;
        EXPECT_FLOAT_EQ(r.z, c.expected.z) << c.t;
    }
}

TEST(MathUtils, MakeSmoothCurveCountsAndEnds) {
    const std::vector<glm::vec3> one{{1, 2, 3}};
    const auto repeated = MathUtils::MakeSmoothCurve(one, 3);
    ASSERT_EQ(repeated.size(), 3u);
    for (const glm::vec3& p : repeated) EXPECT_EQ(p, one[0]);

    const std::vector<glm::vec3> three{{0, 0, 0}, {1, 2, 0}, {2, 0, 0}};
    // A smoothness below 1 is raised to 1, so the curve never has fewer points than the input.
    const auto raised = MathUtils::MakeSmoothCurve(three, 0.2f);
    ASSERT_EQ(raised.size(), 3u);
    EXPECT_EQ(raised[0], three[0]);
    EXPECT_EQ(raised[1], glm::vec3(1, 1, 0));  // quadratic Bezier at t = 0.5
    EXPECT_EQ(raised[2], three[2]);

    struct Case { float smoothness; size_t count; };
    // The count is the number of input points times the rounded smoothness, with halves going to
    // the even number: 2.5 becomes 2 and gives 6 points, 3.5 becomes 4 and gives 12.
    for (const Case& c : {Case{2.5f, 6}, Case{3.5f, 12}, Case{2.4f, 6}, Case{2.6f, 9}, Case{1, 3}}) {
        const auto curve = MathUtils::MakeSmoothCurve(three, c.smoothness);
        ASSERT_EQ(curve.size(), c.count) << c.smoothness;
        EXPECT_EQ(curve.front(), three.front());
        EXPECT_EQ(curve.back(), three.back());
    }
    EXPECT_THROW(MathUtils::MakeSmoothCurve({}, 2), std::out_of_range);
}

TEST(MathUtils, MakeSmoothCurveRefusesPointCountsPastInt) {
    const std::vector<glm::vec3> one{{1, 2, 3}};
    const std::vector<glm::vec3> three{{0, 0, 0}, {1, 2, 0}, {2, 0, 0}};
    struct Case { const std::vector<glm::vec3>* points; float smoothness; };
    // The limit applies to the final point count, 3 * 8e8 = 2.4e9 in the last row. The check has
    // to come before any conversion to int, since converting a float that is out of range is
    // undefined behaviour in C++.
    const Case refused[] = {{&one, 3e9f},
                            {&one, 1e38f},
                            {&one, std::numeric_limits<float>::infinity()},
                            {&three, 8e8f}};  // each factor fits, the product does not
    for (const Case& c : refused)
        EXPECT_THROW(MathUtils::MakeSmoothCurve(*c.points, c.smoothness), std::invalid_argument) << c.smoothness;
    // A NaN smoothness is raised to 1 like any value below it.
    EXPECT_EQ(MathUtils::MakeSmoothCurve(three, std::nanf("")).size(), 3u);
}

TEST(MathUtils, SignedVolumeOfTriangleIgnoresY) {
    // The xz triangle (0,0),(2,0),(0,3) has a doubled area of 6; times height 2 over 6 gives 2.
    const glm::vec3 a(0, 5, 0), b(2, -1, 0), c(0, 9, 3);
    // Exchanging two corners reverses the winding and flips the sign. The y values 5, -1 and 9
    // play no part; only the height argument does.
    EXPECT_FLOAT_EQ(MathUtils::SignedVolumeOfTriangle(a, b, c, 2), -2.0f);
    EXPECT_FLOAT_EQ(MathUtils::SignedVolumeOfTriangle(a, c, b, 2), 2.0f);
    EXPECT_EQ(MathUtils::SignedVolumeOfTriangle(a, b, c, 0), 0.0f);
}

TEST(MathUtils, VolumeOfMeshSumsTrianglesAndScales) {
    // A 2 x 3 rectangle in the xz plane as two triangles of the same winding.
    engine::Mesh mesh;
    mesh.positions = {{0, 0, 0}, {2, 7, 0}, {2, -1, 3}, {0, 4, 3}};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    // Each triangle gives doubled area 6 times height 1 over 6 = 1, so 2 in all, times 2^3.
    EXPECT_FLOAT_EQ(MathUtils::VolumeOfMesh(mesh, 1, 1), 2.0f);
    EXPECT_FLOAT_EQ(MathUtils::VolumeOfMesh(mesh, 1, 2), 16.0f);
    // The other winding gives the same positive volume.
    mesh.indices = {0, 2, 1, 0, 3, 2};
    EXPECT_FLOAT_EQ(MathUtils::VolumeOfMesh(mesh, 3, 1), 6.0f);
    // Opposite windings cancel.
    mesh.indices = {0, 1, 2, 0, 3, 2};
    // The sign is dropped from the sum and not from each triangle: +1 and -1 give 0 here, where
    // separate absolute values would give 2.
    EXPECT_FLOAT_EQ(MathUtils::VolumeOfMesh(mesh, 1, 1), 0.0f);
    mesh.indices = {0, 1, 9};
    // Index 9 points past the four positions and is reported as an error instead of being read.
    EXPECT_THROW(MathUtils::VolumeOfMesh(mesh, 1, 1), std::out_of_range);
    EXPECT_EQ(MathUtils::VolumeOfMesh(engine::Mesh{}, 1, 1), 0.0f);
}

}  // namespace

// Mesh normals need a real physics world: the hit record comes from a ray cast.
namespace {

// The quad lies flat and both triangles are wound to face +y; only the normals of vertices 1 and 3
// lean. A result taken from the triangle's plane would point straight up, so the lean proves that
// vertex normals were used.
std::shared_ptr<engine::Mesh> TiltedQuad(bool withNormals) {
    auto m = std::make_shared<engine::Mesh>();
    m->positions = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
    if (withNormals) m->normals = {{0, 1, 0}, {0.6f, 0.8f, 0}, {0, 1, 0}, {-0.6f, 0.8f, 0}};
    m->indices = {0, 2, 1, 0, 3, 2};
    return m;
}

// Each test gets its own scene, so a ray can only meet colliders which that test created.
class MeshNormal : public ::testing::Test {
protected:
    engine::Node& Quad(bool withNormals) {
        engine::Node& n = scene.CreateNode("quad");
        n.SetPosition({2, 1, 3});
        n.SetLocalScale({4, 1, 2});  // scale must play no part in the direction
        n.SetEulerAngles({0, 90, 0});
        n.AddComponent<engine::MeshCollider>().SetSharedMesh(TiltedQuad(withNormals));
        return n;
    }
    // Takes the aim in the quad's own coordinates, moves it to world space with the node's
    // placement and casts straight down from 10 above. The node must therefore already be
    // positioned, scaled and turned.
    engine::RaycastHit HitAbove(engine::Node& n, glm::vec3 local) {
        auto hit = scene.Get<engine::PhysicsWorld>().Raycast(n.TransformPoint(local) + glm::vec3(0, 10, 0), {0, -1, 0});
        // ASSERT_TRUE cannot be used in a function that returns a value, so a miss is recorded
        // here and an empty hit is returned.
        EXPECT_TRUE(hit.has_value());
        return hit.value_or(engine::RaycastHit{});
    }
    engine::Scene scene;
};

TEST_F(MeshNormal, BlendsVertexNormalsAndTurnsThemIntoWorldSpace) {
    engine::Node& n = Quad(true);
    // Triangle 0 (vertices 0, 2, 1) at weights (0.25, 0.25, 0.5): 0.5 (0, 1, 0) + 0.5 (0.6, 0.8, 0).
    const engine::RaycastHit hit = HitAbove(n, {0.75f, 0, 0.25f});
    // The weights worked out above hold only for triangle 0, so the test stops if the ray met the
    // other one.
    ASSERT_EQ(hit.triangleIndex, 0);
    // The blend of two unit normals is shorter than 1, here about 0.95, so it has to be normalised
    // again before comparing.
    const glm::vec3 local = glm::normalize(glm::vec3(0.3f, 0.9f, 0.0f));
    const glm::vec3 world = MathUtils::GetMeshColliderNormal(hit);
    EXPECT_NEAR(glm::length(world), 1.0f, 1e-5f);
    // Turned 90 degrees about y: the tilt toward local +x now leans along world -z.
    EXPECT_NEAR(world.x, 0.0f, 1e-3f);
    EXPECT_NEAR(world.y, local.y, 1e-3f);
    EXPECT_NEAR(world.z, -local.x, 1e-3f);
}

// Each kind of misuse has its own error: a hit without a collider, a collider that is not a mesh,
// and a mesh without normals.
TEST_F(MeshNormal, MisuseFailsByKind) {
    engine::RaycastHit none;
    EXPECT_THROW(MathUtils::GetMeshColliderNormal(none), NullReferenceError);

    engine::Node& box = scene.CreateNode("box");
    // Kept far from the origin so that the ray at x = 20 meets the box and nothing else.
    box.SetPosition({20, 0, 0});
    box.AddComponent<engine::BoxCollider>();
    auto boxHit = scene.Get<engine::PhysicsWorld>().Raycast({20, 10, 0}, {0, -1, 0});
    ASSERT_TRUE(boxHit);
    EXPECT_THROW(MathUtils::GetMeshColliderNormal(*boxHit), std::bad_cast);

    engine::Node& bare = Quad(false);
    const engine::RaycastHit bareHit = HitAbove(bare, {0.25f, 0, 0.75f});
    EXPECT_THROW(MathUtils::GetMeshColliderNormal(bareHit), std::out_of_range);
}

}  // namespace
