// The game's hot paths against their limits, on the shipped scene and tuning: whole simulated
// frames by crowd size and formation (in GAME and while thrown balls roll into the holes), course
// generation, pool lookups, tweens and an offscreen frame, each beside the bare loop or bare draw
// that bounds it. Every case reports its median per iteration and heap allocations per
// iteration (a counting operator new below); scripts/bench turns the JSON into one table.
#include <epoxy/gl.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <functional>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <btBulletDynamicsCommon.h>

#include "balls/Ball.h"
#include "balls/ObjectPool.h"
#include "balls/PoolManager.h"
#include "crowd/Player.h"
#include "engine/Analytics.h"
#include "engine/GraphicsDevice.h"
#include "engine/Input.h"
#include "engine/Physics.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/Registry.h"
#include "engine/Render.h"
#include "engine/Scene.h"
#include "engine/SceneFile.h"
#include "engine/Time.h"
#include "engine/Tween.h"
#include "engine/bullet/SplitBroadphase.h"
#include "engine/gl/OffscreenDisplay.h"
#include "run/Constants.h"
#include "run/GameManager.h"
#include "run/RunStats.h"
#include "run/UIManager.h"
#include "app/Autopilot.h"

// ---- counting allocator -------------------------------------------------------------------
#include "support/CountingAllocator.inc"

namespace {

using Clock = std::chrono::steady_clock;
constexpr float kDt = 1.0f / 60.0f;
constexpr int kWidth = 540, kHeight = 960;

// Times each iteration on its own and reports the median (robust to the odd slow frame) and
// the heap allocations per iteration.
class Samples {
public:
    explicit Samples(benchmark::State& state) : _state(state) {
        _ns.reserve(static_cast<size_t>(state.max_iterations) + 1);
    }
    template <class F>
    void Run(F&& body) {
        for (auto _ : _state) {
            const long a0 = g_allocations.load(std::memory_order_relaxed);
            const auto t0 = Clock::now();
            body();
            const auto t1 = Clock::now();
            _allocs += g_allocations.load(std::memory_order_relaxed) - a0;
            _ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
        }
        Report();
    }
    // For bodies that time only part of an iteration themselves.
    void Add(double ns, long allocs) {
        _ns.push_back(ns);
        _allocs += allocs;
    }
    // The counters every case reports: median_ns and allocs for the table's older rows, and the
    // distribution of frames (median, 99th percentile, worst, frames over 4 and 8 ms) with the
    // allocations per frame, under the names a run's JSON is checked by.
    void Report() {
        if (_ns.empty()) return;
        std::vector<double> sorted = _ns;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        const double median = n % 2 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
        const size_t p99 = std::min(n - 1, static_cast<size_t>(std::ceil(0.99 * static_cast<double>(n))) - 1);
        const double allocs = static_cast<double>(_allocs) / static_cast<double>(n);
        _state.counters["median_ns"] = median;
        _state.counters["allocs"] = allocs;
        _state.counters["median_ms"] = median * 1e-6;
        _state.counters["p99_ms"] = sorted[p99] * 1e-6;
        _state.counters["max_ms"] = sorted.back() * 1e-6;
        _state.counters["allocs_per_frame"] = allocs;
        _state.counters["frames"] = static_cast<double>(n);
        _state.counters["over_4ms"] = static_cast<double>(std::count_if(sorted.begin(), sorted.end(), [](double v) { return v > 4e6; }));
        _state.counters["over_8ms"] = static_cast<double>(std::count_if(sorted.begin(), sorted.end(), [](double v) { return v > 8e6; }));
    }
    static double Median(std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    long Allocs() const { return _allocs; }

private:
    benchmark::State& _state;
    std::vector<double> _ns;
    long _allocs = 0;
};

const Constants& ShippedTuning() {
    static const Constants k = Constants::LoadFile(engine::Assets::Path("tuning.json"));
    return k;
}

std::shared_ptr<engine::SceneFile> SceneAsset() {
    static std::shared_ptr<engine::SceneFile> file = engine::SceneFile::Load(engine::Assets::Path("scene.json"));
    return file;
}

std::unique_ptr<engine::Display> OpenDisplay() {
    std::string error;
    auto d = engine::gl::OpenOffscreen(kWidth, kHeight, &error);
    if (!d) {
        std::fprintf(stderr, "no offscreen GL: %s\n", error.c_str());
        std::exit(1);
    }
    return d;
}

// The shipped scene loaded as the game does, started by a press.
struct Game {
    std::unique_ptr<engine::Display> display;
    std::unique_ptr<engine::Scene> scene;
    Player* player = nullptr;
    float finger = 270.0f;

    explicit Game(const Constants& tuning, bool withDisplay = false, uint32_t seed = 7) {
        engine::Time::Reset();
        engine::Input::Reset();
        engine::Random::Seed(seed);
        engine::Prefs::OpenInMemory();
        engine::Assets::Set<Constants>("tuning", std::make_shared<const Constants>(tuning));
        scene = std::make_unique<engine::Scene>();
        if (withDisplay) {
            display = OpenDisplay();
            display->Attach(*scene);
        }
        scene->SetRenderEnabled(false);
        auto file = SceneAsset();
        engine::AddToSceneList(*scene, "game", file);
        scene->LoadSceneNow(0);
        scene->Step(kDt);
        player = GameManager::Instance->Player();
    }
    ~Game() {
        if (display) display->Detach(*scene);
        scene.reset();
    }

    void Press() {
        engine::Input::Post({engine::PointerEvent::Kind::MOUSE_DOWN, {finger, 300.0f}, 0});
        scene->Step(kDt);
    }
    // One frame with the finger sweeping back and forth, as a player steers.
    void Frame() {
        finger += (engine::Time::FrameCount() / 30) % 2 ? -4.0f : 4.0f;
        engine::Input::Post({engine::PointerEvent::Kind::MOUSE_MOVE, {finger, 300.0f}, 0});
        scene->Step(kDt);
    }

    // Grows the crowd to n balls, each taken from the ball pool where the crowd stands.
    void GrowCrowd(int n, SHAPES shape) {
        player->SetShape(shape);
        ObjectPool& pool = *PoolManager::Instance->References.BallPool;
        pool.reallocationSize = std::max(pool.reallocationSize, n);  // one growth, not hundreds
        const glm::vec3 at = player->GetNode().Position();
        while (CrowdSize() < n) {
            Ball& b = PoolManager::Instance->GetBall();
            b.GetNode().SetPosition(at);
            player->AddBall(b, true, 0.0f);
        }
    }
    int CrowdSize() const {
        int n = 0;
        for (const auto& leader : player->LeaderBalls()) n += 1 + static_cast<int>(player->FollowingBalls(*leader).size());
        return n;
    }
};

// A course with nothing on it, long enough never to end during the benchmark.
Constants OpenRoad() {
    Constants k = ShippedTuning();
    k.MapZSize = 1.0e5f;
    k.ObstacleSpawnGapInit = k.MapZSize;
    return k;
}

// ---- 1. the simulated frame -----------------------------------------------------------------

void BM_FrameGame(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Game g(OpenRoad());
    // The crowd's balls tested by the engine outside Bullet's world (as shipped), or each a body of it.
    g.scene->Get<engine::PhysicsWorld>().SetSwarmOutsideBullet(state.range(2) != 0);
    g.Press();
    g.GrowCrowd(n, static_cast<SHAPES>(state.range(1)));
    for (int i = 0; i < 120; ++i) g.Frame();  // glides, colour fades and first pool use over
    Samples s(state);
    s.Run([&] { g.Frame(); });
    state.counters["balls"] = g.CrowdSize();
}

// Where the frame's time goes: the same GAME frame with every crowd ball's body and collider
// switched off (the scene, the crowd's update and the transforms alone), ...
void BM_FrameGameOutsidePhysics(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Game g(OpenRoad());
    g.Press();
    g.GrowCrowd(n, static_cast<SHAPES>(state.range(1)));
    for (const auto& leader : g.player->LeaderBalls()) {
        std::vector<Ball*> balls{leader.Get()};
        for (const auto& f : g.player->FollowingBalls(*leader)) balls.push_back(f.Get());
        for (Ball* b : balls) {
            if (auto* body = b->GetComponent<engine::RigidBody>()) body->SetEnabled(false);
            if (auto* collider = b->GetComponent<engine::Collider>()) collider->SetEnabled(false);
        }
    }
    for (int i = 0; i < 120; ++i) g.Frame();
    Samples s(state);
    s.Run([&] { g.Frame(); });
    state.counters["balls"] = g.CrowdSize();
}

// ... and Bullet alone stepping N kinematic trigger spheres moved every step in a wall like the
// crowd's, with nothing of the engine around it: with Bullet's broadphase (split 0) and with the
// engine's split one that keeps a self-ignoring layer out of its own searches (split 1).
void BM_BulletCrowdAlone(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase plain;
    engine::SplitBroadphase split;
    btBroadphaseInterface* broadphase = &plain;
    if (state.range(1)) broadphase = &split;
    plain.setVelocityPrediction(1.0f);
    split.SetVelocityPrediction(1.0f);
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, broadphase, &solver, &config);
    struct SkipSelf : btOverlapFilterCallback {
        bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override {
            return (a->m_collisionFilterGroup & b->m_collisionFilterMask) && (b->m_collisionFilterGroup & a->m_collisionFilterMask);
        }
    } filter;
    world.getPairCache()->setOverlapFilterCallback(&filter);
    world.setForceUpdateAllAabbs(false);
    btSphereShape sphere(0.5f);
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    for (int i = 0; i < n; ++i) {
        btTransform t = btTransform::getIdentity();
        t.setOrigin(btVector3(static_cast<float>(i % columns) - 0.5f * static_cast<float>(columns),
                              static_cast<float>(i / columns), 0.0f));
        auto body = std::make_unique<btRigidBody>(0.0f, nullptr, &sphere);
        body->setWorldTransform(t);
        body->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE);
        body->forceActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(body.get(), 2, 1);  // meets group 1 only, never its own
        bodies.push_back(std::move(body));
    }
    const float step = ShippedTuning().BaseSpeed * kDt;
    float t = 0.0f;
    auto move = [&] {
        t += kDt;
        for (size_t i = 0; i < bodies.size(); ++i) {
            btTransform pose = bodies[i]->getWorldTransform();
            pose.getOrigin() += btVector3(0.05f * std::sin(t * 4.0f + static_cast<float>(i)), 0.0f, step);
            bodies[i]->setWorldTransform(pose);
        }
        world.stepSimulation(kDt, 0, kDt);
    };
    for (int i = 0; i < 120; ++i) move();
    Samples s(state);
    s.Run(move);
    state.counters["balls"] = n;
    for (auto& body : bodies) world.removeRigidBody(body.get());
}

// Thrown from the final ramp: the crowd starts just before it, with the shipped course length.
void BM_FrameFinal(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Constants k = ShippedTuning();
    k.ObstacleSpawnGapInit = k.MapZSize;  // nothing in the way to the ramp
    Game g(k);
    g.Press();
    g.GrowCrowd(n, static_cast<SHAPES>(state.range(1)));
    for (int i = 0; i < 60; ++i) g.Frame();
    engine::Node& crowd = g.player->GetNode();
    const glm::vec3 p = crowd.Position();
    crowd.SetPosition(glm::vec3(p.x, p.y, k.MapZSize + k.FinalOffset - 4.0f));
    // Until the first ball is thrown, which ends the round.
    for (int i = 0; i < 600 && GameManager::Instance->State() == STATES::GAME; ++i) g.Frame();
    // Then through the busiest stretch of the payout: balls land in the holes, each point starts a
    // routine and a star, and the routines alive rise to their most. The pools grow to this throw's
    // high-water mark on the way, which play does too; those frames are counted apart
    // (warmup_allocs), and the frames measured are the payout's from the point where the routines
    // alive have fallen to 3/4 of their most. A throw that pays nothing in 10 s is measured as it rolls.
    const long warmup0 = g_allocations.load();
    size_t most = 0;
    for (int i = 0; i < 1200; ++i) {
        g.Frame();
        const size_t alive = g.scene->RoutineCount();
        most = std::max(most, alive);
        if (most > 0 ? alive * 4 <= most * 3 : i >= 600) break;
    }
    state.counters["warmup_allocs"] = static_cast<double>(g_allocations.load() - warmup0);
    state.counters["routines_most"] = static_cast<double>(most);
    Samples s(state);
    s.Run([&] { g.Frame(); });
    state.counters["balls"] = n;
    state.counters["routines_end"] = static_cast<double>(g.scene->RoutineCount());
}

// The arithmetic of a follower's update alone, over flat arrays laid out like the crowd's chains.
void BM_BareFollowers(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Constants& k = ShippedTuning();
    constexpr int kChains = 9;
    std::vector<glm::vec3> pos(static_cast<size_t>(n));
    std::vector<int> owner(static_cast<size_t>(n)), rank(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int chain = i % kChains, j = i / kChains;
        pos[static_cast<size_t>(i)] = glm::vec3(static_cast<float>(chain), 0.0f, -static_cast<float>(j));
        owner[static_cast<size_t>(i)] = j == 0 ? -1 : i - kChains;
        rank[static_cast<size_t>(i)] = j;
    }
    float t = 0.0f;
    Samples s(state);
    s.Run([&] {
        t += kDt;
        for (size_t i = 0; i < pos.size(); ++i) {
            if (owner[i] < 0) {
                pos[i].z += k.BaseSpeed * kDt;
                continue;
            }
            const glm::vec3 o = pos[static_cast<size_t>(owner[i])];
            const float sw = std::sin(static_cast<float>(rank[i]) + t * k.BallsFlagMoveSinTime);
            glm::vec3 u = o - pos[i] + glm::vec3(sw * k.BallsFlagMoveSinCoeff, 0.0f, 0.0f);
            const float len = glm::length(u);
            u = len < 0.00001f ? glm::vec3(0.0f) : u / len;
            pos[i] = o - u * k.BallsDistance;
        }
        benchmark::DoNotOptimize(pos.data());
        benchmark::ClobberMemory();
    });
}

void CrowdArgs(benchmark::internal::Benchmark* b) {
    for (int shape : {0, 1})
        for (int n : {10, 100, 1000, 5000, 20000}) b->Args({n, shape});
    b->ArgNames({"balls", "shape"});
}
void FrameGameArgs(benchmark::internal::Benchmark* b) {
    for (int shape : {0, 1})
        for (int n : {10, 100, 1000, 5000, 20000}) b->Args({n, shape, 1});
    for (int shape : {0, 1})
        for (int n : {5000, 20000}) b->Args({n, shape, 0});
    b->ArgNames({"balls", "shape", "swarm"});
}
BENCHMARK(BM_FrameGame)->Apply(FrameGameArgs)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameGameOutsidePhysics)->Args({5000, 0})->Args({5000, 1})->ArgNames({"balls", "shape"})->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulletCrowdAlone)->Args({5000, 0})->Args({5000, 1})->ArgNames({"balls", "split"})->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameFinal)->Apply(CrowdArgs)->Iterations(120)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareFollowers)->ArgName("balls")->Arg(10)->Arg(100)->Arg(1000)->Arg(5000)->Arg(20000)->Iterations(2000);

// The crowd's own move alone: Player::Translate over a grown crowd on the open road, nothing
// else of the frame, against the same arithmetic over flat arrays (BM_BareFollowers).
void BM_CrowdMove(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Game g(OpenRoad());
    g.Press();
    g.GrowCrowd(n, static_cast<SHAPES>(state.range(1)));
    for (int i = 0; i < 120; ++i) g.Frame();
    Samples s(state);
    s.Run([&] { g.player->Translate(1.0f); });
    state.counters["balls"] = g.CrowdSize();
}
BENCHMARK(BM_CrowdMove)->Apply(CrowdArgs)->Iterations(300)->Unit(benchmark::kMicrosecond);

// ---- 1b. the frames a player feels --------------------------------------------------------

// The shipped course played by the autoplay pilot, the crowd grown by collecting: while it is
// smaller than the target, loose balls are laid where its leaders are about to be, so the
// crowd's own contacts collect them as they collect the course's. Only Scene::Step is timed.
struct PilotedRun {
    Game g;
    Autopilot pilot;
    explicit PilotedRun(const Constants& tuning) : g(tuning), pilot(PilotSettings(tuning)) {}
    static Autopilot::Settings PilotSettings(const Constants& k) {
        Autopilot::Settings s;
        s.pressFrame = 2;
        s.screenWidth = static_cast<float>(kWidth);
        s.screenHeight = static_cast<float>(kHeight);
        s.mapXSize = k.MapXSize;
        s.controlMoveCoeff = k.ControlMoveCoeff;
        s.forwardSpeed = k.BaseSpeed;
        return s;
    }
    // Lays up to `count` loose balls on the leaders' spots, round the leaders in turn.
    void Feed(int count) {
        const auto& leaders = g.player->LeaderBalls();
        if (leaders.empty()) return;
        for (int i = 0; i < count; ++i) {
            Ball* leader = leaders[static_cast<size_t>(i) % leaders.size()].Get();
            if (!leader || leader->Killed()) continue;
            Ball& b = PoolManager::Instance->GetBall();
            b.GetNode().SetPosition(leader->GetNode().Position() + glm::vec3(0.0f, 0.0f, 0.3f));
            b.Init();
        }
    }
    void Drive() { pilot.Drive(*g.scene, engine::Time::FrameCount() + 1); }
};

// The frames over 4 ms of a course run, each put down to the first of what happened in it: a
// gate's formation switch, the delayed re-layout after losses, balls lost (by how many), a ramp's
// jump, a change of phase (the throw, the payout, the game over), the ball pool grown, or none
// of these (the crowd's ordinary frame). Reported per class as frames over 4 ms and the worst.
class SlowFrames {
public:
    enum Kind { SWITCH, RELAYOUT, LOSS_FEW, LOSS_MANY, LOSS_MASS, JUMP, PHASE, POOL, STEADY, KINDS };
    struct Before {
        RunStats stats;
        bool relayoutDue;
        STATES state;
        int poolSize;
    };
    static Before Take(const Player& player, const ObjectPool& pool) {
        return {RunStats::Current(), player.ReplaceTime() > 0.0f, GameManager::Instance->State(), pool.PoolSize()};
    }
    void Add(double ns, const Before& b, const Player& player, const ObjectPool& pool) {
        if (ns <= 4e6) return;
        const RunStats& now = RunStats::Current();
        const int lost = now.ballsLost - b.stats.ballsLost;
        Kind k = STEADY;
        if (now.formationSwitches != b.stats.formationSwitches) k = SWITCH;
        else if (b.relayoutDue && player.ReplaceTime() == 0.0f) k = RELAYOUT;
        else if (lost >= 100) k = LOSS_MASS;
        else if (lost >= 10) k = LOSS_MANY;
        else if (lost > 0) k = LOSS_FEW;
        else if (now.jumps != b.stats.jumps) k = JUMP;
        else if (GameManager::Instance->State() != b.state) k = PHASE;
        else if (pool.PoolSize() != b.poolSize) k = POOL;
        ++_count[k];
        _worst[k] = std::max(_worst[k], ns);
    }
    void Report(benchmark::State& state) const {
        static const char* const names[KINDS] = {"switch", "relayout", "loss_1_9", "loss_10_99", "loss_100up",
                                                 "jump", "phase", "pool", "steady"};
        for (int k = 0; k < KINDS; ++k) {
            if (_count[k] == 0) continue;
            state.counters[std::string("slow_") + names[k]] = _count[k];
            state.counters[std::string("slow_") + names[k] + "_max_ms"] = _worst[k] * 1e-6;
        }
    }

private:
    std::array<int, KINDS> _count{};
    std::array<double, KINDS> _worst{};
};

void RunCourse(benchmark::State& state, bool swarmOutsideBullet) {
    const int n = static_cast<int>(state.range(0));
    Samples s(state);
    std::vector<double> growNs;
    std::vector<double> thrownNs;  // the frames after the throw (the round's end)
    double balls = 0.0, ended = 0.0, lost = 0.0, score = 0.0;
    SlowFrames slow;
    for (auto _ : state) {
        PilotedRun run(ShippedTuning());
        // The crowd's balls tested by the engine (as shipped) or as bodies of Bullet's world.
        run.g.scene->Get<engine::PhysicsWorld>().SetSwarmOutsideBullet(swarmOutsideBullet);
        ObjectPool& pool = *PoolManager::Instance->References.BallPool;
        pool.reallocationSize = std::max(pool.reallocationSize, n / 4);
        // The press, then growth over about two seconds of the lead-in (timed apart).
        for (int i = 0; i < 600 && GameManager::Instance->State() != STATES::GAME; ++i) {
            run.Drive();
            run.g.scene->Step(kDt);
        }
        const int perFrame = std::max(1, n / 120);
        for (int i = 0; i < 1200 && run.g.CrowdSize() < n && GameManager::Instance->State() == STATES::GAME; ++i) {
            run.Feed(std::min(perFrame, n - run.g.CrowdSize()));
            run.Drive();
            const auto t0 = Clock::now();
            run.g.scene->Step(kDt);
            growNs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
        }
        balls = run.g.CrowdSize();
        const int lost0 = RunStats::Current().ballsLost;
        // Down the course, through its gates, obstacles, loose balls and ramps, the throw and the
        // payout, to the game over.
        for (int i = 0; i < 60 * 120 && GameManager::Instance->State() != STATES::GAMEOVER; ++i) {
            run.Drive();
            const SlowFrames::Before before = SlowFrames::Take(*run.g.player, pool);
            const long a0 = g_allocations.load(std::memory_order_relaxed);
            const auto t0 = Clock::now();
            run.g.scene->Step(kDt);
            const auto t1 = Clock::now();
            const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
            s.Add(ns, g_allocations.load(std::memory_order_relaxed) - a0);
            slow.Add(ns, before, *run.g.player, pool);
            if (before.state == STATES::ENDROUND) thrownNs.push_back(ns);
        }
        ended = GameManager::Instance->State() == STATES::GAMEOVER ? 1.0 : 0.0;
        lost = RunStats::Current().ballsLost - lost0;
        score = RunStats::Current().ballsScored;
    }
    s.Report();
    slow.Report(state);
    state.counters["balls"] = balls;
    state.counters["balls_lost"] = lost;
    state.counters["reached_game_over"] = ended;
    state.counters["balls_scored"] = score;
    std::sort(growNs.begin(), growNs.end());
    state.counters["grow_median_ms"] = Samples::Median(growNs) * 1e-6;
    state.counters["grow_max_ms"] = growNs.empty() ? 0.0 : growNs.back() * 1e-6;
    std::sort(thrownNs.begin(), thrownNs.end());
    state.counters["thrown_frames"] = static_cast<double>(thrownNs.size());
    state.counters["thrown_median_ms"] = Samples::Median(thrownNs) * 1e-6;
}
void BM_Course(benchmark::State& state) { RunCourse(state, true); }
void BM_CourseBullet(benchmark::State& state) { RunCourse(state, false); }
BENCHMARK(BM_Course)->Name("course")->Arg(100)->Arg(1000)->Arg(5000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CourseBullet)->Name("course_bullet")->Arg(1000)->Arg(5000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

// A gate's formation switch of a settled crowd of N: the frame that re-lays it out (SetShape, as
// a gate's trigger calls it, then the frame's step) and, apart, the frame after it, whose
// physics step moves every ball to its new slot.
void BM_Switch(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Game g(OpenRoad());
    g.Press();
    g.GrowCrowd(n, SHAPES::FLAT);
    for (int i = 0; i < 120; ++i) g.Frame();
    Samples s(state);
    std::vector<double> after;
    std::vector<double> relayout;  // SetShape alone, without the frame's step
    // Room made here: a push inside the counted frame would count the bench's own growth.
    after.reserve(static_cast<size_t>(state.max_iterations));
    relayout.reserve(static_cast<size_t>(state.max_iterations));
    long afterAllocs = 0;
    for (auto _ : state) {
        const SHAPES to = g.player->Shape() == SHAPES::FLAT ? SHAPES::FLAG : SHAPES::FLAT;
        long a0 = g_allocations.load(std::memory_order_relaxed);
        auto t0 = Clock::now();
        g.player->SetShape(to);
        const auto tShape = Clock::now();
        g.Frame();
        auto t1 = Clock::now();
        s.Add(std::chrono::duration<double, std::nano>(t1 - t0).count(), g_allocations.load(std::memory_order_relaxed) - a0);
        relayout.push_back(std::chrono::duration<double, std::nano>(tShape - t0).count());
        a0 = g_allocations.load(std::memory_order_relaxed);
        t0 = Clock::now();
        g.Frame();
        t1 = Clock::now();
        after.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
        afterAllocs += g_allocations.load(std::memory_order_relaxed) - a0;
        for (int i = 0; i < 60; ++i) g.Frame();  // glides and fades over
    }
    s.Report();
    state.counters["balls"] = g.CrowdSize();
    state.counters["allocs_per_ball"] = static_cast<double>(s.Allocs()) / static_cast<double>(state.iterations()) / n;
    state.counters["next_frame_median_ms"] = Samples::Median(after) * 1e-6;
    state.counters["next_frame_allocs"] = static_cast<double>(afterAllocs) / static_cast<double>(state.iterations());
    state.counters["relayout_median_ms"] = Samples::Median(relayout) * 1e-6;
}
BENCHMARK(BM_Switch)->Name("switch")->Arg(100)->Arg(1000)->Arg(5000)->Arg(20000)->Iterations(12)->Unit(benchmark::kMillisecond);

// N balls of a settled crowd lost to one obstacle in one step: an obstacle trigger laid over the
// front of the crowd for one frame (every ball it covers dies in that step's contacts), and the
// delayed re-layout that returns the dead to the pool. Both frames go into the distribution and
// are reported apart too; the crowd is topped up again between rounds.
void BM_Die(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int crowd = n + 500;
    Game g(OpenRoad());
    g.Press();
    g.GrowCrowd(crowd, SHAPES::FLAT);
    for (int i = 0; i < 120; ++i) g.Frame();
    engine::Node& wall = g.scene->CreateNode("BenchWall");
    wall.SetTag("Obstacle");
    auto& box = wall.AddComponent<engine::BoxCollider>();
    box.SetIsTrigger(true);
    wall.SetActive(false);
    Samples s(state);
    std::vector<double> deaths, relayouts, before, after;
    std::vector<float> zs;
    double killed = 0.0;
    // The first loss fills the pools (contact lists, effect routines); the others show what a
    // loss takes once they are full.
    long firstDeathAllocs = 0, warmDeathAllocs = 0;
    int round = 0;
    for (auto _ : state) {
        // The crowd's ordinary frame just before, the floor the death frame is measured against.
        auto tb = Clock::now();
        g.Frame();
        before.push_back(std::chrono::duration<double, std::nano>(Clock::now() - tb).count());
        // Where the N-th ball from the front stands: the wall's back edge goes half a gap behind it.
        zs.clear();
        for (const auto& leader : g.player->LeaderBalls()) {
            zs.push_back(leader->GetNode().Position().z);
            for (const auto& f : g.player->FollowingBalls(*leader)) zs.push_back(f->GetNode().Position().z);
        }
        std::sort(zs.begin(), zs.end(), std::greater<float>());
        const float front = zs.front() + 2.0f;
        const float back = 0.5f * (zs[static_cast<size_t>(n - 1)] + zs[static_cast<size_t>(n)]);
        const glm::vec3 at = g.player->GetNode().Position();
        wall.SetPosition(glm::vec3(at.x, at.y, 0.5f * (front + back)));
        box.SetSize(glm::vec3(80.0f, 40.0f, front - back));
        const int lost0 = RunStats::Current().ballsLost;
        wall.SetActive(true);
        long a0 = g_allocations.load(std::memory_order_relaxed);
        auto t0 = Clock::now();
        g.Frame();
        auto t1 = Clock::now();
        const double death = std::chrono::duration<double, std::nano>(t1 - t0).count();
        s.Add(death, g_allocations.load(std::memory_order_relaxed) - a0);
        (round++ == 0 ? firstDeathAllocs : warmDeathAllocs) += g_allocations.load(std::memory_order_relaxed) - a0;
        deaths.push_back(death);
        wall.SetActive(false);
        killed = RunStats::Current().ballsLost - lost0;
        // The frame after, where the losses' own follow-up work (not the re-layout) would land.
        tb = Clock::now();
        g.Frame();
        after.push_back(std::chrono::duration<double, std::nano>(Clock::now() - tb).count());
        // Until the delayed re-layout, which is timed.
        for (int i = 0; i < 600 && g.player->ReplaceTime() > 0.0f; ++i) {
            a0 = g_allocations.load(std::memory_order_relaxed);
            t0 = Clock::now();
            g.Frame();
            t1 = Clock::now();
            if (g.player->ReplaceTime() == 0.0f) {
                const double relayout = std::chrono::duration<double, std::nano>(t1 - t0).count();
                s.Add(relayout, g_allocations.load(std::memory_order_relaxed) - a0);
                relayouts.push_back(relayout);
            }
        }
        g.GrowCrowd(crowd, g.player->Shape());
        for (int i = 0; i < 90; ++i) g.Frame();
    }
    s.Report();
    state.counters["balls_killed"] = killed;
    state.counters["death_frame_median_ms"] = Samples::Median(deaths) * 1e-6;
    state.counters["relayout_frame_median_ms"] = Samples::Median(relayouts) * 1e-6;
    state.counters["death_frame_allocs_first"] = static_cast<double>(firstDeathAllocs);
    state.counters["death_frame_allocs_warm"] =
        round > 1 ? static_cast<double>(warmDeathAllocs) / static_cast<double>(round - 1) : 0.0;
    state.counters["before_frame_median_ms"] = Samples::Median(before) * 1e-6;
    state.counters["after_frame_median_ms"] = Samples::Median(after) * 1e-6;
}
BENCHMARK(BM_Die)->Name("die")->Arg(100)->Arg(1000)->Arg(5000)->Iterations(10)->Unit(benchmark::kMillisecond);

// ---- 1c. ordinary autoplay runs, edge to edge -------------------------------------------------

// What the headless program does for one frame of an autoplay run, every frame of it: the pilot's
// input (or its tap on the restart button once the game-over screen shows), then Scene::Step.
// One run of the shipped scene and tuning from the home screen through the course, the payout,
// the game over (a new best written to a real store in a fresh data folder, the run events
// appended to their file), the restart's scene reload and the first seconds of the next run.
// Each frame is filed under the phase it was in, so the slowest can be named.
// "first" is the first frame of a loaded scene (its components start, the course is laid out);
// "start" the press, "final" the throw and the payout, "gameover" the frame that ends the run,
// "panel" the game-over screen, "restart" the frame whose end reloads the scene.
enum class RunPhase { FIRST, HOME, START, GAME, FINAL, GAMEOVER, PANEL, RESTART, NEXT_FIRST, NEXT_HOME, NEXT_GAME, COUNT };
const char* const kRunPhaseNames[] = {"first", "home",    "start",      "game",      "final",    "gameover",
                                      "panel", "restart", "next_first", "next_home", "next_game"};

void BM_Autoplay(benchmark::State& state) {
    const uint32_t seed = static_cast<uint32_t>(state.range(0));
    constexpr int kNextRunFrames = 300;  // after the reload: the home screen, the press, the lead-in
    Samples s(state);
    constexpr size_t kPhases = static_cast<size_t>(RunPhase::COUNT);
    std::array<double, kPhases> maxNs{}, frames{}, allocs{};
    struct Slow {
        double ns;
        RunPhase phase;
        int64_t frame;
    };
    std::vector<Slow> slow;
    int starPool = 0;
    double loadStartNs = 0.0;
    for (auto _ : state) {
        char dirTemplate[] = "/tmp/crowdroll-bench-XXXXXX";
        const char* dir = mkdtemp(dirTemplate);
        if (!dir) {
            state.SkipWithError("no temporary data folder");
            return;
        }
        engine::Time::Reset();
        engine::Input::Reset();
        engine::Random::Seed(seed);
        engine::Prefs::Open(dir);
        engine::Analytics::Open(dir);
        engine::Assets::Set<Constants>("tuning", std::make_shared<const Constants>(ShippedTuning()));
        {
            engine::Scene scene;
            scene.SetRenderEnabled(false);
            auto file = SceneAsset();
            engine::AddToSceneList(scene, "game", file);
            scene.LoadSceneNow(0);
            // As the program does while it loads: the first frame's starts, timed apart (no frame).
            const auto s0 = Clock::now();
            scene.StartPending();
            loadStartNs = std::chrono::duration<double, std::nano>(Clock::now() - s0).count();
            const Constants& k = ShippedTuning();
            Autopilot::Settings ps;
            ps.screenWidth = static_cast<float>(kWidth);
            ps.screenHeight = static_cast<float>(kHeight);
            ps.mapXSize = k.MapXSize;
            ps.controlMoveCoeff = k.ControlMoveCoeff;
            ps.forwardSpeed = k.BaseSpeed;
            Autopilot pilot(ps);
            const int loads0 = scene.LoadCount();
            int tapFrames = 0, nextLeft = kNextRunFrames;
            bool tapped = false;
            for (int64_t frame = 0; frame < 60 * 240 && nextLeft > 0; ++frame) {
                const bool reloaded = scene.LoadCount() != loads0;
                const STATES before = GameManager::Instance->State();
                const long a0 = g_allocations.load(std::memory_order_relaxed);
                const auto t0 = Clock::now();
                if (tapFrames > 0) {
                    pilot.TapRestart(scene);
                    --tapFrames;
                } else {
                    pilot.Drive(scene, engine::Time::FrameCount() + 1);
                }
                scene.Step(kDt);
                const auto t1 = Clock::now();
                const long a = g_allocations.load(std::memory_order_relaxed) - a0;
                const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
                const STATES after = GameManager::Instance->State();
                RunPhase phase;
                if (scene.LoadCount() != loads0 && !reloaded) {
                    phase = RunPhase::RESTART;
                    pilot.Forget();
                } else if (reloaded) {
                    phase = nextLeft == kNextRunFrames ? RunPhase::NEXT_FIRST
                            : before == STATES::HOME   ? RunPhase::NEXT_HOME
                                                       : RunPhase::NEXT_GAME;
                    --nextLeft;
                } else if (frame == 0) {
                    phase = RunPhase::FIRST;
                } else if (before == STATES::HOME) {
                    phase = after == STATES::HOME ? RunPhase::HOME : RunPhase::START;
                } else if (before == STATES::GAME) {
                    phase = after == STATES::GAME ? RunPhase::GAME : RunPhase::FINAL;
                } else if (before == STATES::ENDROUND) {
                    phase = after == STATES::GAMEOVER ? RunPhase::GAMEOVER : RunPhase::FINAL;
                } else {
                    phase = RunPhase::PANEL;
                }
                const size_t i = static_cast<size_t>(phase);
                maxNs[i] = std::max(maxNs[i], ns);
                frames[i] += 1.0;
                allocs[i] += static_cast<double>(a);
                s.Add(ns, a);
                slow.push_back({ns, phase, frame});
                // The star pool's size when the run ends: what its payout needed at the most.
                if (before != STATES::GAMEOVER && after == STATES::GAMEOVER)
                    starPool = PoolManager::Instance->References.StarFXPool->PoolSize();
                // The program taps the restart button once the game-over screen is up.
                UIManager* ui = UIManager::Instance.Get();
                if (!tapped && !reloaded && ui && ui->References.GameOver->ActiveInHierarchy()) {
                    tapped = true;
                    tapFrames = 2;
                }
            }
        }
        engine::Prefs::OpenInMemory();
        engine::Analytics::Close();
        std::filesystem::remove_all(dir);
    }
    s.Report();
    for (size_t i = 0; i < kPhases; ++i) {
        state.counters[std::string(kRunPhaseNames[i]) + "_max_ms"] = maxNs[i] * 1e-6;
        state.counters[std::string(kRunPhaseNames[i]) + "_allocs_per_frame"] = frames[i] > 0 ? allocs[i] / frames[i] : 0.0;
    }
    state.counters["star_pool_at_game_over"] = starPool;
    state.counters["load_start_ms"] = loadStartNs * 1e-6;
    state.counters["over_1ms"] = static_cast<double>(std::count_if(slow.begin(), slow.end(), [](const Slow& f) { return f.ns > 1e6; }));
    // The slowest frames by phase, for the console and the JSON.
    std::sort(slow.begin(), slow.end(), [](const Slow& a, const Slow& b) { return a.ns > b.ns; });
    std::string label = "slowest:";
    for (size_t i = 0; i < std::min<size_t>(4, slow.size()); ++i) {
        char part[64];
        std::snprintf(part, sizeof part, " %s@%lld %.2fms", kRunPhaseNames[static_cast<size_t>(slow[i].phase)],
                      static_cast<long long>(slow[i].frame), slow[i].ns * 1e-6);
        label += part;
    }
    state.SetLabel(label);
}
BENCHMARK(BM_Autoplay)->Name("autoplay")->ArgName("seed")->DenseRange(1, 10)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- 2. course generation ---------------------------------------------------------------------

// The first frame of a freshly loaded scene, where the generator lays out the course.
void BM_CourseGeneration(benchmark::State& state) {
    Constants k = ShippedTuning();
    k.MapZSize *= static_cast<float>(state.range(0));
    Samples s(state);
    for (auto _ : state) {
        state.PauseTiming();
        engine::Time::Reset();
        engine::Input::Reset();
        engine::Random::Seed(11);
        engine::Prefs::OpenInMemory();
        engine::Assets::Set<Constants>("tuning", std::make_shared<const Constants>(k));
        auto scene = std::make_unique<engine::Scene>();
        scene->SetRenderEnabled(false);
        auto file = SceneAsset();
        engine::AddToSceneList(*scene, "game", file);
        scene->LoadSceneNow(0);
        state.ResumeTiming();
        const long a0 = g_allocations.load();
        const auto t0 = Clock::now();
        scene->Step(kDt);
        const auto t1 = Clock::now();
        s.Add(std::chrono::duration<double, std::nano>(t1 - t0).count(), g_allocations.load() - a0);
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    s.Report();
}
BENCHMARK(BM_CourseGeneration)->ArgName("zscale")->Arg(1)->Arg(10)->Iterations(15)->Unit(benchmark::kMillisecond);

// ---- 3. pool lookups ------------------------------------------------------------------------

void BM_PoolGetNext(benchmark::State& state) {
    constexpr int kSize = 10000;
    Game g(OpenRoad());
    ObjectPool& pool = *PoolManager::Instance->References.BallPool;
    pool.reallocationSize = kSize;
    while (pool.PoolSize() < kSize) pool.Reallocate();
    pool.ResetAll();
    const int inUse = static_cast<int>(kSize * state.range(0) / 100);
    std::vector<int> order(kSize);
    for (int i = 0; i < kSize; ++i) order[static_cast<size_t>(i)] = i;
    for (int i = kSize - 1; i > 0; --i) std::swap(order[static_cast<size_t>(i)], order[static_cast<size_t>(engine::Random::Range(0, i + 1))]);
    for (int i = 0; i < inUse; ++i) pool.pool()[static_cast<size_t>(order[static_cast<size_t>(i)])]->SetActive(true);
    Samples s(state);
    // Takes a member and hands it back, so the share in use holds.
    s.Run([&] {
        engine::Node& m = pool.GetNext();
        m.SetActive(false);
    });
}
BENCHMARK(BM_PoolGetNext)->ArgName("inuse_pct")->Arg(10)->Arg(50)->Arg(99)->Iterations(5000);

// ---- 4. tweens ----------------------------------------------------------------------------------

void BM_Tweens(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    engine::Time::Reset();
    engine::Scene scene;
    std::vector<engine::Node*> nodes;
    for (int i = 0; i < n; ++i) {
        engine::Node& node = scene.CreateNode("T");
        nodes.push_back(&node);
        scene.GetTweens().LocalMove(node, glm::vec3(1.0f, 2.0f, 3.0f), 1.0e6f);
    }
    scene.GetTweens().Update(kDt);
    Samples s(state);
    s.Run([&] { scene.GetTweens().Update(kDt); });
}

// The same moves as bare lerps over flat arrays.
void BM_BareTweens(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<glm::vec3> from(n, glm::vec3(0.0f)), to(n, glm::vec3(1, 2, 3)), out(n);
    std::vector<float> elapsed(n, 0.0f);
    Samples s(state);
    s.Run([&] {
        for (size_t i = 0; i < n; ++i) {
            elapsed[i] += kDt;
            const float t = std::min(elapsed[i] / 1.0e6f, 1.0f);
            const float e = t * (2.0f - t);  // out-quad, the default ease
            out[i] = from[i] + (to[i] - from[i]) * e;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_Tweens)->ArgName("tweens")->Arg(1000)->Arg(10000)->Arg(64000)->Iterations(300);
BENCHMARK(BM_BareTweens)->ArgName("tweens")->Arg(1000)->Arg(10000)->Arg(64000)->Iterations(300);

// ---- 5. offscreen frame ---------------------------------------------------------------------

// Passes every call to the real device and keeps a copy of the instanced draws of one frame.
class RecordingDevice : public engine::GraphicsDevice {
public:
    explicit RecordingDevice(engine::GraphicsDevice& inner) : _inner(inner) {}
    struct Draw {
        std::shared_ptr<const engine::Mesh> mesh;
        std::vector<engine::MeshInstance> instances;
        glm::mat4 viewProjection;
        bool unlit, blend;
    };
    bool recording = false;
    std::vector<Draw> draws;

    void BeginFrame(int w, int h) override { _inner.BeginFrame(w, h); }
    void SetViewport(int x, int y, int w, int h) override { _inner.SetViewport(x, y, w, h); }
    void Clear(bool color, const glm::vec4& c, bool depth) override { _inner.Clear(color, c, depth); }
    void DrawMeshInstanced(const std::shared_ptr<const engine::Mesh>& mesh, const engine::MeshInstance* instances,
                           size_t count, const glm::mat4& vp, const engine::Lighting& lighting, bool unlit,
                           bool blend) override {
        if (recording) draws.push_back({mesh, std::vector<engine::MeshInstance>(instances, instances + count), vp, unlit, blend});
        _inner.DrawMeshInstanced(mesh, instances, count, vp, lighting, unlit, blend);
    }
    void DrawQuads(const engine::QuadVertex* v, size_t n, const engine::Texture* t, const glm::mat4& m,
                   bool depthTest) override {
        _inner.DrawQuads(v, n, t, m, depthTest);
    }
    void EndFrame() override { _inner.EndFrame(); }
    int DrawCalls() const override { return _inner.DrawCalls(); }

private:
    engine::GraphicsDevice& _inner;
};

// A steady GAME frame of the crowd, drawn by the engine: gathering, batching, upload and draw.
struct RenderedGame {
    Game g;
    engine::RenderSystem& rs;
    engine::GraphicsDevice* inner;
    RecordingDevice recorder;
    RenderedGame(int n, SHAPES shape)
        : g(OpenRoad(), true), rs(g.scene->Get<engine::RenderSystem>()), inner(rs.Device()), recorder(*inner) {
        rs.SetDevice(&recorder);
        g.Press();
        g.GrowCrowd(n, shape);
        for (int i = 0; i < 120; ++i) g.Frame();
        rs.Render();
        glFinish();
    }
    ~RenderedGame() { rs.SetDevice(inner); }
};

const char* kVs = R"(#version 330 core
layout(location = 0) in highp vec3 aPos;
layout(location = 1) in highp vec3 aNormal;
layout(location = 2) in highp mat4 iModel;
layout(location = 6) in highp vec4 iColor;
uniform highp mat4 uViewProj;
out highp vec4 vColor;
void main() {
    highp float d = max(dot(normalize(mat3(iModel) * aNormal), normalize(vec3(0.3, 0.8, -0.5))), 0.0);
    vColor = vec4(iColor.rgb * (0.35 + d), iColor.a);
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

// The same instanced draws as the engine's frame (meshes, instances, camera), issued with raw GL
// from data prepared beforehand: only the uploads and the draw calls remain.
class BareInstancedDraw {
public:
    explicit BareInstancedDraw(RenderedGame& r) {
        r.recorder.recording = true;
        r.rs.Render();
        glFinish();
        r.recorder.recording = false;

        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_fbo);
        _prog = glCreateProgram();
        _vs = Shader(GL_VERTEX_SHADER, kVs);
        _fs = Shader(GL_FRAGMENT_SHADER, kFs);
        glAttachShader(_prog, _vs);
        glAttachShader(_prog, _fs);
        glLinkProgram(_prog);
        _uViewProj = glGetUniformLocation(_prog, "uViewProj");
        for (const RecordingDevice::Draw& d : r.recorder.draws) {
            const engine::Mesh& mesh = *d.mesh;
            std::vector<float> verts;
            for (const glm::vec3& p : mesh.positions)
                for (int k = 0; k < 3; ++k) verts.push_back(p[k]);
            for (size_t i = 0; i < mesh.positions.size(); ++i)
                for (int k = 0; k < 3; ++k) verts.push_back(i < mesh.normals.size() ? mesh.normals[i][k] : 0.0f);
            Bare b{};
            b.draw = &d;
            b.indexCount = static_cast<GLsizei>(mesh.indices.size());
            glGenVertexArrays(1, &b.vao);
            glBindVertexArray(b.vao);
            glGenBuffers(1, &b.vbo);
            glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * 4), verts.data(), GL_STATIC_DRAW);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<void*>(mesh.positions.size() * 12));
            glGenBuffers(1, &b.ebo);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.ebo);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.indices.size() * 4),
                         mesh.indices.data(), GL_STATIC_DRAW);
            glGenBuffers(1, &b.ibo);
            glBindBuffer(GL_ARRAY_BUFFER, b.ibo);
            for (int c = 0; c < 4; ++c) {
                glEnableVertexAttribArray(static_cast<GLuint>(2 + c));
                glVertexAttribPointer(static_cast<GLuint>(2 + c), 4, GL_FLOAT, GL_FALSE, sizeof(engine::MeshInstance),
                                      reinterpret_cast<void*>(sizeof(glm::vec4) * static_cast<size_t>(c)));
                glVertexAttribDivisor(static_cast<GLuint>(2 + c), 1);
            }
            glEnableVertexAttribArray(6);
            glVertexAttribPointer(6, 4, GL_FLOAT, GL_FALSE, sizeof(engine::MeshInstance),
                                  reinterpret_cast<void*>(sizeof(glm::mat4)));
            glVertexAttribDivisor(6, 1);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(d.instances.size() * sizeof(engine::MeshInstance)),
                         nullptr, GL_STREAM_DRAW);
            _bare.push_back(b);
        }
        glBindVertexArray(0);
    }
    ~BareInstancedDraw() {
        for (Bare& b : _bare) {
            glDeleteBuffers(1, &b.vbo);
            glDeleteBuffers(1, &b.ebo);
            glDeleteBuffers(1, &b.ibo);
            glDeleteVertexArrays(1, &b.vao);
        }
        glDeleteProgram(_prog);
        glDeleteShader(_vs);
        glDeleteShader(_fs);
    }

    void Draw() {
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(_fbo));
        glViewport(0, 0, kWidth, kHeight);
        glDepthMask(GL_TRUE);
        glClearColor(0.19f, 0.3f, 0.47f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glUseProgram(_prog);
        for (const Bare& b : _bare) {
            const RecordingDevice::Draw& d = *b.draw;
            if (d.blend) {
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                glDepthMask(GL_FALSE);
            } else {
                glDisable(GL_BLEND);
                glDepthMask(GL_TRUE);
            }
            glUniformMatrix4fv(_uViewProj, 1, GL_FALSE, glm::value_ptr(d.viewProjection));
            glBindVertexArray(b.vao);
            glBindBuffer(GL_ARRAY_BUFFER, b.ibo);
            glBufferSubData(GL_ARRAY_BUFFER, 0,
                            static_cast<GLsizeiptr>(d.instances.size() * sizeof(engine::MeshInstance)),
                            d.instances.data());
            glDrawElementsInstanced(GL_TRIANGLES, b.indexCount, GL_UNSIGNED_INT, nullptr,
                                    static_cast<GLsizei>(d.instances.size()));
        }
        glBindVertexArray(0);
        glFinish();
    }
    size_t DrawCount() const { return _bare.size(); }

private:
    struct Bare {
        GLuint vao, vbo, ebo, ibo;
        GLsizei indexCount;
        const RecordingDevice::Draw* draw;
    };
    std::vector<Bare> _bare;
    GLint _fbo = 0;
    GLuint _prog = 0, _vs = 0, _fs = 0;
    GLint _uViewProj = -1;
};

// The engine's frame and the bare draw of the same content, alternating iteration by iteration:
// the software rasteriser's speed swings with the machine's load, and alternating puts both
// sides under the same load, so their ratio holds where separate runs of each did not.
void BM_OffscreenFrame(benchmark::State& state) {
    RenderedGame r(static_cast<int>(state.range(0)), static_cast<SHAPES>(state.range(1)));
    BareInstancedDraw bare(r);
    Samples engineFrame(state);
    std::vector<double> bareNs;
    bareNs.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        r.g.Frame();  // the scene moves on between renders, as in play (untimed)
        const long a0 = g_allocations.load(std::memory_order_relaxed);
        const auto t0 = Clock::now();
        r.rs.Render();
        glFinish();
        const auto t1 = Clock::now();
        engineFrame.Add(std::chrono::duration<double, std::nano>(t1 - t0).count(),
                        g_allocations.load(std::memory_order_relaxed) - a0);
        const auto t2 = Clock::now();
        bare.Draw();
        bareNs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t2).count());
    }
    engineFrame.Report();
    std::sort(bareNs.begin(), bareNs.end());
    state.counters["bare_median_ns"] = bareNs.empty() ? 0.0 : bareNs[bareNs.size() / 2];
    state.counters["draws"] = r.rs.LastFrame().drawCalls;
    state.counters["bare_draws"] = static_cast<double>(bare.DrawCount());
    state.counters["instances"] = r.rs.LastFrame().meshInstances;
}
BENCHMARK(BM_OffscreenFrame)->Apply(CrowdArgs)->Iterations(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
