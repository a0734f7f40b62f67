// The autoplay pilot: plays a run through the same pointer input a person would. It looks at the
// scene (the crowd, the loose balls, the obstacles, the gate rows ahead) and posts pointer
// events; it never calls game code.
// It plans like a player reading the course: a path over the next stretch of course (about two
// course elements) that gathers the most balls and loses the fewest, choosing at each gate row
// the formation that pays on what follows, and never moving sideways while the crowd is inside
// an obstacle's depth.
#pragma once
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

namespace engine {
class Collider;
class Node;
class Scene;
}  // namespace engine
class Gate;
class Player;

class Autopilot {
public:
    struct Settings {
        int64_t pressFrame = 30;        // frames spent on the home screen before the first press
        float screenWidth = 540.0f;
        float screenHeight = 960.0f;
        float mapXSize = 25.0f;
        float controlMoveCoeff = 0.1f;  // the tuning's: crowd units per pixel of drag, times 1/60, at 540 px
        float maxLateralSpeed = 30.0f;  // world units per second the pilot is willing to drag
        float forwardSpeed = 11.0f;     // the crowd's speed along the course
    };
    explicit Autopilot(const Settings& settings);

    // Decides this frame's finger and posts it; call before Scene::Step.
    void Drive(engine::Scene& scene, int64_t frame);
    // Taps the game-over screen's restart button, as a person would (down, then up a frame later).
    void TapRestart(engine::Scene& scene);
    // A new scene load: nothing seen before applies any more.
    void Forget();

    // The plan's first steps, for tests and tools: the x the crowd heads for.
    float TargetX() const { return _targetX; }

private:
    static constexpr int kSlices = 90;  // one world unit of course each, ahead of the crowd
    static constexpr int kLanes = 49;   // crowd positions across the course
    static constexpr int kShapes = 2;   // FLAG, FLAT

    // What the pilot has seen of each obstacle volume: where its centre went, how fast it moves
    // across, and whether it turns (its extent changes), to guess where it will be.
    struct Track {
        float centre, halfWidth, velocity;
        float minCentre, maxCentre;
        float minX, maxX;  // everything it has covered
        float minZ, maxZ;
        bool turning;
        int64_t lastFrame;
    };
    // The crowd as the plan assumes it: its count, the reach of each formation.
    struct Crowd {
        glm::vec3 position;
        int count;
        int shape;
        float depth;  // from its front back to its last ball
    };

    void Plan(engine::Scene& scene, const Crowd& crowd);
    void Observe(engine::Scene& scene, const Crowd& crowd);
    void AddBall(const Crowd& crowd, const glm::vec3& p);
    void AddObstacle(const Crowd& crowd, const Track& t);
    float LaneX(int lane) const;
    // The plan's worth from a slice on; shape may be "either" where a gate is in doubt.
    float ValueAt(int slice, int lane, int shape) const;
    static void WindowMax(const std::array<float, kLanes>& in, int reach, std::array<float, kLanes>& out);
    int LaneOf(float x) const;
    // Blocked x range of a tracked obstacle timeAhead seconds from now.
    void Predict(const Track& t, float timeAhead, float& lo, float& hi) const;
    void Press(float x);
    void Release();

    Settings _s;
    bool _down = false;
    int64_t _frame = 0;
    float _fingerX = 0.0f;
    float _targetX = 0.0f;
    int _cooldown = 0;  // frames to wait after lifting before pressing again
    // By collider, in the order first seen; a flat list (a course holds a few dozen obstacle
    // volumes), reserved once so that tracking a new one takes nothing from the heap mid-run.
    std::vector<std::pair<const void*, Track>> _tracks;

    // The plan's tables, reused every frame: gains and losses per slice, lane and formation, the
    // slices where the crowd is inside an obstacle, and where a gate row deals formations.
    using Grid = std::array<std::array<std::array<float, kShapes>, kLanes>, kSlices>;
    Grid _value{};
    Grid _gain{};
    std::array<bool, kSlices> _inside{};
    std::array<int, kSlices> _gateRow{};  // index into _gateShapes, or -1
    // Per gate row ahead, the formation each lane would get (or "either").
    std::vector<std::array<int, kLanes>> _gateShapes;
    void CollectTagged(const engine::Node& node);
    std::vector<engine::Collider*> _colliders;
    std::vector<Gate*> _gates;
    std::vector<float> _ramps;  // z of jump ramps ahead
};
