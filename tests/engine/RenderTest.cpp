// Property blocks, cameras, batching and generated meshes, checked without a GPU: a recording
// device stands in for the GL backend.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include <glm/gtc/epsilon.hpp>

#include "engine/MeshShapes.h"
#include "engine/Particles.h"
#include "engine/Render.h"
#include "engine/SceneFile.h"
#include "engine/Screen.h"
#include "engine/Time.h"

using namespace engine;

namespace {
// Drives small scenes one step at a time and checks what the render system hands to its device,
// along with cameras, built-in meshes, property blocks and scene files. A test that looks at
// drawing attaches a recording device, enables rendering and makes a camera, then steps the scene
// and reads the device's lists. Those lists start afresh with each frame, so they describe the
// latest one. The fixture supplies the scene, a known screen size and helpers for balls and
// cameras. The expected numbers follow from that screen and from the camera's place at z = -10.
constexpr float kDt = 1.0f / 60.0f;

class RecordingDevice : public GraphicsDevice {
public:
    // One instanced draw. The instances are copied because the engine reuses its arrays from frame
    // to frame; the mesh pointer does not own the mesh and is good for telling meshes apart, not
    // for keeping one alive.
    struct MeshDraw {
        const Mesh* mesh;
        std::vector<MeshInstance> instances;
        bool blend;
    };
    std::vector<MeshDraw> meshDraws;
    std::vector<std::vector<ShadowInstance>> shadowDraws;
    size_t quadVertices = 0;
    int calls = 0;
    // Forgets the previous frame, so after several steps a test sees the last one and not a sum.
    void BeginFrame(int, int) override {
        meshDraws.clear();
        shadowDraws.clear();
        quadVertices = 0;
        calls = 0;
    }
    void DrawShadows(const ShadowInstance* s, size_t n, const glm::mat4&, const Lighting&) override {
        shadowDraws.emplace_back(s, s + n);
        ++calls;
    }
    void SetViewport(int, int, int, int) override {}
    void Clear(bool, const glm::vec4&, bool) override {}
    void DrawMeshInstanced(const std::shared_ptr<const Mesh>& mesh, const MeshInstance* inst, size_t n,
                           const glm::mat4&, const Lighting&, bool, bool blend) override {
        meshDraws.push_back({mesh.get(), std::vector<MeshInstance>(inst, inst + n), blend});
        ++calls;
    }
    void DrawQuads(const QuadVertex*, size_t n, const Texture*, const glm::mat4&, bool) override {
        // Counts vertices, not quads.
        quadVertices += n;
        ++calls;
    }
    void EndFrame() override {}
    int DrawCalls() const override { return calls; }
};

// Compares component by component with an absolute tolerance, not by distance. The overload for
// positions below is looser by default, since its values have mostly been through matrices.
bool Near(const glm::vec4& a, const glm::vec4& b) { return glm::all(glm::epsilonEqual(a, b, 1e-5f)); }
bool Near(const glm::vec3& a, const glm::vec3& b, float eps = 1e-3f) { return glm::all(glm::epsilonEqual(a, b, eps)); }

// Each test gets a new fixture and so an empty scene. The scene is a member and is built before
// SetUp runs; the clock and the screen size are global state, which is why they are set again for
// each test.
class RenderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Time::Reset();
        Screen::SetSize(540, 960);
    }
    // The returned reference belongs to the scene's node. Callers use it to tint, hide or move the
    // ball afterwards.
    MeshRenderer& Ball(const std::string& name, const glm::vec3& at, std::shared_ptr<Material> material) {
        Node& n = scene.CreateNode(name);
        n.SetPosition(at);
        auto& r = n.AddComponent<MeshRenderer>();
        r.SetMesh(MeshShapes::Builtin("sphere"));
        r.SetSharedMaterial(std::move(material));
        return r;
    }
    // Stands ten units behind the origin and, unturned, looks along +z, so objects near the origin
    // are in view.
    Camera& MakeCamera(const std::string& tag = "MainCamera") {
        Node& n = scene.CreateNode("Camera");
        n.SetTag(tag);
        n.SetPosition({0, 0, -10});
        return n.AddComponent<Camera>();
    }
    Scene scene;
};
}  // namespace

TEST(PropertyBlock, ReadModifyWriteKeepsOtherOverridesAndClearRemovesAll) {
    Scene scene;
    Node& n = scene.CreateNode("r");
    auto material = std::make_shared<Material>("Shared", Color(0.2f, 0.3f, 0.4f, 1.0f));
    auto& r = n.AddComponent<MeshRenderer>();
    r.SetSharedMaterial(material);
    EXPECT_FALSE(r.HasPropertyBlock());
    EXPECT_TRUE(Near(r.EffectiveColor(), material->GetColor()));

    MaterialPropertyBlock block;
    // Reading first and writing the whole block back is how one override is changed without losing
    // the others, because SetPropertyBlock replaces the full set.
    r.GetPropertyBlock(block);
    block.SetColor("_Color", Color(1, 0, 0, 1));
    block.SetColor("_Glow", Color(0, 0, 1, 1));
    r.SetPropertyBlock(block);
    EXPECT_TRUE(Near(r.EffectiveColor(), Color(1, 0, 0, 1))) << "the classic colour applies without a base colour";

    MaterialPropertyBlock again;
    // Planted so that the read below has something to wipe out. If reading merged instead of
    // replacing, this key would leak into the renderer on the next write.
    again.SetColor("stale", Color(1));
    r.GetPropertyBlock(again);
    EXPECT_FALSE(again.HasColor("stale")) << "reading replaces what the block held";
    again.SetColor("_BaseColor", Color(0, 1, 0, 1));
    r.SetPropertyBlock(again);

    MaterialPropertyBlock read;
    r.GetPropertyBlock(read);
    // _Color and _Glow from the first write plus _BaseColor from the second.
    EXPECT_EQ(read.Size(), 3u);
    EXPECT_TRUE(Near(read.GetColor("_Color"), Color(1, 0, 0, 1)));
    EXPECT_TRUE(Near(read.GetColor("_Glow"), Color(0, 0, 1, 1)));
    EXPECT_TRUE(Near(r.EffectiveColor(), Color(0, 1, 0, 1))) << "_BaseColor wins over _Color";
    EXPECT_TRUE(Near(material->GetColor(), Color(0.2f, 0.3f, 0.4f, 1.0f))) << "the shared material is untouched";

    read.Clear();
    // Setting an empty block counts as having none, so the renderer falls back to its material's
    // colour.
    r.SetPropertyBlock(read);
    EXPECT_FALSE(r.HasPropertyBlock());
    MaterialPropertyBlock empty;
    r.GetPropertyBlock(empty);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(Near(r.EffectiveColor(), material->GetColor()));
}

TEST_F(RenderFixture, OneInstancedDrawPerMeshAndMaterialWithPerRendererColours) {
    RecordingDevice device;
    scene.Get<RenderSystem>().SetDevice(&device);
    scene.SetRenderEnabled(true);
    MakeCamera();
    auto red = std::make_shared<Material>("A", Color(1, 0, 0, 1));
    auto blue = std::make_shared<Material>("B", Color(0, 0, 1, 1));
    for (int i = 0; i < 5; ++i) Ball("a" + std::to_string(i), {float(i), 0, 0}, red);
    MeshRenderer& tinted = Ball("tinted", {0, 2, 0}, red);
    MaterialPropertyBlock block;
    block.SetColor("_BaseColor", Color(0, 1, 0, 1));
    // The tint travels with the instance and not with the material, so this ball stays in the same
    // draw as the five plain red ones.
    tinted.SetPropertyBlock(block);
    Ball("b", {0, -2, 0}, blue);
    MeshRenderer& hidden = Ball("hidden", {0, -4, 0}, blue);
    hidden.GetNode().SetActive(false);
    Node& boxNode = scene.CreateNode("box");
    auto& box = boxNode.AddComponent<MeshRenderer>();
    box.SetMesh(MeshShapes::Builtin("box"));
    box.SetSharedMaterial(red);

    scene.Step(kDt);
    ASSERT_EQ(device.meshDraws.size(), 3u) << "sphere+red, sphere+blue, box+red";
    int green = 0;
    for (const auto& d : device.meshDraws)
        for (const MeshInstance& inst : d.instances) green += Near(inst.color, Color(0, 1, 0, 1));
    // Five plain balls and the tinted one. The draws come in the order in which their mesh and
    // material pairs were first added: red spheres, the blue sphere, then the box.
    EXPECT_EQ(device.meshDraws[0].instances.size(), 6u);
    EXPECT_EQ(device.meshDraws[1].instances.size(), 1u) << "an inactive renderer is not drawn";
    EXPECT_EQ(device.meshDraws[2].instances.size(), 1u);
    EXPECT_EQ(green, 1);
    // 6 + 1 + 1 instances; the hidden ball is not counted.
    EXPECT_EQ(scene.Get<RenderSystem>().LastFrame().meshInstances, 8);

    // The instance arrays are reused: a second frame draws the same, not twice as much.
    scene.Step(kDt);
    EXPECT_EQ(device.meshDraws[0].instances.size(), 6u);
}

// Renderers leave the list by their stored place (a crowd's losses hide thousands at once) and
// the rest keep their order; hidden ones and ones shown again are drawn once each.
TEST_F(RenderFixture, HiddenRenderersLeaveAndTheRestKeepTheirOrder) {
    RecordingDevice device;
    scene.Get<RenderSystem>().SetDevice(&device);
    scene.SetRenderEnabled(true);
    MakeCamera();
    auto red = std::make_shared<Material>("A", Color(1, 0, 0, 1));
    std::vector<MeshRenderer*> balls;
    for (int i = 0; i < 12; ++i) balls.push_back(&Ball("a" + std::to_string(i), {float(i), 0, 0}, red));
    // Steps one frame and lists the x of every drawn instance in draw order. Ball i stands at x =
    // i, so the list names the balls; rounding removes float noise from the matrix's translation
    // column.
    auto drawnX = [&] {
        scene.Step(kDt);
        std::vector<int> xs;
        for (const auto& d : device.meshDraws)
            for (const MeshInstance& inst : d.instances) xs.push_back(static_cast<int>(std::lround(inst.model[3].x)));
        return xs;
    };
    // Hides eight of the twelve, including a run of six neighbours, so that removals meet places
    // already vacated by earlier ones.
    for (int i : {1, 3, 4, 5, 6, 7, 8, 10}) balls[static_cast<size_t>(i)]->GetNode().SetActive(false);
    EXPECT_EQ(drawnX(), (std::vector<int>{0, 2, 9, 11}));
    // The repeated calls must change nothing: a second activation may not add the ball twice, and
    // a second deactivation may not remove some other one. Ball 5 comes back at the end of the
    // list, not in its old place, hence 0, 9, 11, 5.
    balls[5]->GetNode().SetActive(true);
    balls[5]->GetNode().SetActive(true);
    balls[2]->GetNode().SetActive(false);
    balls[2]->GetNode().SetActive(false);
    EXPECT_EQ(drawnX(), (std::vector<int>{0, 9, 11, 5}));
    // Four of the balls are active already. A total of twelve shows that these were not added
    // again.
    for (MeshRenderer* b : balls) b->GetNode().SetActive(true);
    EXPECT_EQ(drawnX().size(), 12u);
}

// Shaders' variants are compiled at their first draw: a scene load draws every state once before
// the first frame (lit and unlit, opaque and blended meshes; quads with and without depth test),
// and only for the first load on a device.
TEST(RenderWarmUp, FirstLoadDrawsEveryStateOnceAndLeavesTheTargetCleared) {
    struct StateLog : RecordingDevice {
        // These tallies are not touched by BeginFrame, which resets the base class's records
        // alone. They therefore cover all the frames of a warm-up, while meshDraws shows just the
        // last.
        std::map<std::pair<bool, bool>, int> meshStates;
        std::map<bool, int> quadStates;
        int clears = 0;
        void DrawMeshInstanced(const std::shared_ptr<const Mesh>& m, const MeshInstance* i, size_t n, const glm::mat4& vp,
                               const Lighting& l, bool unlit, bool blend) override {
            ++meshStates[{unlit, blend}];
            RecordingDevice::DrawMeshInstanced(m, i, n, vp, l, unlit, blend);
        }
        void DrawQuads(const QuadVertex* v, size_t n, const Texture* t, const glm::mat4& m, bool depthTest) override {
            ++quadStates[depthTest];
            RecordingDevice::DrawQuads(v, n, t, m, depthTest);
        }
        // Counts a clear when it covers both colour and depth; a partial one adds nothing.
        void Clear(bool color, const glm::vec4&, bool depth) override { clears += color && depth; }
    } device;
    Time::Reset();
    Screen::SetSize(540, 960);
    // Declared after the device and so destroyed before it, which keeps the device alive for as
    // long as the render system points at it.
    Scene scene;
    scene.Get<RenderSystem>().SetDevice(&device);
    // The scene has no content, so the draws recorded during the load come from the warm-up.
    scene.AddSceneToList("empty", [](Scene&) {});
    scene.LoadSceneNow(0);
    // Two flags, unlit and blend, give 2 x 2 = 4 combinations, each expected exactly once.
    EXPECT_EQ(device.meshStates.size(), 4u);
    for (const auto& [state, n] : device.meshStates) EXPECT_EQ(n, 1) << state.first << state.second;
    EXPECT_EQ(device.quadStates, (std::map<bool, int>{{false, 1}, {true, 1}}));
    EXPECT_GE(device.clears, 2) << "cleared before and after";
    EXPECT_EQ(device.meshDraws.size(), 0u) << "the last frame of the warm-up draws nothing";
    // Emptied so that an entry found after the second load can only come from that load.
    device.meshStates.clear();
    scene.LoadSceneNow(0);
    EXPECT_TRUE(device.meshStates.empty()) << "a restart compiles nothing again";
}

TEST_F(RenderFixture, MainCameraIsTheTaggedOneElseTheMarkedOne) {
    EXPECT_EQ(Camera::Main(), nullptr);
    Camera& marked = MakeCamera("Untagged");
    // A camera without the tag does not become the main one merely by being the sole camera; it
    // has to be marked.
    EXPECT_EQ(Camera::Main(), nullptr);
    marked.SetMain(true);
    EXPECT_EQ(Camera::Main(), &marked);
    Camera& tagged = MakeCamera("MainCamera");
    // The tag beats the mark, although the marked camera is older and still enabled. Once the
    // tagged one is disabled, the choice falls back to the marked one.
    EXPECT_EQ(Camera::Main(), &tagged);
    tagged.SetEnabled(false);
    EXPECT_EQ(Camera::Main(), &marked);

    // Found from an Awake that runs before the camera is enabled, as a game manager's does.
    struct Asker : Component {
        Camera* seen = nullptr;
        // A lower order wakes earlier, so this Awake runs ahead of components with the default
        // order.
        int ExecutionOrder() const override { return -100; }
        void Awake() override { seen = Camera::Main(); }
    };
    tagged.GetNode().SetTag("Untagged");
    // Within the batch both nodes are completed before anything wakes, so the lookup happens while
    // the new camera exists but is not yet enabled. It must still win over the marked camera,
    // which is enabled.
    scene.BeginBatch();
    Node& late = scene.CreateNode("Late");
    late.SetTag("MainCamera");
    Camera& lateCamera = late.AddComponent<Camera>();
    Asker& asker = scene.CreateNode("Asker").AddComponent<Asker>();
    scene.EndBatch();
    EXPECT_EQ(asker.seen, &lateCamera);
}

TEST_F(RenderFixture, CameraProjectsTheLeftHandedWorld) {
    Camera& cam = MakeCamera();
    // Straight ahead lands in the middle; +x to the right, +y up.
    glm::vec3 s = cam.WorldToScreenPoint({0, 0, 0});
    // The origin is ten units ahead of the camera, and z carries that depth. x and y are pixels:
    // the middle of 540 x 960 is (270, 480).
    EXPECT_TRUE(Near(s, {270, 480, 10}));
    EXPECT_GT(cam.WorldToScreenPoint({1, 0, 0}).x, 270.0f);
    EXPECT_GT(cam.WorldToScreenPoint({0, 1, 0}).y, 480.0f);
    // A ray through a projected point passes through the point.
    const glm::vec3 world(1.5f, -2.0f, 4.0f);
    const Ray ray = cam.ScreenPointToRay(cam.WorldToScreenPoint(world));
    // The nearest point on the ray to the original point. The dot product gives the distance along
    // the ray because the direction has unit length; if the ray passes through the point, the two
    // coincide.
    const glm::vec3 along = ray.origin + ray.direction * glm::dot(world - ray.origin, ray.direction);
    EXPECT_TRUE(Near(along, world, 1e-2f));
    EXPECT_TRUE(Near(cam.ScreenToWorldPoint(cam.WorldToScreenPoint(world)), world, 1e-2f));

    // Turned to look along +x, a point ahead on +x is centred and one at +z is on the left.
    cam.GetNode().SetPosition({0, 0, 0});
    // A yaw of 90 degrees turns forward from +z to +x and right from +x to -z, which is why +z
    // shows up on the left.
    cam.GetNode().SetEulerAngles({0, 90, 0});
    EXPECT_TRUE(Near(cam.WorldToScreenPoint({5, 0, 0}), {270, 480, 5}));
    EXPECT_LT(cam.WorldToScreenPoint({5, 0, 1}).x, 270.0f);

    // Orthographic: orthographicSize is half the view height in world units.
    cam.SetOrthographic(true);
    // With a half height of 4, a point 4 units up sits on the top edge: 480 + 4 / 4 * 480 = 960.
    cam.SetOrthographicSize(4.0f);
    EXPECT_NEAR(cam.WorldToScreenPoint({5, 4, 0}).y, 960.0f, 1e-2f);
    // The viewport rectangle shrinks the pixel area and the aspect with it.
    cam.SetRect({0, 0.25f, 1, 0.5f});
    // The rectangle covers the full width and the middle half of the height: 540 x 480 pixels
    // starting at y = 240. Its centre stays at 240 + 240 = 480, and the point 4 units up moves to
    // its top edge at 720. Screen coordinates stay relative to the whole screen, not to the
    // rectangle.
    EXPECT_NEAR(cam.Aspect(), 540.0f / 480.0f, 1e-5f);
    EXPECT_NEAR(cam.WorldToScreenPoint({5, 0, 0}).y, 480.0f, 1e-2f);
    EXPECT_NEAR(cam.WorldToScreenPoint({5, 4, 0}).y, 720.0f, 1e-2f);
}

TEST(MeshShapes, TrianglesFaceOutwardAndTheRingIsOpen) {
    for (const char* name : {"sphere", "box", "cylinder", "ramp", "ring", "quad"}) {
        auto mesh = MeshShapes::Builtin(name);
        ASSERT_TRUE(mesh) << name;
        ASSERT_EQ(mesh->positions.size(), mesh->normals.size());
        ASSERT_GT(mesh->TriangleCount(), 0u);
        glm::vec3 lo, hi;
        MeshShapes::Bounds(*mesh, lo, hi);
        // The middle of the bounding box lies inside a convex shape, so it can serve as the
        // reference for which way is out.
        const glm::vec3 centre = (lo + hi) * 0.5f;
        int inward = 0;
        for (size_t t = 0; t < mesh->indices.size(); t += 3) {
            const glm::vec3 a = mesh->positions[mesh->indices[t]], b = mesh->positions[mesh->indices[t + 1]],
                            c = mesh->positions[mesh->indices[t + 2]];
            // The order of the corners sets the direction of this normal, so a triangle wound the
            // wrong way points inward. It is not normalised: its length is twice the triangle's
            // area, so a degenerate triangle gives about zero and stays within the tolerance.
            const glm::vec3 n = glm::cross(b - a, c - a);
            // Convex shapes: every face points away from the centre.
            if (std::string(name) != "ring" && std::string(name) != "quad") inward += glm::dot(n, (a + b + c) / 3.0f - centre) < -1e-6f;
        }
        EXPECT_EQ(inward, 0) << name;
    }
    auto ring = MeshShapes::Builtin("ring");
    // Measures each vertex's distance from the y axis; none may come closer than the hole's radius
    // of 0.3, less a little rounding.
    for (const glm::vec3& p : ring->positions) EXPECT_GE(glm::length(glm::vec2(p.x, p.z)), 0.3f - 1e-4f);
    EXPECT_EQ(MeshShapes::Builtin("teapot"), nullptr);
}

TEST_F(RenderFixture, ParticleBurstLivesForItsDurationAndIsTintedByItsBlock) {
    RecordingDevice device;
    scene.Get<RenderSystem>().SetDevice(&device);
    scene.SetRenderEnabled(true);
    MakeCamera();
    Node& fx = scene.CreateNode("fx");
    auto& ps = fx.AddComponent<ParticleSystem>();
    // The system plays for longer than a particle lives, so its playing state can be told apart
    // from having particles.
    ps.main.duration = 0.5f;
    ps.main.startLifetime = 0.25f;
    ps.main.startColor = Color(1, 1, 1, 0.5f);
    auto& pr = fx.AddComponent<ParticleSystemRenderer>();
    MaterialPropertyBlock block;
    block.SetColor("_BaseColor", Color(1, 0, 0, 1));
    pr.SetPropertyBlock(block);

    EXPECT_FALSE(ps.IsPlaying());
    ps.Play();
    EXPECT_TRUE(ps.IsPlaying());
    // Play emits the burst immediately, before any step.
    EXPECT_EQ(ps.ParticleCount(), static_cast<size_t>(ps.burstCount));
    scene.Step(kDt);
    ASSERT_EQ(device.meshDraws.size(), 1u);
    // The block's colour is multiplied by the particle's own: (1, 0, 0, 1) times (1, 1, 1, 0.5)
    // gives a red with half alpha.
    EXPECT_TRUE(Near(device.meshDraws[0].instances[0].color, Color(1, 0, 0, 0.5f)));
    ps.Clear();
    EXPECT_EQ(ps.ParticleCount(), 0u);
    EXPECT_TRUE(ps.IsPlaying()) << "clearing does not stop the system";
    // Forty steps are about 0.67 s, past the duration of 0.5 s, so a system that does not loop has
    // stopped by itself.
    for (int i = 0; i < 40; ++i) scene.Step(kDt);
    EXPECT_FALSE(ps.IsPlaying());
}

TEST(RenderSceneFile, MaterialsSectionAndRendererFieldsLoadAndBadNamesAreRefused) {
    // The library outlives a single scene. It is emptied here and again at the end so that
    // materials from this test and from others do not mix.
    Material::ClearLibrary();
    const std::string text = R"({
        "materials": {"Ball": {"color": [1, 0.5, 0, 1]}, "Glass": {"color": [1, 1, 1, 0.5], "transparent": true}},
        "nodes": [
            {"name": "Ball", "components": [{"type": "MeshRenderer", "mesh": "sphere", "material": "Ball"}]},
            {"name": "Hole", "components": [{"type": "MeshRenderer", "mesh": "ring", "material": "Glass"}]},
            {"name": "Cam", "tag": "MainCamera", "components": [
                {"type": "Camera", "orthographic": true, "orthographicSize": 7, "rect": [0, 0.1, 1, 0.8]}]}
        ]})";
    Scene scene;
    SceneFile::Parse(text, "r.json")->BuildInto(scene);
    auto* ball = scene.Find("Ball")->GetComponent<MeshRenderer>();
    auto* hole = scene.Find("Hole")->GetComponent<MeshRenderer>();
    // Compares pointers: asking for a built-in mesh by the same name again yields the same shared
    // object.
    EXPECT_EQ(ball->GetMesh(), MeshShapes::Builtin("sphere"));
    EXPECT_TRUE(Near(ball->EffectiveColor(), Color(1, 0.5f, 0, 1)));
    EXPECT_TRUE(hole->GetSharedMaterial()->Transparent());
    EXPECT_EQ(Material::Find("Ball"), ball->GetSharedMaterial()) << "renderers share the library material";
    ASSERT_EQ(Camera::Main(), scene.Find("Cam")->GetComponent<Camera>());
    EXPECT_TRUE(Camera::Main()->Orthographic());
    EXPECT_EQ(Camera::Main()->OrthographicSize(), 7.0f);
    EXPECT_TRUE(Near(Camera::Main()->Rect(), glm::vec4(0, 0.1f, 1, 0.8f)));

    // Each entry pairs a faulty file with a piece of the message it must produce: an unknown mesh,
    // an unknown material key named by its path, and a colour with three numbers in place of four.
    const std::pair<std::string, std::string> bad[] = {
        {R"({"nodes": [{"name": "B", "components": [{"type": "MeshRenderer", "mesh": "teapot"}]}]})", "no mesh named 'teapot'"},
        {R"({"materials": {"M": {"colour": [1, 1, 1, 1]}}, "nodes": []})", "/materials/M/colour"},
        {R"({"materials": {"M": {"color": [1, 1, 1]}}, "nodes": []})", "array of 4 numbers"},
    };
    for (const auto& [file, reason] : bad) {
        try {
            // A new scene for each file, inside the try block, so whatever was built before the
            // error is destroyed with it and cannot affect the next entry.
            Scene s;
            SceneFile::Parse(file, "r.json")->BuildInto(s);
            ADD_FAILURE() << "accepted " << file;
        } catch (const AssetError& e) {
            // Checks the reason as well as the refusal, since a file turned down for some other
            // mistake would otherwise pass.
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
    }
    Material::ClearLibrary();
}

// Every casting renderer of the frame shares one shadow draw. A blob lies on the ground right
// under its caster (where a falling ball lands), grows fainter and wider with height, is gone
// past the fade height, and a caster below the ground (a ball in a hole) casts none.
TEST_F(RenderFixture, ShadowsShareOneDrawAndFadeWithHeight) {
    RecordingDevice device;
    scene.Get<RenderSystem>().SetDevice(&device);
    scene.SetRenderEnabled(true);
    // Ground at y = 0, with shadows fading out by a height of 8.
    scene.Get<RenderSystem>().SetShadowGround(0.0f, 8.0f);
    MakeCamera();
    auto balls = std::make_shared<Material>("Balls");
    balls->SetCastShadow(Material::ShadowShape::ROUND);
    auto walls = std::make_shared<Material>("Walls");
    walls->SetCastShadow(Material::ShadowShape::BOX);
    auto plain = std::make_shared<Material>("Plain");
    // The balls have a radius of 0.5, so this one touches the ground, the next has its underside 4
    // units up, and the one at 9 is past the fade height. The one at -0.6 lies wholly below the
    // ground.
    Ball("onGround", {1, 0.5f, 3}, balls);
    Ball("inAir", {-2, 4.5f, 6}, balls);
    Ball("tooHigh", {0, 9.0f, 6}, balls);
    Ball("inHole", {0, -0.6f, 6}, balls);
    Ball("noShadow", {4, 0.5f, 6}, plain);
    MeshRenderer& wall = Ball("wall", {0, 1.25f, 10}, walls);
    wall.SetMesh(MeshShapes::Builtin("box"));
    wall.GetNode().SetLocalScale({16, 2.5f, 1.5f});
    scene.Step(kDt);

    ASSERT_EQ(device.shadowDraws.size(), 1u) << "one instanced pass for every shadow";
    const std::vector<ShadowInstance>& s = device.shadowDraws[0];
    ASSERT_EQ(s.size(), 3u) << "ground ball, ball in the air and wall; not the faded, sunk or plain ones";
    EXPECT_EQ(scene.Get<RenderSystem>().LastFrame().shadows, 3);
    const ShadowInstance *ground = nullptr, *air = nullptr, *box = nullptr;
    // Sorts the three instances without relying on their order: shape.x tells box from round, and
    // the two round ones stand on opposite sides of x = 0.
    for (const ShadowInstance& i : s) (i.shape.x < 0.5f ? box : (i.model[3].x > 0.0f ? ground : air)) = &i;
    ASSERT_TRUE(ground && air && box);
    // The blob lies 0.03 above the ground plane, not exactly on it.
    EXPECT_TRUE(Near(glm::vec3(ground->model[3]), {1, 0.03f, 3}, 1e-3f));
    EXPECT_TRUE(Near(glm::vec3(air->model[3]), {-2, 0.03f, 6}, 1e-3f)) << "straight under the ball";
    EXPECT_NEAR(ground->shape.w, 1.0f, 1e-5f);
    EXPECT_LT(air->shape.w, ground->shape.w * 0.6f);
    EXPECT_GT(air->shape.y, ground->shape.y);
    // The wall is a unit box scaled to 16 x 2.5 x 1.5, so its half sizes on the ground are 8 and
    // 0.75; the soft edge adds 0.6 to each.
    EXPECT_NEAR(box->shape.y, 8.0f + 0.6f, 1e-3f) << "half the wall's width plus the soft edge";
    EXPECT_NEAR(box->shape.z, 0.75f + 0.6f, 1e-3f);
    // The scene belongs to the fixture and outlives this local device, so the render system has to
    // let go of it before the function returns.
    scene.Get<RenderSystem>().SetDevice(nullptr);
}

// A body in flight casts its shadow where its fall meets the ground; one rolling on the ground,
// or just placed (a pooled ball showing up elsewhere), casts it straight under itself.
TEST_F(RenderFixture, AShadowInFlightFallsWhereTheBodyWillLand) {
    RecordingDevice device;
    scene.Get<RenderSystem>().SetDevice(&device);
    scene.SetRenderEnabled(true);
    const float g = 30.0f;
    // The third argument is the gravity used to predict the fall. The fade height of 50 keeps the
    // flying ball's shadow well within the visible range.
    scene.Get<RenderSystem>().SetShadowGround(0.0f, 50.0f, g);
    MakeCamera();
    auto balls = std::make_shared<Material>("Balls");
    balls->SetCastShadow(Material::ShadowShape::ROUND);
    MeshRenderer& flying = Ball("flying", {0, 5.5f, 0}, balls);
    MeshRenderer& rolling = Ball("rolling", {4, 0.5f, 0}, balls);
    // Finds a body's shadow by x alone and returns its ground position, so .y of the result is the
    // world's z. The 3 unit window is enough to separate the two: the flying ball's shadow ends up
    // near x = 0.59, about 3.4 from the ball at x = 4.
    const auto shadowOf = [&](const MeshRenderer& r) {
        for (const ShadowInstance& s : device.shadowDraws.at(0))
            if (std::abs(s.model[3].x - r.GetNode().Position().x) < 3.0f) return glm::vec2(s.model[3].x, s.model[3].z);
        ADD_FAILURE() << "no shadow for " << r.GetNode().Name();
        return glm::vec2(0.0f);
    };
    scene.Step(kDt);
    EXPECT_NEAR(shadowOf(flying).y, 0.0f, 1e-4f) << "no velocity on the first frame it is drawn";
    const glm::vec3 v(1.0f, 0.0f, 12.0f);  // level flight, 5 units above the ground at its bottom
    // The velocity is never passed in; it comes from how far the node moved since the last drawn
    // frame. One step of v moves the ball 12 / 60 = 0.2 along z.
    flying.GetNode().SetPosition(flying.GetNode().Position() + v * kDt);
    rolling.GetNode().SetPosition(rolling.GetNode().Position() + glm::vec3(0, 0, 12) * kDt);
    scene.Step(kDt);
    // The time to fall 5 units from level flight, from h = g * t * t / 2: sqrt(10 / 30) is about
    // 0.58 s. In that time the ball covers some 6.9 units in z, so its shadow belongs near 0.2 +
    // 6.9 = 7.1.
    const float t = std::sqrt(2.0f * 5.0f / g);
    const glm::vec3 p = flying.GetNode().Position();
    EXPECT_NEAR(shadowOf(flying).x, p.x + v.x * t, 1e-2f);
    EXPECT_NEAR(shadowOf(flying).y, p.z + v.z * t, 1e-2f);
    EXPECT_NEAR(shadowOf(rolling).y, rolling.GetNode().Position().z, 1e-4f) << "on the ground: straight under";
    scene.Get<RenderSystem>().SetDevice(nullptr);
}
