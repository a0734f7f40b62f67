// Frame time of 5,000 instanced balls at 540x960 offscreen through the engine (scene, render
// system, GL device) next to a bare instanced draw of the same sphere and instance data written
// here with raw GL. The ratio is the engine's overhead over the draw itself.
// BM_ShadowCost draws 10,000 and 20,000 balls over a ground with the plain look (no shadows,
// sky, fog or ground pattern) and with all of them, alternating frame by frame, and reports the
// median of each and their ratio.
#include <epoxy/gl.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/MeshShapes.h"
#include "engine/Render.h"
#include "engine/Screen.h"
#include "engine/Time.h"
#include "engine/gl/OffscreenDisplay.h"

using namespace engine;

namespace {
// Both the engine and the bare benchmark draw this many balls at this size, so changing a value
// here keeps their ratio comparable.
constexpr int kBalls = 5000;
constexpr int kWidth = 540, kHeight = 960;

// Fills a block 50 wide, 10 high and, for 5,000 balls, 10 layers deep. Ball 1234 has column 34,
// row 24 % 10 = 4 and layer 2, which gives (5.4, 2.4, 11).
glm::vec3 BallPosition(int i) {
    return glm::vec3(static_cast<float>(i % 50) * 0.6f - 15.0f, static_cast<float>((i / 50) % 10) * 0.6f,
                     static_cast<float>(i / 500) * 3.0f + 5.0f);
}
// The comparisons turn into 0 or 1, so colours cycle red, green, blue: ball 4 has remainder 1 and
// is green.
glm::vec4 BallColor(int i) { return glm::vec4((i % 3) == 0, (i % 3) == 1, (i % 3) == 2, 1.0f); }

// Ends the process when no display can be opened, so callers use the result without a null check.
// The caller owns the display and must keep it alive while it makes GL calls.
std::unique_ptr<Display> Open() {
    std::string error;
    auto d = gl::OpenOffscreen(kWidth, kHeight, &error);
    if (!d) {
        std::fprintf(stderr, "no offscreen GL: %s\n", error.c_str());
        std::exit(1);
    }
    return d;
}

void BM_EngineFrame(benchmark::State& state) {
    Time::Reset();
    auto display = Open();
    Scene scene;
    display->Attach(scene);
    Node& cam = scene.CreateNode("Camera");
    cam.SetTag("MainCamera");
    cam.SetPosition({0, 8, -12});
    cam.SetEulerAngles({25, 0, 0});
    cam.AddComponent<Camera>();
    auto material = std::make_shared<Material>("Ball");
    auto sphere = MeshShapes::Builtin("sphere");
    // All balls share one mesh and one material. The colour goes into a property block, so no ball
    // needs a material of its own.
    for (int i = 0; i < kBalls; ++i) {
        Node& n = scene.CreateNode("Ball");
        n.SetPosition(BallPosition(i));
        n.SetLocalScale(glm::vec3(0.5f));
        auto& r = n.AddComponent<MeshRenderer>();
        r.SetMesh(sphere);
        r.SetSharedMaterial(material);
        MaterialPropertyBlock block;
        block.SetColor("_BaseColor", BallColor(i));
        r.SetPropertyBlock(block);
    }
    scene.Step(1.0f / 60.0f);  // uploads and first growth of the instance arrays
    // Waits for the warm-up work to end; otherwise the first timed frame would also pay for it.
    glFinish();
    for (auto _ : state) {
        scene.Step(1.0f / 60.0f);
        // GL calls may return before the GPU has drawn anything. Waiting here makes the measured
        // time cover the whole frame, not just its submission.
        glFinish();
    }
    state.counters["instances"] = scene.Get<RenderSystem>().LastFrame().meshInstances;
    display->Detach(scene);
}

// Takes a copy, so sorting leaves the caller's samples in order. An even count yields the upper of
// the two middle values: {1, 2, 3, 4} gives 3. Empty input gives 0.
double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The game's camera pose over a course of balls standing on a 26-unit-wide ground.
void BM_ShadowCost(benchmark::State& state) {
    const int balls = static_cast<int>(state.range(0));
    Time::Reset();
    auto display = Open();
    Scene scene;
    display->Attach(scene);
    Node& camNode = scene.CreateNode("Camera");
    camNode.SetTag("MainCamera");
    camNode.SetPosition({0, 24, -22});
    camNode.SetEulerAngles({40, 0, 0});
    Camera& cam = camNode.AddComponent<Camera>();
    cam.SetBackgroundColor({0.78f, 0.88f, 1.0f, 1});
    auto ground = std::make_shared<Material>("Ground", Color(0.6f, 0.66f, 0.84f, 1));
    Node& g = scene.CreateNode("Ground");
    g.SetPosition({0, -0.5f, 250});
    g.SetLocalScale({26, 1, 560});
    auto& gr = g.AddComponent<MeshRenderer>();
    gr.SetMesh(MeshShapes::Builtin("box"));
    gr.SetSharedMaterial(ground);
    auto material = std::make_shared<Material>("Ball");
    auto sphere = MeshShapes::Builtin("sphere");
    // Ball 130 is column 10 of row 3, so it lands at (-6, 5, 1.5). Height repeats every four rows,
    // and 20,000 balls make 500 rows, the last at z = 249.5.
    for (int i = 0; i < balls; ++i) {
        Node& n = scene.CreateNode("Ball");
        // Rows of 40 across the course, some in the air as after a ramp.
        n.SetPosition({static_cast<float>(i % 40) * 0.6f - 12.0f, 0.5f + static_cast<float>((i / 40) % 4) * 1.5f,
                       static_cast<float>(i / 40) * 0.5f});
        auto& r = n.AddComponent<MeshRenderer>();
        r.SetMesh(sphere);
        r.SetSharedMaterial(material);
        MaterialPropertyBlock block;
        block.SetColor("_BaseColor", BallColor(i));
        r.SetPropertyBlock(block);
    }
    // Sets every feature in both directions, because the materials, camera and render system keep
    // their values between frames. A feature switched on here but not off would leak into the next
    // plain frame.
    const auto look = [&](bool on) {
        material->SetCastShadow(on ? Material::ShadowShape::ROUND : Material::ShadowShape::NONE);
        ground->SetPattern(on ? glm::vec4(4, 5.2f, 9.5f, 13) : glm::vec4(0.0f));
        cam.SetSkyTopColor(on ? Color(0.33f, 0.56f, 0.95f, 1) : Color(0.0f));
        cam.SetFog(on ? 60.0f : 0.0f, on ? 190.0f : 0.0f, 0.75f);
        scene.Get<RenderSystem>().SetShadowGround(0.0f, 9.0f, on ? 30.0f : 0.0f);
    };
    for (bool on : {false, true}) {  // uploads and first growth of every array
        look(on);
        scene.Step(1.0f / 60.0f);
        glFinish();
    }
    std::vector<double> plain, full;
    int shadows = 0;
    // One iteration draws a plain and a full frame, so the library's own time covers both. The
    // separate figures come from the clock below, and alternating spreads slow drift of the
    // machine over both looks.
    for (auto _ : state)
        for (bool on : {false, true}) {
            // Switched before the clock starts, so the setters themselves are not counted.
            look(on);
            const auto t0 = std::chrono::steady_clock::now();
            scene.Step(1.0f / 60.0f);
            glFinish();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            (on ? full : plain).push_back(ms);
            // Read straight after a full frame, since the next plain frame replaces the
            // statistics.
            if (on) shadows = scene.Get<RenderSystem>().LastFrame().shadows;
        }
    const double p = Median(plain), f = Median(full);
    state.counters["plain_ms"] = p;
    state.counters["looks_ms"] = f;
    // The guard avoids dividing by zero. Medians of 4 ms plain and 6 ms full give 1.5.
    state.counters["ratio"] = p > 0.0 ? f / p : 0.0;
    state.counters["shadows"] = shadows;
    display->Detach(scene);
}

// A mat4 attribute takes four locations, 2 to 5, which is why the colour sits at 6. Normals go
// through the model matrix directly; that holds because the balls are scaled equally on all axes,
// and normalize removes the scale.
const char* kVs = R"(#version 330 core
layout(location = 0) in highp vec3 aPos;
layout(location = 1) in highp vec3 aNormal;
layout(location = 2) in highp mat4 iModel;
layout(location = 6) in highp vec4 iColor;
uniform highp mat4 uViewProj;
out highp vec4 vColor;
void main() {
    highp float d = max(dot(normalize(mat3(iModel) * aNormal), normalize(vec3(0.3, 0.8, -0.5))), 0.0);
    vColor = vec4(iColor.rgb * (0.35 + d), 1.0);
    gl_Position = uViewProj * iModel * vec4(aPos, 1.0);
})";
const char* kFs = R"(#version 330 core
in highp vec4 vColor;
out highp vec4 oColor;
void main() { oColor = vColor; })";

GLuint Shader(GLenum type, const char* src) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    return s;
}

void BM_BareInstancedDraw(benchmark::State& state) {
    auto display = Open();
    Screen::SetSize(kWidth, kHeight);
    Image probe;
    display->ReadPixels(probe);  // makes the context current and binds its framebuffer
    // The offscreen target need not be framebuffer 0, so the binding left by ReadPixels is
    // remembered for the draw loop.
    GLint fbo = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);

    GLuint prog = glCreateProgram();
    GLuint vs = Shader(GL_VERTEX_SHADER, kVs), fs = Shader(GL_FRAGMENT_SHADER, kFs);
    glAttachShader(prog, vs);
    glAttachShader(prog, fs);
    glLinkProgram(prog);
    const Mesh mesh = MeshShapes::Sphere();
    // All positions come first, then all normals, not interleaved. At 12 bytes per position, a
    // mesh of 100 vertices has its normals starting at byte 1200, the offset given to attribute 1.
    std::vector<float> verts;
    for (size_t i = 0; i < mesh.positions.size(); ++i)
        for (int k = 0; k < 3; ++k) verts.push_back(mesh.positions[i][k]);
    for (size_t i = 0; i < mesh.normals.size(); ++i)
        for (int k = 0; k < 3; ++k) verts.push_back(mesh.normals[i][k]);
    GLuint vao, vbo, ebo, ibo;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * 4), verts.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<void*>(mesh.positions.size() * 12));
    glGenBuffers(1, &ebo);
    // The vertex array object records this binding, so it must be bound before this call.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.indices.size() * 4), mesh.indices.data(), GL_STATIC_DRAW);
    std::vector<MeshInstance> instances(kBalls);
    for (int i = 0; i < kBalls; ++i)
        instances[static_cast<size_t>(i)] = {glm::scale(glm::translate(glm::mat4(1.0f), BallPosition(i)), glm::vec3(0.5f)),
                                             BallColor(i)};
    glGenBuffers(1, &ibo);
    // Must stay bound to GL_ARRAY_BUFFER from here on: the attribute pointers below capture it,
    // and the upload in the timed loop writes to whatever is bound there.
    glBindBuffer(GL_ARRAY_BUFFER, ibo);
    // Feeds the matrix one column per location: c = 3 goes to location 5 at byte 48. Divisor 1
    // advances the data once per ball instead of once per vertex.
    for (int c = 0; c < 4; ++c) {
        glEnableVertexAttribArray(static_cast<GLuint>(2 + c));
        glVertexAttribPointer(static_cast<GLuint>(2 + c), 4, GL_FLOAT, GL_FALSE, sizeof(MeshInstance),
                              reinterpret_cast<void*>(sizeof(glm::vec4) * static_cast<size_t>(c)));
        glVertexAttribDivisor(static_cast<GLuint>(2 + c), 1);
    }
    glEnableVertexAttribArray(6);
    // The colour is read right behind the 64-byte matrix, so this offset depends on the member
    // order of MeshInstance.
    glVertexAttribPointer(6, 4, GL_FLOAT, GL_FALSE, sizeof(MeshInstance), reinterpret_cast<void*>(sizeof(glm::mat4)));
    glVertexAttribDivisor(6, 1);

    // The same camera as the engine frame, built directly.
    const glm::mat4 pose = glm::translate(glm::mat4(1.0f), glm::vec3(0, 8, -12)) *
                           glm::mat4_cast(glm::quat(glm::radians(glm::vec3(25, 0, 0))));
    // Read from right to left: world to camera space, then a z flip, because this camera looks
    // along +z while glm::perspective expects -z, then projection.
    const glm::mat4 viewProj = glm::perspective(glm::radians(60.0f), float(kWidth) / kHeight, 0.3f, 1000.0f) *
                               glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1)) * glm::inverse(pose);
    glUseProgram(prog);
    glUniformMatrix4fv(glGetUniformLocation(prog, "uViewProj"), 1, GL_FALSE, glm::value_ptr(viewProj));
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    // The z flip mirrors the image and reverses the winding seen on screen, so this setting and
    // the flip must change together.
    glFrontFace(GL_CW);
    glViewport(0, 0, kWidth, kHeight);
    for (auto _ : state) {
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(fbo));
        glClearColor(0.19f, 0.3f, 0.47f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Uploading inside the loop makes the baseline pay for the instance transfer as well as
        // the draw. The buffer name stays the same, so the attribute setup remains valid.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances.size() * sizeof(MeshInstance)), instances.data(),
                     GL_STREAM_DRAW);
        glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(mesh.indices.size()), GL_UNSIGNED_INT, nullptr, kBalls);
        glFinish();
    }
    // These deletions need the context, so they run before display is destroyed on return.
    glDeleteBuffers(1, &vbo);
    glDeleteBuffers(1, &ebo);
    glDeleteBuffers(1, &ibo);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(prog);
    glDeleteShader(vs);
    glDeleteShader(fs);
}
}  // namespace

BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareInstancedDraw)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
// The fixed count gives 40 samples per look for each ball count.
BENCHMARK(BM_ShadowCost)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK_MAIN();
