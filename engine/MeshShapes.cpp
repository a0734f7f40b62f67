// Generated shapes. Every generator emits per-vertex normals; one pass then orders each triangle
// to agree with them, so no generator has to get its winding right by hand.
#include "engine/MeshShapes.h"

#include <cmath>
#include <map>
#include <utility>

namespace engine {
namespace {
constexpr float kPi = 3.14159265358979f;

// Gathers one shape's vertices and triangles. The generators add faces in whichever order suits
// them, then call Finish once, which settles the winding and gives the mesh away.
struct Builder {
    Mesh mesh;
    // Returns the new vertex's index, for use in Triangle. Equal positions are not merged: a
    // corner where flat faces meet needs one vertex for each normal.
    uint32_t Vertex(const glm::vec3& p, const glm::vec3& n) {
        mesh.positions.push_back(p);
        mesh.normals.push_back(n);
        return static_cast<uint32_t>(mesh.positions.size() - 1);
    }
    void Triangle(uint32_t a, uint32_t b, uint32_t c) {
        mesh.indices.push_back(a);
        mesh.indices.push_back(b);
        mesh.indices.push_back(c);
    }
    // Corners go round the edge, not across it, since the face is split along the diagonal from a
    // to c.
    void QuadFace(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        Triangle(a, b, c);
        Triangle(a, c, d);
    }
    // A flat face of four corners sharing one normal.
    void FlatQuad(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec3& d) {
        // Taken from the first three corners, so the fourth must lie in their plane, and those
        // three must not be in one line, or there is no direction to normalise.
        const glm::vec3 n = glm::normalize(glm::cross(b - a, c - a));
        // The four Vertex calls may run in any order, so the order of vertices within a face is
        // not fixed; each index still names its own corner.
        QuadFace(Vertex(a, n), Vertex(b, n), Vertex(c, n), Vertex(d, n));
    }
    void FlatTriangle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
        const glm::vec3 n = glm::normalize(glm::cross(b - a, c - a));
        Triangle(Vertex(a, n), Vertex(b, n), Vertex(c, n));
    }
    // A flat face whose outward side is known: the normal is flipped to face it.
    void FlatQuadOut(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec3& d,
                     const glm::vec3& out) {
        // Only the sign counts, so `out` need not be unit length. Walking the corners the other
        // way round from a negates the cross product, and FlatQuad then derives the outward normal
        // from the new order.
        if (glm::dot(glm::cross(b - a, c - a), out) < 0.0f)
            FlatQuad(a, d, c, b);
        else
            FlatQuad(a, b, c, d);
    }
    void FlatTriangleOut(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec3& out) {
        if (glm::dot(glm::cross(b - a, c - a), out) < 0.0f)
            FlatTriangle(a, c, b);
        else
            FlatTriangle(a, b, c);
    }
    // Compares each triangle's geometric normal with the sum of its corners' normals and swaps two
    // corners when they disagree. The mesh is moved out, so the builder is not to be used
    // afterwards.
    Mesh Finish() {
        auto& idx = mesh.indices;
        // Written as t + 2 < size because size - 2 would wrap round for an empty list.
        for (size_t t = 0; t + 2 < idx.size(); t += 3) {
            const glm::vec3& a = mesh.positions[idx[t]];
            const glm::vec3& b = mesh.positions[idx[t + 1]];
            const glm::vec3& c = mesh.positions[idx[t + 2]];
            const glm::vec3 n = mesh.normals[idx[t]] + mesh.normals[idx[t + 1]] + mesh.normals[idx[t + 2]];
            if (glm::dot(glm::cross(b - a, c - a), n) < 0.0f) std::swap(idx[t + 1], idx[t + 2]);
        }
        return std::move(mesh);
    }
};
}  // namespace

void MeshShapes::Bounds(const Mesh& mesh, glm::vec3& min, glm::vec3& max) {
    if (mesh.positions.empty()) {
        min = max = glm::vec3(0.0f);
        return;
    }
    // Starts from a real vertex, not from zero, which would stretch the box to the origin for a
    // mesh that lies away from it.
    min = max = mesh.positions[0];
    for (const glm::vec3& p : mesh.positions) {
        min = glm::min(min, p);
        max = glm::max(max, p);
    }
}

// Rows of vertices run from the +y pole (theta 0) to the -y pole (theta pi). Each row repeats its
// first point at the end to close the seam, so the defaults give 9 rows of 13, 117 vertices.
Mesh MeshShapes::Sphere(float radius, int segments, int rings) {
    segments = segments < 3 ? 3 : segments;
    rings = rings < 2 ? 2 : rings;
    Builder b;
    for (int i = 0; i <= rings; ++i) {
        const float theta = kPi * static_cast<float>(i) / static_cast<float>(rings);
        for (int j = 0; j <= segments; ++j) {
            const float phi = 2.0f * kPi * static_cast<float>(j) / static_cast<float>(segments);
            const glm::vec3 n(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
            b.Vertex(n * radius, n);
        }
    }
    const uint32_t row = static_cast<uint32_t>(segments + 1);
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            // a is in row i and c straight below it in the next: with 12 segments, i = 1 and j = 2
            // give a = 15 and c = 28.
            const uint32_t a = static_cast<uint32_t>(i) * row + static_cast<uint32_t>(j);
            const uint32_t c = a + row;
            // In the first band a and a + 1 both lie on the pole, and in the last c and c + 1 do,
            // so that half of the cell would have no area and is left out. The defaults give 168
            // triangles.
            if (i != 0) b.Triangle(a, a + 1, c + 1);
            if (i != rings - 1) b.Triangle(a, c + 1, c);
        }
    return b.Finish();
}

Mesh MeshShapes::Box(const glm::vec3& size) {
    Builder b;
    const glm::vec3 h = size * 0.5f;
    // Six faces with four vertices of their own, 24 in all, so that each edge stays sharp.
    for (int axis = 0; axis < 3; ++axis)
        for (float s : {-1.0f, 1.0f}) {
            glm::vec3 out(0.0f);
            out[axis] = s;
            // The other two axes in cyclic order, so the corners below wind towards +axis; for s =
            // -1 FlatQuadOut reverses them.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            glm::vec3 c[4];
            const float us[4] = {-1, 1, 1, -1}, vs[4] = {-1, -1, 1, 1};
            for (int k = 0; k < 4; ++k) {
                c[k][axis] = s * h[axis];
                c[k][u] = us[k] * h[u];
                c[k][v] = vs[k] * h[v];
            }
            b.FlatQuadOut(c[0], c[1], c[2], c[3], out);
        }
    return b.Finish();
}

// The wall and the caps share no vertices, because their normals differ at the rim: radial on the
// wall, along y on the caps.
Mesh MeshShapes::Cylinder(float radius, float height, int segments) {
    segments = segments < 3 ? 3 : segments;
    Builder b;
    const float hy = height * 0.5f;
    std::vector<uint32_t> bottom, top;
    for (int j = 0; j <= segments; ++j) {
        const float phi = 2.0f * kPi * static_cast<float>(j) / static_cast<float>(segments);
        const glm::vec3 n(std::cos(phi), 0.0f, std::sin(phi));
        bottom.push_back(b.Vertex(n * radius + glm::vec3(0, -hy, 0), n));
        top.push_back(b.Vertex(n * radius + glm::vec3(0, hy, 0), n));
    }
    for (int j = 0; j < segments; ++j) b.QuadFace(bottom[j], bottom[j + 1], top[j + 1], top[j]);
    for (float s : {-1.0f, 1.0f}) {
        const glm::vec3 n(0, s, 0);
        const uint32_t centre = b.Vertex(glm::vec3(0, s * hy, 0), n);
        std::vector<uint32_t> rim;
        for (int j = 0; j <= segments; ++j) {
            const float phi = 2.0f * kPi * static_cast<float>(j) / static_cast<float>(segments);
            rim.push_back(b.Vertex(glm::vec3(std::cos(phi) * radius, s * hy, std::sin(phi) * radius), n));
        }
        // Both fans are wound alike, which suits the bottom cap; Finish turns the top one over.
        for (int j = 0; j < segments; ++j) b.Triangle(centre, rim[j], rim[j + 1]);
    }
    return b.Finish();
}

Mesh MeshShapes::Ramp(float width, float height, float length) {
    Builder b;
    const float x = width * 0.5f, z = length * 0.5f;
    const glm::vec3 bl(-x, 0, -z), br(x, 0, -z), fl(-x, 0, z), fr(x, 0, z), tl(-x, height, z), tr(x, height, z);
    b.FlatQuadOut(bl, br, fr, fl, {0, -1, 0});                              // underside
    // The slope rises along (0, height, length), and (0, length, -height) is perpendicular to it,
    // pointing up and back towards the low edge.
    b.FlatQuadOut(bl, br, tr, tl, glm::vec3(0, length, -height));           // slope
    b.FlatQuadOut(fl, fr, tr, tl, {0, 0, 1});                               // back wall
    b.FlatTriangleOut(bl, fl, tl, {-1, 0, 0});
    b.FlatTriangleOut(br, fr, tr, {1, 0, 0});
    return b.Finish();
}

Mesh MeshShapes::Ring(float outerRadius, float innerRadius, float height, int segments) {
    segments = segments < 3 ? 3 : segments;
    Builder b;
    const float hy = height * 0.5f;
    // Point j = segments comes round to the angle of j = 0, so the last segment closes the ring
    // without wrapping an index.
    auto at = [&](int j, float r, float y) {
        const float phi = 2.0f * kPi * static_cast<float>(j) / static_cast<float>(segments);
        return glm::vec3(std::cos(phi) * r, y, std::sin(phi) * r);
    };
    // Each segment makes its own 16 vertices: two flat faces and two walls of four. The default 24
    // segments give 384 vertices and 192 triangles.
    for (int j = 0; j < segments; ++j) {
        for (float s : {-1.0f, 1.0f}) {
            const glm::vec3 n(0, s, 0);
            const uint32_t a = b.Vertex(at(j, innerRadius, s * hy), n), c = b.Vertex(at(j, outerRadius, s * hy), n);
            const uint32_t d = b.Vertex(at(j + 1, outerRadius, s * hy), n), e = b.Vertex(at(j + 1, innerRadius, s * hy), n);
            b.QuadFace(a, c, d, e);
        }
        for (float side : {1.0f, -1.0f}) {
            const float r = side > 0 ? outerRadius : innerRadius;
            const glm::vec3 p0 = at(j, r, -hy), p1 = at(j + 1, r, -hy), p2 = at(j + 1, r, hy), p3 = at(j, r, hy);
            // Radial normals at each end, equal to the neighbouring segment's, make the walls
            // shade as round; side turns the inner wall's towards the axis. Both radii must be
            // above zero, as a point on the axis has no radial direction.
            const glm::vec3 n0 = glm::normalize(glm::vec3(p0.x, 0, p0.z)) * side;
            const glm::vec3 n1 = glm::normalize(glm::vec3(p1.x, 0, p1.z)) * side;
            b.QuadFace(b.Vertex(p0, n0), b.Vertex(p1, n1), b.Vertex(p2, n1), b.Vertex(p3, n0));
        }
    }
    return b.Finish();
}

Mesh MeshShapes::Quad(float size) {
    Builder b;
    const float h = size * 0.5f;
    const glm::vec3 n(0, 0, -1);
    // These corners wind towards +z, against the normal, so Finish swaps both triangles to face
    // -z.
    b.QuadFace(b.Vertex({-h, -h, 0}, n), b.Vertex({h, -h, 0}, n), b.Vertex({h, h, 0}, n), b.Vertex({-h, h, 0}, n));
    return b.Finish();
}

Mesh MeshShapes::Chevron(float width, float length, float thickness) {
    Builder b;
    const float w = width * 0.5f, l = length * 0.5f;
    // Beyond the full length, tipIn would fall behind the back corners. With the defaults l is
    // 0.25 and t 0.2, which puts tipIn at z = 0.05 and the arms' front corners at z = -0.05.
    const float t = std::min(thickness, length);
    const glm::vec3 up(0.0f, 1.0f, 0.0f);
    // Two arms from the back corners to the tip, each a flat quad on y = 0.
    const glm::vec3 backL(-w, 0, -l), backLIn(-w, 0, -l + t), tip(0, 0, l), tipIn(0, 0, l - t);
    const glm::vec3 backR(w, 0, -l), backRIn(w, 0, -l + t);
    // Each arm is a parallelogram whose two ends run along z. Only the upward side is made.
    b.FlatQuadOut(backL, tipIn, tip, backLIn, up);
    b.FlatQuadOut(tipIn, backR, backRIn, tip, up);
    return b.Finish();
}

std::shared_ptr<const Mesh> MeshShapes::Builtin(const std::string& name) {
    // Every shape is built, with its default arguments, on the first call; later calls hand out
    // the same meshes.
    static std::map<std::string, std::shared_ptr<const Mesh>> table = [] {
        std::map<std::string, std::shared_ptr<const Mesh>> t;
        t["sphere"] = std::make_shared<const Mesh>(Sphere());
        t["box"] = std::make_shared<const Mesh>(Box());
        t["cylinder"] = std::make_shared<const Mesh>(Cylinder());
        t["ramp"] = std::make_shared<const Mesh>(Ramp());
        t["ring"] = std::make_shared<const Mesh>(Ring());
        t["quad"] = std::make_shared<const Mesh>(Quad());
        t["chevron"] = std::make_shared<const Mesh>(Chevron());
        return t;
    }();
    // find, not operator[], which would add a null entry for each unknown name.
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

}  // namespace engine
