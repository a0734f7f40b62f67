// The generated shapes the game draws and collides with: sphere, box, cylinder, ramp, ring (a
// flat annulus with a hole in the middle), quad, chevron (an arrow head painted on ramps).
// Plain Mesh data; no GPU or physics types.
#pragma once
#include <memory>
#include <string>

#include "engine/Mesh.h"

namespace engine {

// Triangles list their corners so that (b - a) x (c - a) points out of the surface.
class MeshShapes {
public:
    // Centred on the origin unless said otherwise.
    static Mesh Sphere(float radius = 0.5f, int segments = 12, int rings = 8);
    static Mesh Box(const glm::vec3& size = glm::vec3(1.0f));
    // Axis along y.
    static Mesh Cylinder(float radius = 0.5f, float height = 1.0f, int segments = 16);
    // A wedge rising along +z from height 0 at z = -length/2 to `height` at z = +length/2, on y = 0.
    static Mesh Ramp(float width = 1.0f, float height = 1.0f, float length = 1.0f);
    // A flat annulus of thickness `height` around the y axis, open in the middle.
    static Mesh Ring(float outerRadius = 0.5f, float innerRadius = 0.3f, float height = 0.1f, int segments = 24);
    // A flat arrow head on y = 0 facing up and pointing along +z: two arms of `thickness` (along
    // z) from the back corners (x = -width/2 and +width/2, z = -length/2) to the tip at z = +length/2.
    static Mesh Chevron(float width = 1.0f, float length = 0.5f, float thickness = 0.2f);
    // A unit square in the xy plane facing -z (towards a camera looking along +z).
    static Mesh Quad(float size = 1.0f);

    // Smallest box holding every position (zero box for an empty mesh).
    static void Bounds(const Mesh& mesh, glm::vec3& min, glm::vec3& max);

    // The shared built-in shapes by name ("sphere", "box", "cylinder", "ramp", "ring", "quad",
    // "chevron");
    // null for an unknown name. Built once and never changed, so renderers may share them.
    static std::shared_ptr<const Mesh> Builtin(const std::string& name);
};

}  // namespace engine
