// The autoplay pilot: plays a run through the same pointer input a person would. It looks at the
// scene (where the crowd, the loose balls and the obstacles are) and posts pointer events; it
// never calls game code.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>

namespace engine {
class Collider;
class Scene;
}
class Gate;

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
    explicit Autopilot(const Settings& settings) : _s(settings) {}

    // Decides this frame's finger and posts it; call before Scene::Step.
    void Drive(engine::Scene& scene, int64_t frame);
    // Taps the game-over screen's restart button, as a person would (down, then up a frame later).
    void TapRestart(engine::Scene& scene);
    // A new scene load: nothing seen before applies any more.
    void Forget();

private:
    float ChooseTargetX(engine::Scene& scene, const glm::vec3& crowd, float crowdHalfWidth);
    void Press(float x);
    void Release();

    Settings _s;
    bool _down = false;
    int64_t _frame = 0;
    float _fingerX = 0.0f;
    int _cooldown = 0;  // frames to wait after lifting before pressing again
    // What the pilot has seen of each obstacle volume ahead: where its centre went, how fast it
    // moves across, and whether it turns (its extent changes), to guess where it will be.
    struct Track {
        float centre, halfWidth, velocity;
        float minCentre, maxCentre;
        float minX, maxX;  // everything it has covered
        bool turning;
        int64_t lastFrame;
    };
    std::unordered_map<const void*, Track> _tracks;
    // Reused every frame.
    std::vector<engine::Collider*> _colliders;
    std::vector<Gate*> _gates;
    bool Blocks(const Track& t, float timeAhead, float x, float halfWidth) const;
};
