// Stateless geometry and numeric helpers: plane angles, vector turning, an arithmetic evaluator,
// polygons and segments, weighted picks, arcs and curves, mesh volume.
// Everything is single precision, rounded in the order written (Evaluate works in double).
// No state and no engine objects beyond the shared random generator.
#pragma once
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <string>
#include <vector>

namespace engine {
struct Mesh;
struct RaycastHit;
}

class MathUtils {
public:
    // The smallest positive float the processor represents (subnormals are not flushed here).
    static const float Epsilon;

    // Unit direction for a plane angle in degrees: 0 is +y, positive angles turn toward -x.
    static glm::vec2 FloatToVector2(float angle);
    // Inverse of FloatToVector2, in [0, 360); the zero vector gives 270.
    static float Vector2ToAngle(glm::vec2 v);
    static float Vector2ToAngle(float x, float y);
    // Turns about z, then x, then y by the angles' components in degrees.
    static glm::vec3 TurnVector3(glm::vec3 direction, glm::vec3 angles);

    // Arithmetic with + - * / % and parentheses, evaluated as an XPath 1.0 number.
    // A malformed text throws pugi::xpath_exception with the evaluator's own message.
    static double Evaluate(const std::string& expression);

    static float GetNegativeAngle(float angle);
    // Shoelace area, either winding; 0 for an empty path.
    static float GetPolygonSurface(const std::vector<glm::vec2>& _Path);

    // Strict form: a touch at the start of either segment does not count, one at the end does.
    static bool SegmentIntersects(glm::vec2 _P0, glm::vec2 _P1, glm::vec2 _P2, glm::vec2 _P3);
    // Inclusive form: every end counts; _Intersection is written only when true is returned.
    static bool SegmentIntersects(glm::vec2 _P0, glm::vec2 _P1, glm::vec2 _P2, glm::vec2 _P3,
                                  glm::vec2& _Intersection);
    // Even-odd crossing count along +x; a corner at the point's height counts for both its edges.
    static bool IsPointInside(glm::vec2 aLocalPoint, const std::vector<glm::vec2>& list);

    // One draw; each item comes back with probability weight / total. Weights totalling 0, or
    // fewer items than weights, throw std::out_of_range; weights totalling more than INT_MAX
    // throw std::invalid_argument.
    static int BalancingRandom(const std::vector<int>& items, const std::vector<int>& ponderations);

    // The mesh's vertex normals blended at the hit point, in world space (rotation only).
    // No collider: NullReferenceError; not a mesh collider: std::bad_cast; a mesh without
    // normals or a bad triangle index: std::out_of_range.
    static glm::vec3 GetMeshColliderNormal(const engine::RaycastHit& hit);

    // Result in [0, 360]; a lower bound of -10 comes back as 350.
    static float ClampAngle(float angle, float min, float max);
    // x and z follow t limited to [0, 1]; the arc's height follows the unlimited t.
    static glm::vec3 Parabola(glm::vec3 start, glm::vec3 end, float height, float t);
    // Samples the control points as one Bezier curve; an empty list throws std::out_of_range, a
    // smoothness asking for more than INT_MAX points std::invalid_argument.
    static std::vector<glm::vec3> MakeSmoothCurve(const std::vector<glm::vec3>& arrayToCurve, float smoothness);

    // y coordinates play no part; height stands in for them.
    static float SignedVolumeOfTriangle(glm::vec3 p1, glm::vec3 p2, glm::vec3 p3, float height);
    // Sum of the triangles' signed volumes, made positive and scaled by the cube of multitplier.
    // An index past the vertex list throws std::out_of_range.
    static float VolumeOfMesh(const engine::Mesh& mesh, float height, float multitplier);
};
