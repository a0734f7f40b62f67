// Float32 geometry helpers and the XPath-backed expression evaluator.
// Arithmetic is written out term by term so the compiler keeps the documented rounding order;
// nothing here may switch to double or fused operations.
#include "utils/MathUtils.h"

#include <cmath>
#include <cstdint>
#include <limits>
// GCC 12 with sanitizers reports uninitialised std::function members inside <regex>'s own
// automaton (a known false positive); the rest of the file keeps the warning.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <stdexcept>
#include <typeinfo>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <pugixml.hpp>

#include "engine/Mesh.h"
#include "engine/Node.h"
#include "engine/Physics.h"
#include "engine/Random.h"
#include "utils/Errors.h"

// Offers stateless helpers for angles, planar shapes, curves and meshes, along with a weighted
// draw and an arithmetic evaluator. Angles are in degrees; the two direction conversions count
// counter-clockwise from (0, 1), so that they undo each other up to full turns and rounding.
// Several methods rely on how NaN compares to reject degenerate input, so the form of a comparison
// matters. Epsilon is the smallest positive float, which makes a test against it mean "greater
// than zero".
const float MathUtils::Epsilon = std::numeric_limits<float>::denorm_min();

namespace {
constexpr float kRadToDeg = 57.29578f;
constexpr float kDegToRad = 0.017453292f;
}  // namespace

glm::vec2 MathUtils::FloatToVector2(float angle) {
    // Turning up about the Z axis gives (0, 1) for 0 degrees and (-1, 0) for 90.
    const glm::quat turn = glm::angleAxis(angle * kDegToRad, glm::vec3(0.0f, 0.0f, 1.0f));
    const glm::vec3 up = glm::normalize(turn * glm::vec3(0.0f, 1.0f, 0.0f));
    return {up.x, up.y};
}

float MathUtils::Vector2ToAngle(glm::vec2 v) { return Vector2ToAngle(v.x, v.y); }

float MathUtils::Vector2ToAngle(float x, float y) {
    const float degrees = std::atan2(y, x) * kRadToDeg;
    // atan2 measures from the X axis, hence the 90. Adding 360 keeps the value positive for fmod,
    // which would otherwise return a negative angle: (1, 0) gives 0 - 90 + 360 = 270.
    const float shifted = (degrees - 90.0f) + 360.0f;
    return std::fmod(shifted, 360.0f);
}

glm::vec3 MathUtils::TurnVector3(glm::vec3 direction, glm::vec3 angles) {
    const float a = angles.x * kDegToRad;
    const float b = angles.y * kDegToRad;
    const float g = angles.z * kDegToRad;
    glm::vec3 v = direction;
    // Rotates about Z, then X, then Y, with each step working on the previous result. Rotations do
    // not commute, so reordering these lines changes the outcome.
    v = {v.x * std::cos(g) - v.y * std::sin(g), v.y * std::cos(g) + v.x * std::sin(g), v.z};
    v = {v.x, v.y * std::cos(a) - v.z * std::sin(a), v.z * std::cos(a) + v.y * std::sin(a)};
    v = {v.z * std::sin(b) + v.x * std::cos(b), v.y, v.z * std::cos(b) - v.x * std::sin(b)};
    return v;
}

double MathUtils::Evaluate(const std::string& expression) {
    // Spacing the operators keeps "-" from being read as part of an XPath name (a-b is one name).
    static const std::regex operators("([\\+\\-\\*])");
    std::string text = std::regex_replace(expression, operators, " $1 ");
    std::string rewritten;
    rewritten.reserve(text.size() + 16);
    // XPath reads "/" as a path step and has no "%" operator, so both become words: "7/2-1" ends
    // up as "7 div 2 - 1" and evaluates to 2.5.
    for (char c : text) {
        if (c == '/')
            rewritten += " div ";
        else if (c == '%')
            rewritten += " mod ";
        else
            rewritten += c;
    }
    rewritten = "number(" + rewritten + ")";

    // The query needs a node to run against. A bare word parses as an element name, and against
    // this document it yields NaN instead of an error.
    pugi::xml_document document;
    document.load_string("<r/>");
    const pugi::xpath_query query(rewritten.c_str());  // throws pugi::xpath_exception on bad syntax
    return query.evaluate_number(pugi::xpath_node(document));
}

float MathUtils::GetNegativeAngle(float angle) {
    if (angle < 0.0f) return angle;
    // fmod keeps the sign of its first operand, so 90 becomes -270, the same direction written as
    // a negative angle.
    return std::fmod(angle - 360.0f, 360.0f);
}

float MathUtils::GetPolygonSurface(const std::vector<glm::vec2>& _Path) {
    const size_t n = _Path.size();
    float sum = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        const glm::vec2 a = _Path[i];
        // The modulo joins the last point back to the first, so callers need not repeat it.
        const glm::vec2 b = _Path[(i + 1) % n];
        sum += a.x * b.y - b.x * a.y;
    }
    // The sum is negative for clockwise paths, so the sign is dropped. A unit square sums to 2 and
    // gives 1.
    return std::fabs(sum * 0.5f);
}

bool MathUtils::SegmentIntersects(glm::vec2 _P0, glm::vec2 _P1, glm::vec2 _P2, glm::vec2 _P3) {
    const glm::vec2 d1 = _P1 - _P0;
    const glm::vec2 d2 = _P3 - _P2;
    const glm::vec2 w = _P0 - _P2;
    const float den = d1.x * d2.y - d1.y * d2.x;
    // 1 - Epsilon rounds to exactly 1 in float32, so an end point touch counts.
    const float upper = 1.0f - Epsilon;
    const float u = (d1.x * w.y - d1.y * w.x) / den;
    // Parallel segments make den zero, so u is infinite or NaN and is refused here. A u of exactly
    // 0 is refused too, so touching the start of the second segment does not count.
    if (u < Epsilon || u > upper || std::isnan(u)) return false;
    const float t = (w.y * d2.x - w.x * d2.y) / den;
    return Epsilon <= t && t <= upper;
}

bool MathUtils::SegmentIntersects(glm::vec2 _P0, glm::vec2 _P1, glm::vec2 _P2, glm::vec2 _P3,
                                  glm::vec2& _Intersection) {
    const glm::vec2 d1 = _P1 - _P0;
    const glm::vec2 d2 = _P3 - _P2;
    const glm::vec2 w = _P0 - _P2;
    const float den = d1.x * d2.y - d1.y * d2.x;
    const float t = (w.y * d2.x - w.x * d2.y) / den;
    // Unlike the overload without an output, this one accepts both ends of the range, so a touch
    // at a start point counts. _Intersection is written only when the result is true.
    if (t > 1.0f || t < 0.0f || std::isnan(t)) return false;
    const float u = (d1.x * w.y - d1.y * w.x) / den;
    if (u < 0.0f || u > 1.0f || std::isnan(u)) return false;
    _Intersection = {_P0.x + d1.x * t, _P0.y + d1.y * t};
    return true;
}

bool MathUtils::IsPointInside(glm::vec2 aLocalPoint, const std::vector<glm::vec2>& list) {
    const glm::vec2 p = aLocalPoint;
    const size_t n = list.size();
    bool inside = false;
    if (n == 0) return inside;
    // Starting j at the last point makes the first pass test the closing edge.
    size_t j = n - 1;
    for (size_t i = 0; i < n; ++i) {
        const glm::vec2 ci = list[i];
        const glm::vec2 cj = list[j];
        // Picks the edges whose height range contains the point, then flips inside for those
        // crossing at or to the right of it. For (1, 1) in a square from 0 to 2, only the edge at
        // x = 2 flips it, so the point is inside.
        if ((ci.y <= p.y && cj.y >= p.y) || (cj.y <= p.y && ci.y >= p.y)) {
            const float xc = (cj.x - ci.x) * (p.y - ci.y) / (cj.y - ci.y) + ci.x;
            if (xc >= p.x) inside = !inside;  // NaN from a flat edge compares false
        }
        j = i;
    }
    return inside;
}

int MathUtils::BalancingRandom(const std::vector<int>& items, const std::vector<int>& ponderations) {
    // Summed wide: weights whose total passes INT_MAX would overflow an int, and the draw's
    // upper bound total + 1 would overflow at INT_MAX itself.
    int64_t total = 0;
    for (int weight : ponderations) total += weight;
    if (total > std::numeric_limits<int>::max())
        throw std::invalid_argument("BalancingRandom: the weights total " + std::to_string(total) +
                                    ", more than the largest total " +
                                    std::to_string(std::numeric_limits<int>::max()));
    // The draw over [1, total + 1) taken as 1 + a draw over [0, total): the same value and the
    // same use of the generator, without forming total + 1.
    const int target = total >= 1 ? 1 + engine::Random::Range(0, static_cast<int>(total)) : 1;
    int64_t sum = 0;
    for (size_t k = 0; k < ponderations.size(); ++k) {
        sum += ponderations[k];
        // The first running sum to reach the target wins: weights 1 and 3 give item 0 for target 1
        // and item 1 for targets 2 to 4. The target is at least 1, so a leading weight of zero is
        // passed over. at() throws if items is shorter than the weights.
        if (sum >= target) return items.at(k);
    }
    // Reached when the weights are empty or all zero; no random number has been drawn in that
    // case.
    throw std::out_of_range("BalancingRandom: the weights total " + std::to_string(total) +
                            ", no item can be reached");
}

glm::vec3 MathUtils::GetMeshColliderNormal(const engine::RaycastHit& hit) {
    if (!hit.collider) throw NullReferenceError("GetMeshColliderNormal: the hit has no collider");
    const auto* meshCollider = dynamic_cast<const engine::MeshCollider*>(hit.collider);
    if (!meshCollider) throw std::bad_cast();
    const std::shared_ptr<const engine::Mesh>& mesh = meshCollider->SharedMesh();
    if (!mesh) throw NullReferenceError("GetMeshColliderNormal: the mesh collider has no mesh");
    if (hit.triangleIndex < 0) throw std::out_of_range("GetMeshColliderNormal: the hit names no triangle");
    // A triangle owns three consecutive indices: triangle 4 uses 12, 13 and 14. The at() calls
    // below throw if the mesh data is too short.
    const size_t first = static_cast<size_t>(hit.triangleIndex) * 3;
    const glm::vec3 n0 = mesh->normals.at(mesh->indices.at(first));
    const glm::vec3 n1 = mesh->normals.at(mesh->indices.at(first + 1));
    const glm::vec3 n2 = mesh->normals.at(mesh->indices.at(first + 2));
    const glm::vec3 b = hit.barycentricCoordinate;
    glm::vec3 n = n0 * b.x;
    n = n + n1 * b.y;
    n = n + n2 * b.z;
    // A weighted blend of unit normals is usually shorter than one, so it is normalised before the
    // node transforms it.
    return hit.collider->GetNode().TransformDirection(glm::normalize(n));
}

namespace {
float Wrap360(float v) {
    // floor rounds towards minus infinity, so negative angles wrap upwards: -30 becomes 330. The
    // clamp on the next line absorbs rounding at the ends.
    const float wrapped = v - std::floor(v / 360.0f) * 360.0f;
    return std::fmin(std::fmax(wrapped, 0.0f), 360.0f);
}
float Fold180(float v) { return v > 180.0f ? v - 180.0f : v; }
}  // namespace

float MathUtils::ClampAngle(float angle, float min, float max) {
    float a = Wrap360(angle);
    const float lo = Wrap360(min);
    // If both angles lie in the same half turn, the larger is ahead; if they lie in different
    // halves, the folded values are compared the other way round. With limits -30 and 30, 350 is
    // kept since 170 > 150, while 300 folds to 120 and is raised to 330.
    bool keep = ((a > 180.0f) != (lo > 180.0f)) ? Fold180(a) < Fold180(lo) : Fold180(a) > Fold180(lo);
    if (!keep) a = lo;
    const float hi = Wrap360(max);
    // Tests a after the lower limit has been applied: with an upper limit of 30, an angle of 90
    // gives 30.
    keep = ((hi > 180.0f) != (a > 180.0f)) ? Fold180(a) > Fold180(hi) : Fold180(a) < Fold180(hi);
    return keep ? a : hi;
}

glm::vec3 MathUtils::Parabola(glm::vec3 start, glm::vec3 end, float height, float t) {
    const float c = std::fmin(std::fmax(t, 0.0f), 1.0f);
    // Equals 4 * height * t * (1 - t): zero at both ends and height at t = 0.5. It uses the raw t,
    // while the straight line below uses the clamped c.
    const float arc = (height * -4.0f) * t * t + (height * 4.0f) * t;
    return {start.x + (end.x - start.x) * c, arc + (start.y + (end.y - start.y) * c),
            start.z + (end.z - start.z) * c};
}

std::vector<glm::vec3> MathUtils::MakeSmoothCurve(const std::vector<glm::vec3>& arrayToCurve, float smoothness) {
    const float s = std::fmax(smoothness, 1.0f);  // fmax also turns a NaN smoothness into 1
    if (arrayToCurve.empty()) throw std::out_of_range("MakeSmoothCurve: no control points");
    // The point count is formed in double: a huge smoothness (or an infinite one) must be refused
    // before it is converted to int, where it would be out of range.
    const double wanted = static_cast<double>(arrayToCurve.size()) * std::nearbyint(static_cast<double>(s));
    // The negated comparison also refuses NaN, which a plain "greater than" test would let
    // through.
    if (!(wanted <= static_cast<double>(std::numeric_limits<int>::max())))
        throw std::invalid_argument("MakeSmoothCurve: smoothness " + std::to_string(smoothness) + " with " +
                                    std::to_string(arrayToCurve.size()) + " control points asks for " +
                                    std::to_string(wanted) + " points, more than " +
                                    std::to_string(std::numeric_limits<int>::max()));
    const int controls = static_cast<int>(arrayToCurve.size());
    const int count = static_cast<int>(wanted);  // halves went to the even neighbour

    std::vector<glm::vec3> result;
    result.reserve(static_cast<size_t>(count));
    std::vector<glm::vec3> q(arrayToCurve.size());
    for (int i = 0; i < count; ++i) {
        // A single point would divide zero by zero, so it takes t = 0, the first control point.
        float t = count == 1 ? 0.0f : static_cast<float>(i) / static_cast<float>(count - 1);
        t = std::fmin(std::fmax(t, 0.0f), 1.0f);
        // The blending below overwrites q, so it must start from the control points again for the
        // next t.
        q = arrayToCurve;
        // De Casteljau's scheme: a pass blends neighbours and leaves one point fewer, until q[0]
        // lies on the Bezier curve. Working in place is fine because q[k + 1] is read before it is
        // overwritten.
        for (int j = controls - 1; j >= 1; --j)
            for (int k = 0; k < j; ++k) q[k] = (1.0f - t) * q[k] + t * q[k + 1];
        result.push_back(q[0]);
    }
    return result;
}

float MathUtils::SignedVolumeOfTriangle(glm::vec3 p1, glm::vec3 p2, glm::vec3 p3, float height) {
    const float h = height;
    // One sixth of the triple product of the corners, with height standing in for their y values,
    // which are never read. The sign follows the winding order.
    float sum = p2.x * h * p1.z;
    sum = sum - p3.x * h * p1.z;
    sum = sum + p3.x * h * p2.z;
    sum = sum - p1.x * h * p2.z;
    sum = sum - p2.x * h * p3.z;
    sum = sum + p1.x * h * p3.z;
    return sum * 0.16666667f;
}

float MathUtils::VolumeOfMesh(const engine::Mesh& mesh, float height, float multitplier) {
    float sum = 0.0f;
    const std::vector<uint32_t>& indices = mesh.indices;
    // Writing i + 2 on the left skips an incomplete last triple and avoids subtracting from an
    // unsigned size, which would wrap on an empty mesh.
    for (size_t i = 0; i + 2 < indices.size(); i += 3)
        sum += SignedVolumeOfTriangle(mesh.positions.at(indices[i]), mesh.positions.at(indices[i + 1]),
                                      mesh.positions.at(indices[i + 2]), height);
    // The signed parts are added before the sign is dropped, so opposite windings can cancel.
    // Volume grows with the cube of a length scale, so a factor of 2 multiplies it by 8.
    return std::fabs(sum) * multitplier * multitplier * multitplier;
}
