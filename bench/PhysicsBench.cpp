// Cost of one physics step (sync in, Bullet step, sync out, contact scan and delivery) for the two
// loads the game puts on it: a crowd of kinematic trigger balls moved every step among trigger
// volumes, and a heap of dynamic balls resting on a ground. Not a test: numbers only.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "engine/Physics.h"
#include "engine/Time.h"

#include "support/CountingAllocator.inc"

using namespace engine;

namespace {

class Counter : public Component {
public:
    void OnTriggerEnter(Collider&) override { ++enters; }
    void OnTriggerExit(Collider&) override { ++exits; }
    static inline int64_t enters = 0;
    static inline int64_t exits = 0;
};

// 2,000 balls in a 40 x 50 block (spacing in ball diameters as given) sliding forward through 50
// trigger boxes laid across a 100-unit course, swaying sideways like a steered crowd.
void KinematicCrowd(benchmark::State& state) {
    const float spacing = static_cast<float>(state.range(0)) / 100.0f;
    Time::Reset();
    Scene scene;
    PhysicsWorld& world = scene.Get<PhysicsWorld>();
    for (int i = 0; i < 50; ++i) {
        Node& gate = scene.CreateNode("Gate");
        gate.SetPosition({(i % 3 - 1) * 8.0f, 0.5f, 2.0f * i});
        auto& box = gate.AddComponent<BoxCollider>();
        box.SetSize({12.0f, 3.0f, 0.5f});
        box.SetIsTrigger(true);
    }
    std::vector<Node*> balls;
    std::vector<glm::vec3> home;
    for (int i = 0; i < 2000; ++i) {
        Node& ball = scene.CreateNode("Ball");
        const glm::vec3 p((i % 40 - 20) * spacing, 0.5f, (i / 40) * spacing);
        ball.SetPosition(p);
        ball.AddComponent<RigidBody>().SetIsKinematic(true);
        ball.AddComponent<SphereCollider>().SetIsTrigger(true);
        ball.AddComponent<Counter>();
        balls.push_back(&ball);
        home.push_back(p);
    }
    world.StepOnce();
    Counter::enters = Counter::exits = 0;
    int64_t step = 0;
    int64_t allocationsBefore = 0;
    for (auto _ : state) {
        ++step;
        const float z = std::fmod(step * 0.1f, 100.0f);
        const float sway = 3.0f * std::sin(step * 0.05f);
        for (size_t i = 0; i < balls.size(); ++i) balls[i]->SetPosition(home[i] + glm::vec3(sway, 0.0f, z));
        world.StepOnce();
        if (step == 1000) allocationsBefore = g_allocations;  // one lap of the course: pools are full
    }
    if (step > 1000)
        state.counters["allocs/step"] =
            static_cast<double>(g_allocations - allocationsBefore) / static_cast<double>(step - 1000);
    state.counters["pairs"] = static_cast<double>(world.PairCount());
    state.counters["events/step"] = static_cast<double>(Counter::enters + Counter::exits) / static_cast<double>(step);
}
// Spacing 1.2 diameters: balls apart; 0.95: neighbours overlap, as in a packed formation.
BENCHMARK(KinematicCrowd)->Arg(120)->Arg(95)->Iterations(3000)->Unit(benchmark::kMicrosecond);

// 2,000 dynamic balls dropped onto a ground box, kept awake so every step solves the contacts.
void DynamicHeap(benchmark::State& state) {
    Time::Reset();
    Scene scene;
    PhysicsWorld& world = scene.Get<PhysicsWorld>();
    Node& ground = scene.CreateNode("Ground");
    ground.SetPosition({0, -0.5f, 0});
    ground.AddComponent<BoxCollider>().SetSize({200, 1, 200});
    std::vector<RigidBody*> bodies;
    for (int i = 0; i < 2000; ++i) {
        Node& ball = scene.CreateNode("Ball");
        ball.SetPosition({(i % 45 - 22) * 1.1f, 0.6f + (i % 7) * 0.05f, (i / 45) * 1.1f});
        bodies.push_back(&ball.AddComponent<RigidBody>());
        ball.AddComponent<SphereCollider>();
    }
    for (int i = 0; i < 60; ++i) world.StepOnce();
    int64_t step = 0;
    for (auto _ : state) {
        if (++step % 60 == 0) {
            state.PauseTiming();
            for (RigidBody* b : bodies) b->WakeUp();
            state.ResumeTiming();
        }
        world.StepOnce();
    }
    int sleeping = 0;
    for (RigidBody* b : bodies) sleeping += b->IsSleeping() ? 1 : 0;
    state.counters["pairs"] = static_cast<double>(world.PairCount());
    state.counters["sleeping"] = sleeping;
}
BENCHMARK(DynamicHeap)->Unit(benchmark::kMicrosecond);

// Tearing down a packed crowd of 2,000 balls (as a scene reload does): every collider leaves the
// world one by one while its pairs are still in the cache.
void UnloadCrowd(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Time::Reset();
        auto scene = std::make_unique<Scene>();
        PhysicsWorld& world = scene->Get<PhysicsWorld>();
        std::vector<Node*> balls;
        for (int i = 0; i < 2000; ++i) {
            Node& ball = scene->CreateNode("Ball");
            ball.SetPosition({(i % 40) * 0.95f, 0.5f, (i / 40) * 0.95f});
            ball.AddComponent<RigidBody>().SetIsKinematic(true);
            ball.AddComponent<SphereCollider>().SetIsTrigger(true);
            balls.push_back(&ball);
        }
        world.StepOnce();
        state.ResumeTiming();
        for (Node* b : balls) scene->Destroy(*b);
        scene->FlushDestroyed();
        benchmark::DoNotOptimize(world.ColliderCount());
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(UnloadCrowd)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
