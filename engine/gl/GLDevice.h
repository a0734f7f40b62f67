// The GL 3.3 core / GLES 3.0 implementation of GraphicsDevice, shared by the window and the
// offscreen target. Only engine/gl and the display backends include this.
#pragma once
#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>  // WebGL2 through emscripten
#else
#include <epoxy/gl.h>
#endif

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/GraphicsDevice.h"
#include "engine/Image.h"

namespace engine::gl {

class GLDevice : public GraphicsDevice {
public:
    // `makeCurrent` makes this device's context current (several may live in one process).
    // `es` selects "#version 300 es" shaders. Throws std::runtime_error when a shader fails.
    GLDevice(std::function<void()> makeCurrent, bool es);
    ~GLDevice() override;

    void BeginFrame(int width, int height) override;
    void SetViewport(int x, int y, int width, int height) override;
    void Clear(bool color, const glm::vec4& clearColor, bool depth) override;
    void DrawMeshInstanced(const std::shared_ptr<const Mesh>& mesh, const MeshInstance* instances, size_t count,
                           const glm::mat4& viewProjection, const Lighting& lighting, bool unlit, bool blend) override;
    void DrawQuads(const QuadVertex* vertices, size_t vertexCount, const Texture* texture,
                   const glm::mat4& transform, bool depthTest) override;
    void DrawShadows(const ShadowInstance* shadows, size_t count, const glm::mat4& viewProjection,
                     const Lighting& lighting) override;
    void BeginScene() override;
    void EndScene() override;
    void EndFrame() override;
    int DrawCalls() const override { return _drawCalls; }

    // The framebuffer drawn into (0 for a window), and its pixels, rows from the top.
    void SetTargetFramebuffer(GLuint fbo) { _fbo = fbo; }
    void ReadPixels(int width, int height, Image& out);
    // The world's resolution as a fraction of the framebuffer's (0.25..1): below 1 the cameras
    // draw into a smaller multisampled target that EndScene scales up; the UI stays sharp.
    void SetSceneScale(float scale);
    float SceneScale() const { return _sceneScale; }
    // The world always through the multisampled target, at scale 1 too: for a framebuffer with
    // no multisampling of its own (a WebGL canvas, whose own antialiasing forbids blits into it).
    void SetSceneAlwaysMultisampled(bool on) { _sceneAlways = on; }

private:
    struct GpuMesh {
        std::weak_ptr<const Mesh> source;
        GLuint vao = 0, vbo = 0, ebo = 0;
        GLsizei indexCount = 0;
    };
    struct GpuTexture {
        GLuint id = 0;
        uint64_t version = 0;
    };
    GpuMesh& Upload(const std::shared_ptr<const Mesh>& mesh);
    GLuint TextureFor(const Texture* texture);
    void Release(GpuMesh& m);
    void ReleaseSceneTarget();

    // A program whose compile and link were started; FinishProgram checks them, throwing the
    // driver's log, and frees the shaders.
    struct PendingProgram {
        GLuint program = 0, vs = 0, fs = 0;
    };
    static PendingProgram StartProgram(const std::string& header, const char* vertex, const char* fragment,
                                       const char* fragmentLib = "");
    static GLuint FinishProgram(PendingProgram& p);
    // The programs and their uniforms, on first use (the first draw of the warm-up frame).
    void EnsurePrograms();

    // The reduced-resolution world: a multisampled target, resolved into a plain one that is
    // scaled up into the frame's framebuffer.
    struct SceneTarget {
        GLuint msFbo = 0, msColor = 0, msDepth = 0, fbo = 0, color = 0;
        int width = 0, height = 0;
        bool checked = false;  // asked the driver whether both framebuffers are complete
        int passes = 0;        // scene passes drawn into it
    };
    bool SceneTargetComplete();

    std::function<void()> _makeCurrent;
    GLuint _fbo = 0;
    GLuint _frameFbo = 0;  // the frame's own framebuffer while a scene pass draws elsewhere
    int _frameW = 0, _frameH = 0;
    float _sceneScale = 1.0f;
    bool _inScene = false;
    bool _sceneAlways = false;
    SceneTarget _scene;
    PendingProgram _pending[3];  // mesh, shadow, quad
    bool _programsReady = false;
    GLuint _meshProgram = 0, _quadProgram = 0;
    GLint _uViewProj = -1, _uToLight = -1, _uLightColor = -1, _uAmbient = -1, _uUnlit = -1;
    GLint _uTransform = -1, _uTex = -1;
    GLint _uPattern = -1, _uEye = -1, _uFogColor = -1, _uFog = -1;
    GLuint _shadowProgram = 0, _shadowVao = 0, _shadowVbo = 0, _shadowInstanceVbo = 0;
    GLint _uShadowViewProj = -1, _uShadowEye = -1, _uShadowFogColor = -1, _uShadowFog = -1, _uShadowStrength = -1;
    GLuint _instanceVbo = 0;
    GLuint _quadVao = 0, _quadVbo = 0, _quadEbo = 0;
    size_t _quadIndexCapacity = 0;  // quads the index buffer covers
    GLuint _white = 0;
    std::unordered_map<const Mesh*, GpuMesh> _meshes;
    std::unordered_map<uint64_t, GpuTexture> _textures;
    std::vector<uint32_t> _indexScratch;
    int _drawCalls = 0;
};

}  // namespace engine::gl
