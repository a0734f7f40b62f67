// Steady frames allocate nothing: every operator new on the test thread is counted while a scene
// of meshes, particles, sprites, world text and a UI canvas renders (through a device that only
// accepts the draws, so the count is the engine's own).
#include <gtest/gtest.h>

#include "engine/MeshShapes.h"
#include "engine/Particles.h"
#include "engine/Render.h"
#include "engine/Screen.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "support/AllocationCounter.h"

using namespace engine;

namespace {
// Renders scenes through a device that drops every draw, and reads an allocation counter around
// the steps or calls under test. The first test fills a scene, steps it until its buffers have
// grown, then expects thirty more steps to allocate nothing; the render system's figures for the
// last frame show that the scene really was drawn. The second calls a particle system's wake and
// play directly, once unprepared and once built ahead. Counting starts after the setup in both,
// because the setup allocates too.
class AcceptingDevice : public GraphicsDevice {
public:
    void BeginFrame(int, int) override { calls = 0; }
    void SetViewport(int, int, int, int) override {}
    void Clear(bool, const glm::vec4&, bool) override {}
    void DrawMeshInstanced(const std::shared_ptr<const Mesh>&, const MeshInstance*, size_t, const glm::mat4&,
                           const Lighting&, bool, bool) override { ++calls; }
    void DrawQuads(const QuadVertex*, size_t, const Texture*, const glm::mat4&, bool) override { ++calls; }
    void EndFrame() override {}
    int DrawCalls() const override { return calls; }
    int calls = 0;
};
}  // namespace

TEST(RenderAllocation, SteadyFramesAllocateNothing) {
    if (!test_support::AllocationCountingAvailable()) GTEST_SKIP() << "allocation counting needs the plain operator new";
    Time::Reset();
    Screen::SetSize(540, 960);
    Scene scene;
    AcceptingDevice device;
    scene.Get<RenderSystem>().SetDevice(&device);
    scene.SetRenderEnabled(true);
    Node& cam = scene.CreateNode("Camera");
    cam.SetTag("MainCamera");
    cam.SetPosition({0, 0, -10});
    Camera& camera = cam.AddComponent<Camera>();
    camera.SetSkyTopColor(Color(0.3f, 0.5f, 1.0f, 1.0f));
    camera.SetFog(20.0f, 100.0f);
    auto material = std::make_shared<Material>("Ball");
    material->SetCastShadow(Material::ShadowShape::ROUND);
    material->SetPattern(glm::vec4(4, 5, 9, 13));
    // A grid of 20 columns and 10 rows: the integer division makes i = 45 land at x 5, y 2. Odd
    // and even balls alternate between two meshes but share one material.
    for (int i = 0; i < 200; ++i) {
        Node& n = scene.CreateNode("Ball");
        n.SetPosition({float(i % 20), float(i / 20), 0});
        auto& r = n.AddComponent<MeshRenderer>();
        r.SetMesh(MeshShapes::Builtin(i % 2 ? "sphere" : "box"));
        r.SetSharedMaterial(material);
        MaterialPropertyBlock block;
        block.SetColor("_BaseColor", Color(1, 0, 0, 1));
        r.SetPropertyBlock(block);
    }
    Node& fx = scene.CreateNode("fx");
    auto& ps = fx.AddComponent<ParticleSystem>();
    ps.main.loop = true;
    // Three steps of 1/60 s make up one cycle, so the looping effect passes its end many times
    // within the thirty counted frames.
    ps.main.duration = 0.05f;
    fx.AddComponent<ParticleSystemRenderer>();
    ps.Play();
    scene.CreateNode("sprite").AddComponent<SpriteRenderer>().SetSprite(Sprite::Builtin("glow"));
    scene.CreateNode("label").AddComponent<TextMesh>().SetText("x5");
    Node& canvas = scene.CreateNode("HUD");
    canvas.AddComponent<Canvas>();
    canvas.AddComponent<UIRect>();
    canvas.AddComponent<CanvasScaler>().SetReferenceResolution({1080, 1920});
    Node& panel = scene.CreateNode("Panel", &canvas);
    panel.AddComponent<UIRect>().SetSizeDelta({400, 200});
    panel.AddComponent<UIImage>();
    panel.AddComponent<Shadow>();
    Node& label = scene.CreateNode("Score", &panel);
    label.AddComponent<UIRect>();
    label.AddComponent<Text>().SetText("Best: <color=#ff0000ff>12</color>");

    for (int i = 0; i < 10; ++i) scene.Step(1.0f / 60.0f);  // buffers grow to their size
    test_support::StartCountingAllocations();
    for (int i = 0; i < 30; ++i) scene.Step(1.0f / 60.0f);
    EXPECT_EQ(test_support::StopCountingAllocations(), 0);
    // The balls account for exactly 200 instances, so a larger number needs at least one live
    // particle. Without these lower bounds a frame that drew nothing would also pass the zero
    // check.
    EXPECT_GT(scene.Get<RenderSystem>().LastFrame().meshInstances, 200) << "particles were drawn too";
    EXPECT_GT(scene.Get<RenderSystem>().LastFrame().quads, 10);
    EXPECT_GT(scene.Get<RenderSystem>().LastFrame().shadows, 50) << "shadows were placed too";
}

// A pooled effect's clone built ahead has its particle buffer already: the frame whose fill wakes
// it takes nothing from the heap for it, and the buffer holds the system's most particles.
TEST(RenderAllocation, AParticleSystemPreparedAheadWakesWithoutTheHeap) {
    if (!test_support::AllocationCountingAvailable()) GTEST_SKIP() << "allocation counting needs the plain operator new";
    Time::Reset();
    Scene scene;
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared ahead" : "not prepared");
        // The open batch holds back the scene's own wake, so the particle limit can be set first
        // and the direct call to Awake below is the one that gets measured.
        scene.BeginBatch();
        Node& fx = scene.CreateNode("fx");
        auto& ps = fx.AddComponent<ParticleSystem>();
        // Set before BuiltAhead and Awake, because the buffer they reserve is sized from this
        // limit.
        ps.main.maxParticles = 300;
        if (prepared) ps.BuiltAhead();
        test_support::StartCountingAllocations();
        ps.Awake();  // what the wake does, apart from the scene's own lists
        // The count is taken before EndBatch, which keeps the scene's own work on waking the node
        // out of it.
        const long taken = test_support::StopCountingAllocations();
        scene.EndBatch();
        if (prepared)
            EXPECT_EQ(taken, 0);
        else
            EXPECT_GT(taken, 0) << "the wake takes the buffer from the heap otherwise";
        EXPECT_GE(ps.Particles().capacity(), 300u);
        ps.main.loop = false;
        // The burst equals the limit of 300, so it fills the reserved buffer to the brim. Play
        // emits it at once: the count below is read without a step in between.
        ps.burstCount = 300;
        test_support::StartCountingAllocations();
        ps.Play();
        EXPECT_EQ(test_support::StopCountingAllocations(), 0) << "a full burst fits";
        EXPECT_EQ(ps.ParticleCount(), 300u);
    }
}
