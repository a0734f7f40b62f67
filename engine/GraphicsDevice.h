// What the renderer asks of a graphics backend: instanced meshes and textured quads. The GL
// backend (engine/gl) implements it; nothing here names a GL type, so the renderer and its
// tests stay backend-free.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "engine/Mesh.h"
#include "engine/Texture.h"

namespace engine {

struct MeshInstance {
    glm::mat4 model;
    glm::vec4 color;
};

struct QuadVertex {
    glm::vec3 position;
    glm::vec2 uv;
    glm::vec4 color;
};

struct Lighting {
    glm::vec3 toLight{0.3f, 0.8f, -0.5f};  // world direction towards the light
    glm::vec3 lightColor{1.0f};
    glm::vec3 ambient{0.35f};
    // Distance fog from the camera's eye: none while fogEnd <= fogStart.
    glm::vec3 eye{0.0f};
    glm::vec3 fogColor{1.0f};
    float fogStart = 0.0f, fogEnd = 0.0f, fogDensity = 1.0f;
    // The drawn material's ground pattern on upward faces, in world units: (tile length along z,
    // lane width across x, |x| where the edge starts to darken, |x| where it is darkest); all 0: plain.
    glm::vec4 pattern{0.0f};
};

// One soft blob on the ground: `model` maps the unit square [-1, 1] of the xz plane onto the
// footprint; shape = (1 for a round blob or 0 for a soft box, half width and half depth of the
// footprint in world units, opacity in 0..1).
struct ShadowInstance {
    glm::mat4 model;
    glm::vec4 shape;
};

class GraphicsDevice {
public:
    virtual ~GraphicsDevice() = default;
    virtual void BeginFrame(int width, int height) = 0;
    // Pixels from the bottom-left corner.
    virtual void SetViewport(int x, int y, int width, int height) = 0;
    virtual void Clear(bool color, const glm::vec4& clearColor, bool depth) = 0;
    // One draw call for all instances. `blend` draws with alpha blending and no depth writes.
    virtual void DrawMeshInstanced(const std::shared_ptr<const Mesh>& mesh, const MeshInstance* instances,
                                   size_t count, const glm::mat4& viewProjection, const Lighting& lighting,
                                   bool unlit, bool blend) = 0;
    // Quads of four vertices each (corners in order around the quad), alpha blended.
    // A null texture draws the vertex colours alone.
    virtual void DrawQuads(const QuadVertex* vertices, size_t vertexCount, const Texture* texture,
                           const glm::mat4& transform, bool depthTest) = 0;
    // Every ground shadow of the frame in one instanced, alpha-blended draw that tests depth and
    // writes none. A device without it draws no shadows.
    virtual void DrawShadows(const ShadowInstance*, size_t, const glm::mat4& /*viewProjection*/,
                             const Lighting&) {}
    // Around the cameras' drawing: a device may draw the world at a lower resolution and scale it
    // up to the screen at EndScene, before the overlay UI is drawn at full resolution.
    virtual void BeginScene() {}
    virtual void EndScene() {}
    virtual void EndFrame() = 0;
    // Draw calls since BeginFrame.
    virtual int DrawCalls() const = 0;
};

}  // namespace engine
