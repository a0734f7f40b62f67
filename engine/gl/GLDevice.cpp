// GL drawing: one shader for lit instanced meshes (with distance fog and the ground pattern), one
// for ground shadows, one for textured quads (sprites, text, UI).
// Buffers grow to the largest frame and are then refilled in place, so steady frames allocate
// nothing on our side. Shaders keep to GLSL ES 3.00 so the web build can share them.
#include "engine/gl/GLDevice.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

#include <glm/gtc/type_ptr.hpp>

namespace engine::gl {
namespace {

// StartProgram puts the version line in front, so it is absent here. Locations 2 to 6 are the
// per-instance inputs set up by InstanceAttributes and must keep the same numbers. The normal is
// turned by the model's upper 3x3 and may leave here with a length other than one when the model
// scales; the fragment shader normalizes it.
const char* kMeshVertex = R"(
layout(location = 0) in highp vec3 aPos;
layout(location = 1) in highp vec3 aNormal;
layout(location = 2) in highp vec4 iModel0;
layout(location = 3) in highp vec4 iModel1;
layout(location = 4) in highp vec4 iModel2;
layout(location = 5) in highp vec4 iModel3;
layout(location = 6) in highp vec4 iColor;
uniform highp mat4 uViewProj;
out highp vec3 vNormal;
out highp vec4 vColor;
out highp vec3 vWorld;
void main() {
    highp mat4 model = mat4(iModel0, iModel1, iModel2, iModel3);
    vNormal = mat3(model) * aNormal;
    vColor = iColor;
    highp vec4 world = model * vec4(aPos, 1.0);
    vWorld = world.xyz;
    gl_Position = uViewProj * world;
}
)";

// Fog and the ground pattern are a few ALU operations per pixel: no textures, no extra pass.
const char* kFogFunction = R"(
uniform highp vec3 uEye;
uniform highp vec3 uFogColor;
uniform highp vec3 uFog;  // start, end, density
highp vec3 ApplyFog(highp vec3 c, highp vec3 world) {
    if (uFog.y <= uFog.x) return c;
    highp float f = smoothstep(uFog.x, uFog.y, length(world - uEye)) * uFog.z;
    return mix(c, uFogColor, f);
}
highp float FogAmount(highp vec3 world) {
    if (uFog.y <= uFog.x) return 0.0;
    return smoothstep(uFog.x, uFog.y, length(world - uEye)) * uFog.z;
}
)";

// uPattern holds the band length in x, the spacing of the lengthwise lines in y, and in z and w
// the distances from x = 0 between which the ground darkens. With a band length of 4 the pattern
// repeats every 8 units, and the half from z = 4 to 8 is 7% darker. With a spacing of 2, world x =
// 2.1 lies 0.1 from its nearest line. The fwidth terms widen the edges to about a pixel, so far
// bands do not flicker. Unlit meshes skip pattern and light but still take fog.
const char* kMeshFragment = R"(
in highp vec3 vNormal;
in highp vec4 vColor;
in highp vec3 vWorld;
uniform highp vec3 uToLight;
uniform highp vec3 uLightColor;
uniform highp vec3 uAmbient;
uniform highp vec4 uPattern;
uniform int uUnlit;
out highp vec4 oColor;
highp vec3 Ground(highp vec3 base, highp vec3 n) {
    if (uPattern.x <= 0.0 || n.y < 0.5) return base;
    // Bands across the course every tile length: they stream past and show the speed.
    highp float wz = fwidth(vWorld.z) + 1e-4;
    highp float t = fract(vWorld.z / (2.0 * uPattern.x));
    highp float band = smoothstep(0.5 - wz / uPattern.x, 0.5, t) * (1.0 - smoothstep(1.0 - wz / uPattern.x, 1.0, t));
    base *= 1.0 - 0.07 * band;
    if (uPattern.y > 0.0) {
        highp float lx = abs(fract(vWorld.x / uPattern.y + 0.5) - 0.5) * uPattern.y;
        highp float wx = fwidth(vWorld.x) + 1e-4;
        highp float line = 1.0 - smoothstep(0.07, 0.07 + 1.5 * wx, lx);
        base = mix(base, base * 1.12 + vec3(0.05), line * 0.7);
    }
    if (uPattern.w > uPattern.z) base *= 1.0 - 0.3 * smoothstep(uPattern.z, uPattern.w, abs(vWorld.x));
    return base;
}
void main() {
    if (uUnlit == 1) { oColor = vec4(ApplyFog(vColor.rgb, vWorld), vColor.a); return; }
    highp vec3 n = normalize(vNormal);
    highp float diffuse = max(dot(n, normalize(uToLight)), 0.0);
    highp vec3 c = Ground(vColor.rgb, n) * (uAmbient + uLightColor * diffuse);
    oColor = vec4(ApplyFog(c, vWorld), vColor.a);
}
)";

// Location 1 is skipped so that InstanceAttributes can serve this program and the mesh program
// alike. The untransformed corner goes on as vLocal, -1 to 1 across the square. In iShape, x above
// 0.5 selects round, y and z are the box's half-sizes and w scales the opacity. For a half-size of
// 3, a point at local 0.8 is 3 - 2.4 = 0.6 units from the edge, halfway through the 1.2 band,
// which gives 0.5 on that axis.
const char* kShadowVertex = R"(
layout(location = 0) in highp vec3 aPos;
layout(location = 2) in highp vec4 iModel0;
layout(location = 3) in highp vec4 iModel1;
layout(location = 4) in highp vec4 iModel2;
layout(location = 5) in highp vec4 iModel3;
layout(location = 6) in highp vec4 iShape;
uniform highp mat4 uViewProj;
out highp vec2 vLocal;
out highp vec4 vShape;
out highp vec3 vWorld;
void main() {
    highp vec4 world = mat4(iModel0, iModel1, iModel2, iModel3) * vec4(aPos, 1.0);
    vLocal = aPos.xz;
    vShape = iShape;
    vWorld = world.xyz;
    gl_Position = uViewProj * world;
}
)";

// Round: darkest in the middle, fading out to the rim. Box: a soft band of 1.2 world units
// around the edge of the footprint, whatever the size of the box.
const char* kShadowFragment = R"(
in highp vec2 vLocal;
in highp vec4 vShape;
in highp vec3 vWorld;
uniform highp float uStrength;
out highp vec4 oColor;
void main() {
    highp float a;
    if (vShape.x > 0.5) {
        a = 1.0 - smoothstep(0.3, 1.0, length(vLocal));
    } else {
        highp vec2 edge = vShape.yz - abs(vLocal) * vShape.yz;
        a = smoothstep(0.0, 1.2, edge.x) * smoothstep(0.0, 1.2, edge.y);
    }
    a *= vShape.w * uStrength * (1.0 - FogAmount(vWorld));
    if (a <= 0.002) discard;
    oColor = vec4(0.05, 0.06, 0.16, a);
}
)";

// These locations match the QuadVertex attributes the constructor records in _quadVao. Positions
// go to clip space through uTransform alone, so the caller's matrix decides whether they are
// screen or world coordinates.
const char* kQuadVertex = R"(
layout(location = 0) in highp vec3 aPos;
layout(location = 1) in highp vec2 aUv;
layout(location = 2) in highp vec4 aColor;
uniform highp mat4 uTransform;
out highp vec2 vUv;
out highp vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = uTransform * vec4(aPos, 1.0);
}
)";

// Texture and vertex colour are multiplied, so the white pixel that TextureFor returns for a
// missing texture leaves the plain vertex colour.
const char* kQuadFragment = R"(
in highp vec2 vUv;
in highp vec4 vColor;
uniform sampler2D uTex;
out highp vec4 oColor;
void main() { oColor = vColor * texture(uTex, vUv); }
)";

// Returns the shader without looking at the compile status; FinishProgram reads it later, and only
// when the link has failed.
GLuint Compile(GLenum type, const std::string& source) {
    GLuint s = glCreateShader(type);
    // glShaderSource copies the text during the call, so the joined string passed in may be a
    // temporary. The null length array means the text ends at its terminator.
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

}  // namespace

// Compiles and links without asking how it went: a status query waits for the driver (in a
// browser, for the GPU process), so every program is started before any is asked about.
GLDevice::PendingProgram GLDevice::StartProgram(const std::string& header, const char* vertex, const char* fragment,
                                                const char* fragmentLib) {
    PendingProgram p;
    p.vs = Compile(GL_VERTEX_SHADER, header + vertex);
    // The order of the parts matters: the version line must come first, the default precision
    // before any code that relies on it, and the library functions before the shader that calls
    // them.
    p.fs = Compile(GL_FRAGMENT_SHADER, header + "precision highp float;\n" + fragmentLib + fragment);
    p.program = glCreateProgram();
    glAttachShader(p.program, p.vs);
    glAttachShader(p.program, p.fs);
    // Linking may be requested before the compile results are known. A shader that failed to
    // compile makes the link fail too, so one link query later covers all three steps.
    glLinkProgram(p.program);
    return p;
}

// Waits for the driver's result and hands the program over to the caller, leaving `p` empty. On
// failure it frees everything and throws std::runtime_error with the driver's log.
GLuint GLDevice::FinishProgram(PendingProgram& p) {
    GLint ok = 0;
    glGetProgramiv(p.program, GL_LINK_STATUS, &ok);
    std::string error;
    if (!ok) {
        char log[2048] = "";
        // Vertex shader first, and only the first failure is reported. The link log is used just
        // when both shaders compiled, since otherwise it would merely repeat that a shader is bad.
        for (GLuint s : {p.vs, p.fs}) {
            GLint compiled = 0;
            glGetShaderiv(s, GL_COMPILE_STATUS, &compiled);
            if (!compiled && error.empty()) {
                glGetShaderInfoLog(s, sizeof log, nullptr, log);
                error = std::string("shader does not compile: ") + log;
            }
        }
        if (error.empty()) {
            glGetProgramInfoLog(p.program, sizeof log, nullptr, log);
            error = std::string("shaders do not link: ") + log;
        }
    }
    // A shader still attached is only marked for deletion and goes away with its program, so this
    // does not harm the linked result.
    glDeleteShader(p.vs);
    glDeleteShader(p.fs);
    const GLuint program = p.program;
    // Cleared before the possible throw, so no deleted name stays in _pending for the destructor
    // to delete again.
    p = PendingProgram{};
    if (!ok) {
        glDeleteProgram(program);
        throw std::runtime_error(error);
    }
    return program;
}

// Each draw method calls this before it uses a program. The first call blocks until the driver has
// finished; later ones return at the flag.
void GLDevice::EnsurePrograms() {
    if (_programsReady) return;
    _programsReady = true;
    if (_makeCurrent) _makeCurrent();
    // The indices must follow the order in which the constructor started the programs: mesh,
    // shadow, quad.
    _meshProgram = FinishProgram(_pending[0]);
    _shadowProgram = FinishProgram(_pending[1]);
    _quadProgram = FinishProgram(_pending[2]);
    // Locations exist only once a program is linked, which is why they are fetched here and not in
    // the constructor. A uniform the linker has dropped gives -1, and GL ignores values set at -1.
    _uViewProj = glGetUniformLocation(_meshProgram, "uViewProj");
    _uToLight = glGetUniformLocation(_meshProgram, "uToLight");
    _uLightColor = glGetUniformLocation(_meshProgram, "uLightColor");
    _uAmbient = glGetUniformLocation(_meshProgram, "uAmbient");
    _uUnlit = glGetUniformLocation(_meshProgram, "uUnlit");
    _uPattern = glGetUniformLocation(_meshProgram, "uPattern");
    _uEye = glGetUniformLocation(_meshProgram, "uEye");
    _uFogColor = glGetUniformLocation(_meshProgram, "uFogColor");
    _uFog = glGetUniformLocation(_meshProgram, "uFog");
    // The shadow program shares uniform names with the mesh program through the fog functions, but
    // locations belong to one program, so it needs its own set.
    _uShadowViewProj = glGetUniformLocation(_shadowProgram, "uViewProj");
    _uShadowEye = glGetUniformLocation(_shadowProgram, "uEye");
    _uShadowFogColor = glGetUniformLocation(_shadowProgram, "uFogColor");
    _uShadowFog = glGetUniformLocation(_shadowProgram, "uFog");
    _uShadowStrength = glGetUniformLocation(_shadowProgram, "uStrength");
    _uTransform = glGetUniformLocation(_quadProgram, "uTransform");
    _uTex = glGetUniformLocation(_quadProgram, "uTex");
}

namespace {
// Per-instance attributes of the bound vertex array from the bound buffer: a model matrix as four
// columns at locations 2-5 and one vec4 at location 6, advancing once per instance.
void InstanceAttributes(size_t stride, size_t modelOffset, size_t vec4Offset) {
    const GLsizei size = static_cast<GLsizei>(stride);
    for (int col = 0; col < 4; ++col) {
        // A matrix attribute takes one location per column. With 16-byte columns, column 2 goes to
        // location 4 and starts 32 bytes after modelOffset.
        const GLuint loc = static_cast<GLuint>(2 + col);
        glEnableVertexAttribArray(loc);
        // The pointer call records the buffer bound at this moment in the vertex array. Later
        // refills of the same buffer name are therefore seen without setting the attributes again.
        glVertexAttribPointer(loc, 4, GL_FLOAT, GL_FALSE, size,
                              reinterpret_cast<void*>(modelOffset + sizeof(glm::vec4) * static_cast<size_t>(col)));
        glVertexAttribDivisor(loc, 1);
    }
    glEnableVertexAttribArray(6);
    glVertexAttribPointer(6, 4, GL_FLOAT, GL_FALSE, size, reinterpret_cast<void*>(vec4Offset));
    glVertexAttribDivisor(6, 1);
}

}  // namespace

// Needs a usable GL context, which makeCurrent selects if one is given. `es` chooses only the GLSL
// version line; the shader bodies are the same for both.
GLDevice::GLDevice(std::function<void()> makeCurrent, bool es) : _makeCurrent(std::move(makeCurrent)) {
    if (_makeCurrent) _makeCurrent();
    const std::string header = es ? "#version 300 es\n" : "#version 330 core\n";
    // The driver compiles while the caller goes on loading; the first frame asks for the result.
    _pending[0] = StartProgram(header, kMeshVertex, kMeshFragment, kFogFunction);
    _pending[1] = StartProgram(header, kShadowVertex, kShadowFragment, kFogFunction);
    // The quad program gets no fog functions: sprites, text and UI are drawn in their own colours
    // at any distance.
    _pending[2] = StartProgram(header, kQuadVertex, kQuadFragment);

    // Must exist before the first Upload, because every mesh's vertex array records this one
    // shared buffer as the source of its instance attributes.
    glGenBuffers(1, &_instanceVbo);
    glGenVertexArrays(1, &_quadVao);
    glGenBuffers(1, &_quadVbo);
    glGenBuffers(1, &_quadEbo);
    glBindVertexArray(_quadVao);
    glBindBuffer(GL_ARRAY_BUFFER, _quadVbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), reinterpret_cast<void*>(offsetof(QuadVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), reinterpret_cast<void*>(offsetof(QuadVertex, uv)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), reinterpret_cast<void*>(offsetof(QuadVertex, color)));
    // The element buffer binding is part of the vertex array's state, so it is made while _quadVao
    // is bound. DrawQuads relies on that when it fills the indices without binding _quadEbo.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _quadEbo);
    glBindVertexArray(0);

    // The shadow blob: a square in the xz plane, corners at -1 and 1.
    glGenVertexArrays(1, &_shadowVao);
    glGenBuffers(1, &_shadowVbo);
    glGenBuffers(1, &_shadowInstanceVbo);
    glBindVertexArray(_shadowVao);
    // Corners in order around the square, as the triangle fan in DrawShadows needs: it draws
    // corners 0, 1, 2 and then 0, 2, 3.
    const float square[12] = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1};
    glBindBuffer(GL_ARRAY_BUFFER, _shadowVbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof square, square, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, _shadowInstanceVbo);
    InstanceAttributes(sizeof(ShadowInstance), offsetof(ShadowInstance, model), offsetof(ShadowInstance, shape));
    glBindVertexArray(0);

    // One opaque white texel, the neutral value for the multiplication in the quad shader.
    const uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &_white);
    glBindTexture(GL_TEXTURE_2D, _white);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    // GL's default minification filter expects mipmaps. With this single level the texture would
    // count as incomplete and not give white.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// The context must be current, or the deletions would go to another context or to none. GL ignores
// the name 0, so objects that were never made need no test.
GLDevice::~GLDevice() {
    if (_makeCurrent) _makeCurrent();
    for (auto& [key, m] : _meshes) Release(m);
    for (auto& [key, t] : _textures) glDeleteTextures(1, &t.id);
    glDeleteTextures(1, &_white);
    glDeleteBuffers(1, &_instanceVbo);
    glDeleteBuffers(1, &_quadVbo);
    glDeleteBuffers(1, &_quadEbo);
    glDeleteVertexArrays(1, &_quadVao);
    glDeleteBuffers(1, &_shadowVbo);
    glDeleteBuffers(1, &_shadowInstanceVbo);
    glDeleteVertexArrays(1, &_shadowVao);
    glDeleteProgram(_shadowProgram);
    glDeleteProgram(_meshProgram);
    glDeleteProgram(_quadProgram);
    // Holds live names only for programs that were started but never finished, as when nothing was
    // drawn; FinishProgram empties the others.
    for (PendingProgram& p : _pending) {
        glDeleteShader(p.vs);
        glDeleteShader(p.fs);
        glDeleteProgram(p.program);
    }
    ReleaseSceneTarget();
}

// Also works when no target was built, since zero names are ignored. The reset takes the size, the
// checked flag and the pass count with it, so a rebuilt target is verified anew.
void GLDevice::ReleaseSceneTarget() {
    glDeleteFramebuffers(1, &_scene.msFbo);
    glDeleteFramebuffers(1, &_scene.fbo);
    glDeleteRenderbuffers(1, &_scene.msColor);
    glDeleteRenderbuffers(1, &_scene.msDepth);
    glDeleteRenderbuffers(1, &_scene.color);
    _scene = SceneTarget{};
}

// Keeps the scale within 0.25 to 1: 0.1 becomes 0.25 and 1.5 becomes 1. BeginScene applies it, so
// a change in the middle of a scene waits for the next one.
void GLDevice::SetSceneScale(float scale) { _sceneScale = scale < 0.25f ? 0.25f : (scale > 1.0f ? 1.0f : scale); }

// Redirects drawing to an offscreen multisampled target until EndScene. It comes after BeginFrame,
// which supplies the frame size and binding. At full scale, unless _sceneAlways is set, or with an
// empty frame, it does nothing and drawing goes straight to the frame.
void GLDevice::BeginScene() {
    if ((_sceneScale >= 1.0f && !_sceneAlways) || _frameW <= 0 || _frameH <= 0) return;
    // A 1280 by 720 frame at 0.5 gives 640 by 360. The lower bound of 1 matters for tiny frames:
    // one pixel at 0.25 would round to 0.
    const int w = std::max(1, static_cast<int>(std::lround(_frameW * _sceneScale)));
    const int h = std::max(1, static_cast<int>(std::lround(_frameH * _sceneScale)));
    // The storage is rebuilt only when the rounded size changes, so frames of a steady size and
    // scale reuse it.
    if (w != _scene.width || h != _scene.height) {
        ReleaseSceneTarget();
        GLint maxSamples = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
        // At most four samples, fewer where the context offers fewer. Colour and depth must use
        // the same count, or the framebuffer is incomplete.
        const GLsizei samples = std::min<GLint>(4, maxSamples);
        glGenRenderbuffers(1, &_scene.msColor);
        glBindRenderbuffer(GL_RENDERBUFFER, _scene.msColor);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
        glGenRenderbuffers(1, &_scene.msDepth);
        glBindRenderbuffer(GL_RENDERBUFFER, _scene.msDepth);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, w, h);
        glGenFramebuffers(1, &_scene.msFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, _scene.msFbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _scene.msColor);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _scene.msDepth);
        // Multisampled pixels resolve only at their own size and into their own format (the
        // frame's may lack alpha, as a WebGL canvas does): a plain target of the same kind, then on.
        glGenRenderbuffers(1, &_scene.color);
        glBindRenderbuffer(GL_RENDERBUFFER, _scene.color);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glGenFramebuffers(1, &_scene.fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, _scene.fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _scene.color);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        _scene.width = w;
        _scene.height = h;
    }
#ifdef __EMSCRIPTEN__
    // Asking a WebGL context waits for the GPU process to catch up (tens of milliseconds while the
    // page starts), and WebGL 2 guarantees these formats at up to GL_MAX_SAMPLES: a new target
    // draws the warm-up's pass and the first frame unasked, and is asked before the next.
    const bool ask = !_scene.checked && _scene.passes >= 2;
#else
    // The status is asked once for each target, as it cannot change while the attachments stay the
    // same.
    const bool ask = !_scene.checked;
#endif
    if (ask) {
        _scene.checked = true;
        if (!SceneTargetComplete()) {
            ReleaseSceneTarget();
            _sceneScale = 1.0f;  // this context cannot: full resolution from now on
            _sceneAlways = false;
            // Building and checking left an offscreen framebuffer bound, so the frame's own is
            // bound again. _inScene stays false, which makes EndScene do nothing and SetViewport
            // keep plain frame pixels.
            glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
            return;
        }
    }
    // Stops at 2, the value the web build's check waits for.
    if (_scene.passes < 2) ++_scene.passes;
    // Whatever binds "the target" during the pass (SetViewport, a later pass) binds this one.
    _frameFbo = _fbo;
    // The frame's framebuffer is kept in _frameFbo, and EndScene puts it back.
    _fbo = _scene.msFbo;
    _inScene = true;
    glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
    glViewport(0, 0, w, h);
    // The scissor box follows the viewport because Clear uses it to limit what it wipes.
    glScissor(0, 0, w, h);
}

// True only if both the multisampled and the plain framebuffer are complete. It leaves the plain
// one bound, so the caller must bind its own target afterwards.
bool GLDevice::SceneTargetComplete() {
    glBindFramebuffer(GL_FRAMEBUFFER, _scene.msFbo);
    const bool ms = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, _scene.fbo);
    return ms && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Brings the scene into the frame in two copies: the samples are resolved at the scene's size,
// then the result is stretched to the frame's. Without a running scene it does nothing, so it may
// be called after a BeginScene that declined.
void GLDevice::EndScene() {
    if (!_inScene) return;
    _inScene = false;
    // Restored before the copies, since the second one writes to _fbo.
    _fbo = _frameFbo;
    const int w = _scene.width, h = _scene.height;
    // Blits obey the scissor test, and a leftover box would cut the copied picture.
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _scene.msFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, _scene.fbo);
    // Resolving needs source and destination rectangles of the same size, so no scaling can happen
    // in this step.
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _scene.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, _fbo);
    // A 640 by 360 scene is smoothed up to 1280 by 720 with linear filtering. At equal sizes,
    // possible when _sceneAlways is set, nearest copies every pixel unchanged.
    const bool same = w == _frameW && h == _frameH;
    glBlitFramebuffer(0, 0, w, h, 0, 0, _frameW, _frameH, GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
    // The copies left different framebuffers bound for reading and drawing; this binds the frame
    // for both. What is drawn next, such as UI, is then in full frame pixels.
    glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
    glViewport(0, 0, _frameW, _frameH);
    glScissor(0, 0, _frameW, _frameH);
}

// The zeroed vao is what tells Upload that the entry has no GPU objects and must be built.
void GLDevice::Release(GpuMesh& m) {
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ebo);
    m.vao = m.vbo = m.ebo = 0;
}

// Sets the state the draw methods take for granted: depth function, blend function, winding and
// cull side. Whether blending and culling are on is decided by each draw.
void GLDevice::BeginFrame(int width, int height) {
    if (_makeCurrent) _makeCurrent();
    _drawCalls = 0;
    _frameW = width;
    _frameH = height;
    glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
    glEnable(GL_DEPTH_TEST);
    // A surface at exactly the depth already stored still passes, so a later draw of the same
    // geometry shows.
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    // Alpha accumulates as coverage, so blended shadows and glows leave an opaque frame (a PNG
    // or a page canvas would otherwise show through them).
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Outward faces appear clockwise once the left-handed world is mirrored into GL's eye space.
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
}

// Takes frame pixels whether or not a scene is running. With a 1280-wide frame and a 640-wide
// scene, x = 100 and width = 300 become 50 and 150. The division is defined because BeginScene
// starts no scene for an empty frame.
void GLDevice::SetViewport(int x, int y, int width, int height) {
    if (_inScene) {
        // Screen pixels to the scene target's.
        const float sx = static_cast<float>(_scene.width) / static_cast<float>(_frameW);
        const float sy = static_cast<float>(_scene.height) / static_cast<float>(_frameH);
        x = static_cast<int>(std::lround(x * sx)), width = static_cast<int>(std::lround(width * sx));
        y = static_cast<int>(std::lround(y * sy)), height = static_cast<int>(std::lround(height * sy));
    }
    glViewport(x, y, width, height);
    glScissor(x, y, width, height);
}

void GLDevice::Clear(bool color, const glm::vec4& c, bool depth) {
    GLbitfield bits = 0;
    if (color) {
        glClearColor(c.r, c.g, c.b, c.a);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (depth) {
        // glClear leaves the depth buffer untouched while depth writes are masked off.
        glDepthMask(GL_TRUE);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (!bits) return;
    // Clear only the viewport: a camera drawing a band of the screen leaves the rest alone.
    glEnable(GL_SCISSOR_TEST);
    // Clearing obeys the scissor box but not the viewport, which is why the test is switched on
    // just for this call.
    glClear(bits);
    glDisable(GL_SCISSOR_TEST);
}

// Returns the mesh's GPU copy, making it at first use. The cache goes by the mesh object, not its
// contents: changes made to a mesh after its upload do not reach the GPU.
GLDevice::GpuMesh& GLDevice::Upload(const std::shared_ptr<const Mesh>& mesh) {
    GpuMesh& m = _meshes[mesh.get()];
    // An address alone is not enough, as a new mesh can be allocated where a freed one was. The
    // stored source has expired in that case and does not compare equal.
    if (m.vao && m.source.lock() == mesh) return m;
    if (m.vao) Release(m);  // a new mesh at a freed one's address
    m.source = mesh;
    const size_t n = mesh->positions.size();
    // Six floats per vertex, position then normal: the normal of vertex 2 starts at float 2 * 6 +
    // 3 = 15.
    std::vector<float> interleaved(n * 6);
    for (size_t i = 0; i < n; ++i) {
        // A mesh with too few normals gets straight up for the rest, so the shader still has a
        // unit vector to normalize.
        const glm::vec3 nrm = i < mesh->normals.size() ? mesh->normals[i] : glm::vec3(0, 1, 0);
        for (int k = 0; k < 3; ++k) {
            interleaved[i * 6 + static_cast<size_t>(k)] = mesh->positions[i][k];
            interleaved[i * 6 + 3 + static_cast<size_t>(k)] = nrm[k];
        }
    }
    glGenVertexArrays(1, &m.vao);
    glGenBuffers(1, &m.vbo);
    glGenBuffers(1, &m.ebo);
    // Bound first, so that the attribute pointers and the element buffer below are recorded in
    // this mesh's vertex array.
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(interleaved.size() * sizeof(float)), interleaved.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->indices.size() * sizeof(uint32_t)),
                 mesh->indices.data(), GL_STATIC_DRAW);
    // The vertex array now reads its instance data from the shared buffer. DrawMeshInstanced
    // refills that buffer before each draw, so one buffer serves all meshes.
    glBindBuffer(GL_ARRAY_BUFFER, _instanceVbo);
    InstanceAttributes(sizeof(MeshInstance), offsetof(MeshInstance, model), offsetof(MeshInstance, color));
    // Unbound so that a later element buffer binding cannot replace this mesh's indices.
    glBindVertexArray(0);
    m.indexCount = static_cast<GLsizei>(mesh->indices.size());
    return m;
}

// Draws `count` copies in one call, uploading the mesh first if needed. A null mesh, one without
// indices or a count of zero draws nothing and is not counted in _drawCalls.
void GLDevice::DrawMeshInstanced(const std::shared_ptr<const Mesh>& mesh, const MeshInstance* instances, size_t count,
                                 const glm::mat4& viewProjection, const Lighting& lighting, bool unlit, bool blend) {
    if (!mesh || count == 0 || mesh->indices.empty()) return;
    GpuMesh& m = Upload(mesh);
    EnsurePrograms();
    glUseProgram(_meshProgram);
    // glm stores matrices by columns as GL expects, hence no transpose.
    glUniformMatrix4fv(_uViewProj, 1, GL_FALSE, glm::value_ptr(viewProjection));
    glUniform3fv(_uToLight, 1, glm::value_ptr(lighting.toLight));
    glUniform3fv(_uLightColor, 1, glm::value_ptr(lighting.lightColor));
    glUniform3fv(_uAmbient, 1, glm::value_ptr(lighting.ambient));
    glUniform1i(_uUnlit, unlit ? 1 : 0);
    glUniform4fv(_uPattern, 1, glm::value_ptr(lighting.pattern));
    glUniform3fv(_uEye, 1, glm::value_ptr(lighting.eye));
    glUniform3fv(_uFogColor, 1, glm::value_ptr(lighting.fogColor));
    // A fog end at or below its start turns fog off in the shader.
    glUniform3f(_uFog, lighting.fogStart, lighting.fogEnd, lighting.fogDensity);
    glBindBuffer(GL_ARRAY_BUFFER, _instanceVbo);
    // Orphan and refill: the driver hands back a fresh block without waiting on the last draw.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(MeshInstance)), instances, GL_STREAM_DRAW);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    if (blend) {
        glEnable(GL_BLEND);
        // Blended instances are still hidden by nearer solid ones but write no depth, so they do
        // not cut holes in each other.
        glDepthMask(GL_FALSE);
    } else {
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
    }
    glBindVertexArray(m.vao);
    glDrawElementsInstanced(GL_TRIANGLES, m.indexCount, GL_UNSIGNED_INT, nullptr, static_cast<GLsizei>(count));
    glBindVertexArray(0);
    // Depth writes go back on, so later code does not inherit the blended setting.
    glDepthMask(GL_TRUE);
    ++_drawCalls;
}

// Draws blended squares over what is already in the colour and depth buffers, so the surfaces that
// receive shadows have to be drawn before this call.
void GLDevice::DrawShadows(const ShadowInstance* shadows, size_t count, const glm::mat4& viewProjection,
                           const Lighting& lighting) {
    if (count == 0) return;
    EnsurePrograms();
    glUseProgram(_shadowProgram);
    glUniformMatrix4fv(_uShadowViewProj, 1, GL_FALSE, glm::value_ptr(viewProjection));
    glUniform3fv(_uShadowEye, 1, glm::value_ptr(lighting.eye));
    glUniform3fv(_uShadowFogColor, 1, glm::value_ptr(lighting.fogColor));
    glUniform3f(_uShadowFog, lighting.fogStart, lighting.fogEnd, lighting.fogDensity);
    // Multiplied by each shadow's own w: with w = 1 and no fog, the middle of a round shadow has
    // an alpha of 0.6.
    glUniform1f(_uShadowStrength, 0.6f);
    glBindBuffer(GL_ARRAY_BUFFER, _shadowInstanceVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(ShadowInstance)), shadows, GL_STREAM_DRAW);
    // The flat square has to show whichever way its corners wind after the model matrix.
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    // Overlapping shadows lie at nearly the same depth; without depth writes they blend and do not
    // hide one another.
    glDepthMask(GL_FALSE);
    glBindVertexArray(_shadowVao);
    glDrawArraysInstanced(GL_TRIANGLE_FAN, 0, 4, static_cast<GLsizei>(count));
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
    ++_drawCalls;
}

// Gives the GL name for a texture, uploading its pixels on first use or when its version has
// changed. On a cache hit nothing is bound, so the caller has to bind the name it gets.
GLuint GLDevice::TextureFor(const Texture* texture) {
    if (!texture || texture->Width() <= 0 || texture->Height() <= 0) return _white;
    GpuTexture& t = _textures[texture->Id()];
    if (t.id && t.version == texture->Version()) return t.id;
    // A new version keeps its GL name; glTexImage2D replaces the whole storage, so the size may
    // differ from the last one.
    if (!t.id) glGenTextures(1, &t.id);
    glBindTexture(GL_TEXTURE_2D, t.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture->Width(), texture->Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texture->Pixels().data());
    // Linear filtering without mipmaps keeps the single uploaded level complete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // With the default repeat mode, linear filtering at a border would mix in texels from the
    // opposite side.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    t.version = texture->Version();
    return t.id;
}

void GLDevice::DrawQuads(const QuadVertex* vertices, size_t vertexCount, const Texture* texture,
                         const glm::mat4& transform, bool depthTest) {
    // Four vertices make a quad and a remainder is dropped: 10 vertices draw 2 quads.
    const size_t quads = vertexCount / 4;
    if (quads == 0) return;
    EnsurePrograms();
    glUseProgram(_quadProgram);
    glUniformMatrix4fv(_uTransform, 1, GL_FALSE, glm::value_ptr(transform));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, TextureFor(texture));
    glUniform1i(_uTex, 0);
    glBindVertexArray(_quadVao);
    glBindBuffer(GL_ARRAY_BUFFER, _quadVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(quads * 4 * sizeof(QuadVertex)), vertices, GL_STREAM_DRAW);
    // The index pattern is the same for every batch, so the buffer is rewritten only when a batch
    // outgrows it. Doubling keeps that rare: 300 quads on a first call raise 256 to 512, which is
    // 3072 indices.
    if (quads > _quadIndexCapacity) {
        size_t capacity = _quadIndexCapacity ? _quadIndexCapacity : 256;
        while (capacity < quads) capacity *= 2;
        _indexScratch.resize(capacity * 6);
        for (size_t q = 0; q < capacity; ++q) {
            const uint32_t b = static_cast<uint32_t>(q * 4);
            // Two triangles share the diagonal from the first corner to the third, so the vertices
            // must run around the quad. Quad 3 starts at vertex 12 and gives 12, 13, 14 and 12,
            // 14, 15.
            const uint32_t idx[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
            for (int k = 0; k < 6; ++k) _indexScratch[q * 6 + static_cast<size_t>(k)] = idx[k];
        }
        // Goes into _quadEbo through the vertex array bound above; with no vertex array bound it
        // would miss that buffer.
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(_indexScratch.size() * sizeof(uint32_t)),
                     _indexScratch.data(), GL_STATIC_DRAW);
        _quadIndexCapacity = capacity;
    }
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // Quads write no depth, so among themselves the order of the calls and of the vertices decides
    // what is on top.
    glDepthMask(GL_FALSE);
    if (depthTest)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(quads * 6), GL_UNSIGNED_INT, nullptr);
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
    // Back to the setting BeginFrame made, since depthTest may have switched it off.
    glEnable(GL_DEPTH_TEST);
    ++_drawCalls;
}

// Sends the queued commands to the driver without waiting for them to finish. Nothing is presented
// here.
void GLDevice::EndFrame() { glFlush(); }

// Reads the current target into `out`, waiting for the GPU to finish drawing it. Call it after
// EndScene: during a scene _fbo is the multisampled target, which glReadPixels cannot read.
void GLDevice::ReadPixels(int width, int height, Image& out) {
    if (_makeCurrent) _makeCurrent();
    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
    // Rows are packed without padding, matching the size given to out.rgba.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.rgba.data());
    // GL gives the bottom row first; images are kept top first.
    const size_t row = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> tmp(row);
    // Swaps rows from the outside in. With a height of 5, rows 0 and 4 and rows 1 and 3 change
    // places, and row 2 stays.
    for (int y = 0; y < height / 2; ++y) {
        uint8_t* a = out.rgba.data() + static_cast<size_t>(y) * row;
        uint8_t* b = out.rgba.data() + static_cast<size_t>(height - 1 - y) * row;
        std::copy(a, a + row, tmp.data());
        std::copy(b, b + row, a);
        std::copy(tmp.data(), tmp.data() + row, b);
    }
}

}  // namespace engine::gl
