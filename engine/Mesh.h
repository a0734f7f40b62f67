// A triangle mesh as plain data, shared by mesh colliders and renderers. Vertex i has positions[i]
// and (when present) normals[i]; triangle t is indices[3t], indices[3t+1], indices[3t+2].
// No GPU or physics state here: backends build their own objects from it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

namespace engine {

struct Mesh {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<uint32_t> indices;

    size_t VertexCount() const { return positions.size(); }
    size_t TriangleCount() const { return indices.size() / 3; }
};

}  // namespace engine
