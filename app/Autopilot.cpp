// The plan is a best path over a grid: slices of course ahead by lanes across it by the formation
// in force, worth the balls the crowd's footprint would gather there less the balls an obstacle
// would take. A gate row changes the formation to that of the gate nearest the lane; inside an
// obstacle's depth (the crowd's whole length, not only its front) the path may not change lane.
// Each frame the pilot re-plans and drags toward the plan's next lane.
#include "app/Autopilot.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
constexpr int FLAG = static_cast<int>(SHAPES::FLAG);
constexpr int FLAT = static_cast<int>(SHAPES::FLAT);
constexpr float kReach = 1.0f;        // how far beside a crowd ball a loose one is still touched
constexpr float kMargin = 0.35f;      // kept clear of an obstacle's edge
constexpr float kLossWeight = 1.5f;   // a ball lost also gathers nothing later
constexpr float kCarpetWidth = 9.0f;  // leaders side by side at most
constexpr float kGateDoubt = 1.5f;    // nearer one gate than the other by less: could be either
constexpr int kEither = -1;           // a lane whose gate is in doubt
constexpr float kStepCost = 0.01f;    // per lane moved: of two equal paths, the straighter

// Extent of a collider in world space, from its node's pose and scale.
bool WorldRange(engine::Collider& collider, float& minX, float& maxX, float& minZ, float& maxZ) {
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

// Leader columns of a carpet of n balls, from the slot order 0, +1, -1, +2, -2, ...
void CarpetSpan(int n, int& minOff, int& maxOff) {
    const int m = std::clamp(n, 1, static_cast<int>(kCarpetWidth));
    maxOff = m / 2;
    minOff = -((m - 1) / 2);
}

// Leaders of a column of n balls: leader k's chain holds at most N - k balls.
int ColumnLeaders(int n) {
    int leaders = 1;
    while (leaders + leaders * (leaders + 1) / 2 < n) ++leaders;
    return leaders;
}
}  // namespace

float Autopilot::LaneX(int lane) const {
    const float limit = _s.mapXSize - 0.5f;
    return -limit + 2.0f * limit * static_cast<float>(lane) / (kLanes - 1);
}

int Autopilot::LaneOf(float x) const {
    const float limit = _s.mapXSize - 0.5f;
    const int lane = static_cast<int>(std::lround((x + limit) / (2.0f * limit) * (kLanes - 1)));
    return std::clamp(lane, 0, kLanes - 1);
}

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

void Autopilot::Predict(const Track& t, float timeAhead, float& lo, float& hi) const {
    if (t.turning) {
        lo = t.minX;
        hi = t.maxX;
        return;
    }
    // Straight-line guess, folded back into the span the centre has been seen to sweep once it
    // has turned round at least once (back-and-forth movers).
    float c = t.centre + t.velocity * timeAhead;
    const float span = t.maxCentre - t.minCentre;
    if (span > 0.5f && std::fabs(t.velocity) > 0.01f) {
        float u = std::fmod(c - t.minCentre, 2.0f * span);
        if (u < 0.0f) u += 2.0f * span;
        c = t.minCentre + (u <= span ? u : 2.0f * span - u);
    }
    const float slack = std::fabs(t.velocity) * 0.1f;
    lo = c - t.halfWidth - slack;
    hi = c + t.halfWidth + slack;
}

void Autopilot::AddBall(const Crowd& crowd, const glm::vec3& p) {
    const int s = static_cast<int>(std::floor(p.z - crowd.position.z));
    if (s < 0 || s >= kSlices) return;
    const float weight = 1.0f / (1.0f + 0.01f * static_cast<float>(s));
    // High balls lie on a jump's arc when a ramp comes shortly before them: the crowd flies there.
    bool onArc = false;
    for (float ramp : _ramps)
        if (p.z > ramp && p.z - ramp < 30.0f) onArc = true;
    int minOff, maxOff;
    CarpetSpan(crowd.count, minOff, maxOff);
    const float groundReach = 0.5f + kReach + 0.1f;
    const float columnReach = 0.5f + static_cast<float>(ColumnLeaders(crowd.count) - 1) + kReach;
    for (int f = 0; f < kShapes; ++f) {
        const float top = f == FLAT ? groundReach : columnReach;
        if (p.y > top && !onArc) continue;
        const float lo = f == FLAT ? p.x - static_cast<float>(maxOff) - kReach : p.x - kReach;
        const float hi = f == FLAT ? p.x - static_cast<float>(minOff) + kReach : p.x + kReach;
        for (int l = LaneOf(lo); l < kLanes && LaneX(l) <= hi; ++l)
            if (LaneX(l) >= lo) _gain[static_cast<size_t>(s)][static_cast<size_t>(l)][static_cast<size_t>(f)] += weight;
    }
}

void Autopilot::AddObstacle(const Crowd& crowd, const Track& t) {
    const float speed = _s.forwardSpeed;
    const float front = crowd.position.z;
    // The crowd may not change lane from just before the obstacle until its last ball is past.
    const int insideFrom = static_cast<int>(std::floor(t.minZ - 0.6f - front));
    const int insideTo = static_cast<int>(std::floor(t.maxZ + 0.6f + crowd.depth - front));
    for (int s = std::max(0, insideFrom); s <= std::min(kSlices - 1, insideTo); ++s)
        _inside[static_cast<size_t>(s)] = true;
    if (insideTo < 0 || insideFrom >= kSlices) return;

    // Where it may stand while any ball of the crowd crosses its depth.
    const float arrive = std::max(0.0f, (t.minZ - 0.5f - front) / speed);
    const float leave = std::max(arrive, (t.maxZ + 0.5f + crowd.depth - front) / speed);
    float lo = 1e30f, hi = -1e30f;
    constexpr int kSamples = 5;
    for (int i = 0; i < kSamples; ++i) {
        float a, b;
        Predict(t, arrive + (leave - arrive) * static_cast<float>(i) / (kSamples - 1), a, b);
        lo = std::min(lo, a);
        hi = std::max(hi, b);
    }
    lo -= kMargin;
    hi += kMargin;

    const size_t s = static_cast<size_t>(std::clamp(insideFrom, 0, kSlices - 1));
    int minOff, maxOff;
    CarpetSpan(crowd.count, minOff, maxOff);
    const float n = static_cast<float>(crowd.count);
    for (int l = 0; l < kLanes; ++l) {
        const float x = LaneX(l);
        // A column sways a little sideways as it runs.
        const bool columnHit = x + 0.75f > lo && x - 0.75f < hi;
        int hit = 0;
        for (int off = minOff; off <= maxOff; ++off) {
            const float c = x + static_cast<float>(off);
            if (c + 0.5f > lo && c - 0.5f < hi) ++hit;
        }
        const float columns = static_cast<float>(maxOff - minOff + 1);
        auto& cell = _gain[s][static_cast<size_t>(l)];
        if (columnHit) cell[FLAG] -= kLossWeight * n + 2.0f;
        if (hit > 0) cell[FLAT] -= kLossWeight * n * static_cast<float>(hit) / columns + 2.0f;
    }
}

// The plan's lists are filled anew every frame; room for a long course's worth up front keeps the
// pilot's frames off the heap.
Autopilot::Autopilot(const Settings& settings) : _s(settings) {
    _tracks.reserve(512);
    _gateShapes.reserve(kSlices);
    _colliders.reserve(4096);
    _gates.reserve(64);
    _ramps.reserve(kSlices);
}

// The colliders the plan reads (balls to collect and obstacles), in the order a walk of every
// active collider meets them. A crowd of thousands is as many untagged colliders: looking at each
// of their components only to skip it afterwards made this walk most of a bench run's time, and
// loaded every ball's components and their types through the cache before each timed step.
void Autopilot::CollectTagged(const engine::Node& node) {
    if (!node.ActiveInHierarchy()) return;
    const std::string& tag = node.Tag();
    if (tag == "Collectable" || tag == "Obstacle") node.GetComponents(_colliders);
    for (engine::Node* child : node.Children()) CollectTagged(*child);
}

void Autopilot::Observe(engine::Scene& scene, const Crowd& crowd) {
    for (auto& slice : _gain)
        for (auto& lane : slice) lane.fill(0.0f);
    _inside.fill(false);
    _gateRow.fill(-1);
    _gateShapes.clear();
    _ramps.clear();
    const float front = crowd.position.z;

    for (engine::Node* root : scene.Roots()) {
        if (root->CompareTag("Bump")) {
            const float z = root->Position().z;
            if (z > front - 30.0f && z < front + kSlices) _ramps.push_back(z);
        } else if (root->CompareTag("Gates")) {
            const int s = static_cast<int>(std::floor(root->Position().z - front));
            if (s < 1 || s >= kSlices) continue;
            _gates.clear();
            root->GetComponentsInChildren(_gates);
            // A lane about as near one gate as the other may go either way: the plan counts on
            // the worse of the two there.
            std::array<int, kLanes> shapes;
            shapes.fill(crowd.shape);
            for (int l = 0; l < kLanes; ++l) {
                float best = std::numeric_limits<float>::infinity(), other = best;
                int bestShape = crowd.shape;
                for (Gate* gate : _gates) {
                    if (gate->Hidden()) continue;
                    const float d = std::fabs(gate->GetNode().Position().x - LaneX(l));
                    const int shape = static_cast<int>(gate->Shape());
                    if (d < best) {
                        if (shape != bestShape) other = best;
                        best = d, bestShape = shape;
                    } else if (shape != bestShape) {
                        other = std::min(other, d);
                    }
                }
                shapes[static_cast<size_t>(l)] = other - best < kGateDoubt ? kEither : bestShape;
            }
            _gateRow[static_cast<size_t>(s)] = static_cast<int>(_gateShapes.size());
            _gateShapes.push_back(shapes);
        }
    }

    _colliders.clear();
    for (engine::Node* root : scene.Roots()) CollectTagged(*root);
    for (engine::Collider* c : _colliders) {
        engine::Node& n = c->GetNode();
        if (n.CompareTag("Collectable")) {
            AddBall(crowd, n.Position());
            continue;
        }
        if (!n.CompareTag("Obstacle")) continue;
        float minX, maxX, minZ, maxZ;
        if (!WorldRange(*c, minX, maxX, minZ, maxZ)) continue;
        if (maxZ < front - crowd.depth - 20.0f || minZ > front + kSlices + 10.0f) continue;
        const float centre = 0.5f * (minX + maxX), half = 0.5f * (maxX - minX);
        auto it = std::find_if(_tracks.begin(), _tracks.end(), [c](const auto& e) { return e.first == c; });
        const bool fresh = it == _tracks.end();
        if (fresh) {
            _tracks.emplace_back(c, Track{centre, half, 0.0f, centre, centre, minX, maxX, minZ, maxZ, false, _frame});
            it = _tracks.end() - 1;
        }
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
            t.minZ = std::min(t.minZ, minZ);
            t.maxZ = std::max(t.maxZ, maxZ);
            t.lastFrame = _frame;
        }
        AddObstacle(crowd, t);
    }
}

// out[l] = the largest in[m] - kStepCost * |m - l| over m within reach of l, in two sweeps that
// each keep a queue of the lanes still in reach whose values can yet win.
void Autopilot::WindowMax(const std::array<float, kLanes>& in, int reach, std::array<float, kLanes>& out) {
    std::array<int, kLanes> queue;
    std::array<float, kLanes> keys;
    for (int pass = 0; pass < 2; ++pass) {
        const int dir = pass == 0 ? 1 : -1;
        int head = 0, tail = 0;
        for (int i = 0; i < kLanes; ++i) {
            const int l = pass == 0 ? i : kLanes - 1 - i;
            // Seen from l, lane m is worth in[m] - kStepCost * dir * (l - m): the lane with the
            // largest in[m] + kStepCost * dir * m wins.
            const float key = in[static_cast<size_t>(l)] + kStepCost * static_cast<float>(dir * l);
            while (tail > head && keys[static_cast<size_t>(tail - 1)] <= key) --tail;
            queue[static_cast<size_t>(tail)] = l;
            keys[static_cast<size_t>(tail++)] = key;
            while (dir * (l - queue[static_cast<size_t>(head)]) > reach) ++head;
            const float v = keys[static_cast<size_t>(head)] - kStepCost * static_cast<float>(dir * l);
            out[static_cast<size_t>(l)] = pass == 0 ? v : std::max(out[static_cast<size_t>(l)], v);
        }
    }
}

float Autopilot::ValueAt(int slice, int lane, int shape) const {
    const auto& cell = _value[static_cast<size_t>(slice)][static_cast<size_t>(lane)];
    return shape == kEither ? std::min(cell[FLAG], cell[FLAT]) : cell[static_cast<size_t>(shape)];
}

void Autopilot::Plan(engine::Scene& scene, const Crowd& crowd) {
    Observe(scene, crowd);
    const float slice = 1.0f / _s.forwardSpeed;  // seconds to cross one slice
    const float laneWidth = LaneX(1) - LaneX(0);
    const int reach = std::max(1, static_cast<int>(std::floor(_s.maxLateralSpeed * slice / laneWidth)));

    int firstGate = kSlices;
    for (int s = kSlices - 1; s >= 0; --s)
        if (_gateRow[static_cast<size_t>(s)] >= 0) firstGate = s;
    _value[kSlices - 1] = _gain[kSlices - 1];
    std::array<float, kLanes> next{}, reached{};
    for (int s = kSlices - 2; s >= 0; --s) {
        const size_t si = static_cast<size_t>(s);
        const bool frozen = _inside[si] || _inside[si + 1];
        const int gate = _gateRow[si + 1];
        // Behind a gate row the formation comes from the lane, whatever it was before; before
        // the first gate row only the crowd's own formation can be in force.
        for (int f = 0; f < (gate >= 0 ? 1 : kShapes); ++f) {
            if (gate < 0 && s < firstGate && f != crowd.shape) continue;
            for (int m = 0; m < kLanes; ++m)
                next[static_cast<size_t>(m)] =
                    ValueAt(s + 1, m, gate >= 0 ? _gateShapes[static_cast<size_t>(gate)][static_cast<size_t>(m)] : f);
            if (frozen)
                reached = next;
            else
                WindowMax(next, reach, reached);
            for (int l = 0; l < kLanes; ++l)
                for (int g = (gate >= 0 ? 0 : f); g <= (gate >= 0 ? kShapes - 1 : f); ++g)
                    _value[si][static_cast<size_t>(l)][static_cast<size_t>(g)] =
                        _gain[si][static_cast<size_t>(l)][static_cast<size_t>(g)] + reached[static_cast<size_t>(l)];
        }
    }

    // The next step of the best path from where the crowd stands.
    const int here = LaneOf(crowd.position.x);
    if (_inside[0] || _inside[1]) {
        _targetX = crowd.position.x;
        return;
    }
    const int gate = _gateRow[1];
    int bestLane = here;
    float best = -std::numeric_limits<float>::infinity();
    for (int m = std::max(0, here - reach); m <= std::min(kLanes - 1, here + reach); ++m) {
        const int next = gate >= 0 ? _gateShapes[static_cast<size_t>(gate)][static_cast<size_t>(m)] : crowd.shape;
        const float v = ValueAt(1, m, next) - kStepCost * static_cast<float>(std::abs(m - here));
        if (v > best) best = v, bestLane = m;
    }
    _targetX = LaneX(bestLane);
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

    Crowd crowd{player->GetNode().Position(), std::max(1, player->Count()), static_cast<int>(player->Shape()), 0.0f};
    float back = crowd.position.z;
    for (const auto& leader : player->LeaderBalls()) {
        if (!leader) continue;
        if (!leader->Killed()) back = std::min(back, leader->GetNode().Position().z);
        for (const auto& follower : player->FollowingBalls(*leader))
            if (follower && !follower->Killed()) back = std::min(back, follower->GetNode().Position().z);
    }
    crowd.depth = crowd.position.z - back;
    Plan(scene, crowd);

    const float dt = engine::Time::FixedDeltaTime;
    const float maxStep = _s.maxLateralSpeed * dt;
    const float step = std::clamp(_targetX - crowd.position.x, -maxStep, maxStep);
    if (std::fabs(step) < 1e-4f) return;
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
