#include "app/Autopilot.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "balls/Ball.h"
#include "crowd/Gate.h"
#include "crowd/Player.h"
#include "engine/Input.h"
#include "engine/Physics.h"
#include "engine/Scene.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "run/GameManager.h"
#include "run/UIManager.h"

namespace {
// Lateral extent of a collider in world space, from its node's pose and scale.
bool WorldXRange(engine::Collider& collider, float& minX, float& maxX, float& minZ, float& maxZ) {
    engine::Node& node = collider.GetNode();
    glm::vec3 half(0.5f), centre(0.0f);
    if (auto* box = dynamic_cast<engine::BoxCollider*>(&collider)) {
        half = box->Size() * 0.5f;
        centre = box->Center();
    } else if (auto* sphere = dynamic_cast<engine::SphereCollider*>(&collider)) {
        half = glm::vec3(sphere->Radius());
        centre = sphere->Center();
    } else {
        return false;
    }
    minX = minZ = 1e30f;
    maxX = maxZ = -1e30f;
    for (int i = 0; i < 8; ++i) {
        const glm::vec3 corner = centre + glm::vec3(i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y,
                                                    i & 4 ? half.z : -half.z);
        const glm::vec3 w = node.TransformPoint(corner);
        minX = std::min(minX, w.x);
        maxX = std::max(maxX, w.x);
        minZ = std::min(minZ, w.z);
        maxZ = std::max(maxZ, w.z);
    }
    return true;
}
}  // namespace

void Autopilot::Press(float x) {
    engine::PointerEvent e;
    e.kind = engine::PointerEvent::Kind::MOUSE_DOWN;
    e.position = {x, _s.screenHeight * 0.3f};
    engine::Input::Post(e);
    _down = true;
    _fingerX = x;
}

void Autopilot::Release() {
    engine::PointerEvent e;
    e.kind = engine::PointerEvent::Kind::MOUSE_UP;
    e.position = {_fingerX, _s.screenHeight * 0.3f};
    engine::Input::Post(e);
    _down = false;
}

float Autopilot::ChooseTargetX(engine::Scene& scene, const glm::vec3& crowd, float halfWidth) {
    // Lanes across the course, scored by the loose balls ahead and the obstacles about to be met.
    constexpr int kLanes = 41;
    float score[kLanes];
    bool imminent[kLanes] = {};  // blocked by an obstacle the crowd is about to meet
    const float limit = _s.mapXSize - 1.0f;
    for (int i = 0; i < kLanes; ++i) {
        const float x = -limit + 2.0f * limit * static_cast<float>(i) / (kLanes - 1);
        score[i] = -0.02f * std::fabs(x - crowd.x);  // stay put when nothing matters
    }
    // A gate row ahead: head for the gate that stacks the crowd into a narrow column, which slips
    // past obstacles a flat carpet would lose balls to.
    std::vector<Gate*>& gates = _gates;
    gates.clear();
    for (engine::Node* root : scene.Roots())
        if (root->CompareTag("Gates")) {
            const float dz = root->Position().z - crowd.z;
            if (dz > 1.0f && dz < 30.0f) root->GetComponentsInChildren(gates);
        }
    for (Gate* gate : gates) {
        if (gate->Hidden() || gate->Shape() != SHAPES::FLAG) continue;
        const float gx = gate->GetNode().Position().x;
        for (int i = 0; i < kLanes; ++i) {
            const float x = -limit + 2.0f * limit * static_cast<float>(i) / (kLanes - 1);
            if (std::fabs(x - gx) < 3.0f) score[i] += 20.0f;
        }
    }
    std::vector<engine::Collider*>& colliders = _colliders;
    colliders.clear();
    for (engine::Node* root : scene.Roots()) root->GetComponentsInChildren(colliders);
    for (engine::Collider* c : colliders) {
        engine::Node& n = c->GetNode();
        const float dz = n.Position().z - crowd.z;
        if (n.CompareTag("Collectable")) {
            if (dz < 1.0f || dz > 45.0f) continue;
            const float weight = 1.0f / (1.0f + dz * 0.05f);
            for (int i = 0; i < kLanes; ++i) {
                const float x = -limit + 2.0f * limit * static_cast<float>(i) / (kLanes - 1);
                const float d = std::fabs(x - n.Position().x);
                if (d < halfWidth + 1.0f) score[i] += weight;
            }
        } else if (n.CompareTag("Obstacle")) {
            float minX, maxX, minZ, maxZ;
            if (!WorldXRange(*c, minX, maxX, minZ, maxZ)) continue;
            if (maxZ < crowd.z - 1.0f || minZ > crowd.z + 70.0f) continue;
            const float centre = 0.5f * (minX + maxX), half = 0.5f * (maxX - minX);
            auto [it, fresh] = _tracks.try_emplace(c, Track{centre, half, 0.0f, centre, centre, minX, maxX, false, _frame});
            Track& t = it->second;
            if (!fresh && t.lastFrame != _frame) {
                const float dt = static_cast<float>(_frame - t.lastFrame) * engine::Time::FixedDeltaTime;
                t.velocity = (centre - t.centre) / dt;
                if (std::fabs(half - t.halfWidth) > 0.01f) t.turning = true;
                t.centre = centre;
                t.halfWidth = half;
                t.minCentre = std::min(t.minCentre, centre);
                t.maxCentre = std::max(t.maxCentre, centre);
                t.minX = std::min(t.minX, minX);
                t.maxX = std::max(t.maxX, maxX);
                t.lastFrame = _frame;
            }
            if (minZ > crowd.z + 25.0f) continue;
            // Safe only if the lane stays clear while the crowd crosses the obstacle's depth.
            const float arrive = std::max(0.0f, (minZ - crowd.z - 1.0f) / _s.forwardSpeed);
            const float leave = std::max(0.0f, (maxZ - crowd.z + 1.0f) / _s.forwardSpeed);
            for (int i = 0; i < kLanes; ++i) {
                const float x = -limit + 2.0f * limit * static_cast<float>(i) / (kLanes - 1);
                if (Blocks(t, arrive, x, halfWidth) || Blocks(t, 0.5f * (arrive + leave), x, halfWidth) ||
                    Blocks(t, leave, x, halfWidth)) {
                    score[i] -= 100.0f;
                    if (arrive < 0.35f) imminent[i] = true;
                }
            }
        }
    }
    // Only lanes reachable without sweeping through an obstacle alongside the crowd.
    int here = static_cast<int>(std::lround((crowd.x + limit) / (2.0f * limit) * (kLanes - 1)));
    here = std::clamp(here, 0, kLanes - 1);
    int lo = 0, hi = kLanes - 1;
    if (!imminent[here]) {
        for (lo = here; lo > 0 && !imminent[lo - 1]; --lo) {
        }
        for (hi = here; hi < kLanes - 1 && !imminent[hi + 1]; ++hi) {
        }
    }
    int best = lo;
    for (int i = lo + 1; i <= hi; ++i)
        if (score[i] > score[best]) best = i;
    return -limit + 2.0f * limit * static_cast<float>(best) / (kLanes - 1);
}

bool Autopilot::Blocks(const Track& t, float timeAhead, float x, float halfWidth) const {
    constexpr float kMargin = 0.35f;
    if (t.turning) return x + halfWidth + kMargin > t.minX && x - halfWidth - kMargin < t.maxX;
    // Straight-line guess, folded back into the span the centre has been seen to sweep once it
    // has turned round at least once (back-and-forth movers).
    float c = t.centre + t.velocity * timeAhead;
    const float span = t.maxCentre - t.minCentre;
    if (span > 0.5f && std::fabs(t.velocity) > 0.01f) {
        float u = std::fmod(c - t.minCentre, 2.0f * span);
        if (u < 0.0f) u += 2.0f * span;
        c = t.minCentre + (u <= span ? u : 2.0f * span - u);
    }
    const float slack = kMargin + std::fabs(t.velocity) * 0.15f;
    return x + halfWidth + slack > c - t.halfWidth && x - halfWidth - slack < c + t.halfWidth;
}

void Autopilot::Forget() {
    _tracks.clear();
    _down = false;
    _cooldown = 0;
}

void Autopilot::TapRestart(engine::Scene&) {
    UIManager* ui = UIManager::Instance.Get();
    engine::Node* panel = ui ? ui->References.GameOver.Get() : nullptr;
    engine::Button* button = panel ? panel->GetComponentInChildren<engine::Button>() : nullptr;
    engine::UIRect* rect = button ? button->GetComponent<engine::UIRect>() : nullptr;
    if (!rect) return;
    const glm::vec4 r = rect->ScreenRect();
    engine::PointerEvent e;
    e.position = {0.5f * (r.x + r.z), 0.5f * (r.y + r.w)};
    if (_down) {
        e.kind = engine::PointerEvent::Kind::MOUSE_UP;
        engine::Input::Post(e);
        _down = false;
        return;
    }
    e.kind = engine::PointerEvent::Kind::MOUSE_DOWN;
    engine::Input::Post(e);
    _down = true;
    _fingerX = e.position.x;
}

void Autopilot::Drive(engine::Scene& scene, int64_t frame) {
    _frame = frame;
    GameManager* gm = GameManager::Instance.Get();
    if (!gm) return;
    if (_cooldown > 0) {
        --_cooldown;
        return;
    }
    const STATES state = gm->State();
    if (state == STATES::HOME) {
        if (frame >= _s.pressFrame && !_down) Press(_s.screenWidth * 0.5f);
        return;
    }
    if (state != STATES::GAME) {
        if (_down) Release();
        return;
    }
    Player* player = gm->Player();
    if (!player) return;
    if (!_down) {
        Press(_s.screenWidth * 0.5f);
        return;
    }
    const glm::vec3 crowd = player->GetNode().Position();
    // The crowd is as wide as its leaders stand apart.
    float halfWidth = 0.5f;
    for (const auto& leader : player->LeaderBalls())
        if (leader) halfWidth = std::max(halfWidth, std::fabs(leader->GetNode().Position().x - crowd.x) + 0.5f);
    const float target = ChooseTargetX(scene, crowd, halfWidth);
    const float dt = engine::Time::FixedDeltaTime;
    const float maxStep = _s.maxLateralSpeed * dt;
    const float step = std::clamp(target - crowd.x, -maxStep, maxStep);
    // A drag moves the crowd ControlMoveCoeff * 60 * xMove * 540 / screen width (a share of the
    // screen, scaled to the 60 fps, 540-pixel reference), so this drag gives that step.
    const float xMove = step * _s.screenWidth / (540.0f * 60.0f * _s.controlMoveCoeff);
    const float next = _fingerX + xMove;
    if (next < 10.0f || next > _s.screenWidth - 10.0f) {
        // Out of room on the screen: lift the finger and put it down again in the middle.
        Release();
        _cooldown = 1;
        return;
    }
    engine::PointerEvent e;
    e.kind = engine::PointerEvent::Kind::MOUSE_MOVE;
    e.position = {next, _s.screenHeight * 0.3f};
    engine::Input::Post(e);
    _fingerX = next;
}
