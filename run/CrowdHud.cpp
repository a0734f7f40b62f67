// Every text here is placed by projecting a world point through the main camera into the
// canvas, once a frame, after the camera has moved. Texts change only when their number does,
// and numbers this short fit a string's inline buffer: a frame allocates nothing.
#include "run/CrowdHud.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "balls/Ball.h"
#include "crowd/Player.h"
#include "engine/Node.h"
#include "engine/Registry.h"
#include "engine/Render.h"
#include "engine/Screen.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "run/GameManager.h"
#include "run/UIManager.h"

namespace {
const bool kRegistered = [] {
    using H = CrowdHud;
    using R = H::EditorReferences;
    engine::ComponentType<H>("CrowdHud")
        .Field("References.Bubble", &H::References, &R::Bubble)
        .Field("References.BubbleText", &H::References, &R::BubbleText)
        .Field("References.ProgressFill", &H::References, &R::ProgressFill)
        .Field("References.Pops", &H::References, &R::Pops);
    return true;
}();

constexpr float kPopLife = 0.8f;     // seconds a pop stays up
constexpr float kPopRise = 1.2f;     // world units it rises meanwhile
constexpr float kLossMerge = 0.35f;  // a loss this soon after the last adds to its "-N"
constexpr float kLossReach = 8.0f;   // ... when it is this close to it
constexpr float kBubbleLift = 3.0f;  // above the crowd's highest ball, and above its "+1"s
constexpr float kLossLift = 3.5f;    // above the place a ball died: over the obstacles' tops
constexpr float kGainSize = 34.0f;   // font sizes of the pops
constexpr float kLossSize = 48.0f;
const glm::vec4 kGainColor(1.0f, 1.0f, 0.6f, 1.0f);
const glm::vec4 kLossColor(1.0f, 0.2f, 0.2f, 1.0f);

// The frame a rectangle is laid out in: its parent rectangle's, or the canvas's.
engine::UIRect::Frame ParentFrame(const engine::UIRect& rect) {
    const engine::Node* parent = rect.GetNode().Parent();
    if (const engine::UIRect* up = parent ? parent->GetComponentInParent<engine::UIRect>() : nullptr)
        return up->ComputeFrame();
    const engine::Canvas* canvas = rect.GetCanvas();
    const glm::vec4 r = canvas ? canvas->PixelRect()
                               : glm::vec4(0, 0, static_cast<float>(engine::Screen::Width()),
                                           static_cast<float>(engine::Screen::Height()));
    const float s = canvas ? canvas->ScaleFactor() : 1.0f;
    return {glm::vec2(r.x, r.y), glm::vec2(r.x + r.z, r.y + r.w), glm::vec2(s)};
}

void SetAlpha(engine::Text& text, float alpha) {
    glm::vec4 c = text.GetColor();
    c.a = alpha;
    text.SetColor(c);
}
}  // namespace

void CrowdHud::Awake() {
    Instance = this;
    _popCount = 0;
    if (engine::Node* pops = References.Pops.Get()) {
        for (engine::Node* child : pops->Children()) {
            if (_popCount == kMaxPops) break;
            Pop& pop = _pops[static_cast<size_t>(_popCount)];
            pop.text = child->GetComponent<engine::Text>();
            pop.rect = child->GetComponent<engine::UIRect>();
            if (!pop.text || !pop.rect) continue;
            child->SetActive(false);
            ++_popCount;
        }
    }
    if (References.Bubble) References.Bubble->GetNode().SetActive(false);
}

float CrowdHud::Progress(float z) {
    const ::Constants& k = *GameManager::Constants;
    const float rampZ = k.MapZSize + k.FinalOffset;
    return rampZ > 0.0f ? std::clamp(z / rampZ, 0.0f, 1.0f) : 1.0f;
}

// The oldest pop, round the ring; the loss still adding up is passed over while others exist.
CrowdHud::Pop& CrowdHud::NextPop() {
    if (_nextPop == _lossPop && _popCount > 1) _nextPop = (_nextPop + 1) % _popCount;
    Pop& pop = _pops[static_cast<size_t>(_nextPop)];
    if (_lossPop == _nextPop) _lossPop = -1;
    _nextPop = (_nextPop + 1) % std::max(1, _popCount);
    return pop;
}

void CrowdHud::BallJoined(const glm::vec3& position) {
    CrowdHud* hud = Instance.Get();
    GameManager* gm = GameManager::Instance.Get();
    if (!hud || hud->_popCount == 0 || !gm || !gm->Player()) return;
    Pop& pop = hud->NextPop();
    pop.anchor = position - gm->Player()->GetNode().Position();
    pop.followsCrowd = true;
    pop.lost = 0;
    pop.shownLost = 0;
    Show(pop, "+1", kGainSize, kGainColor);
}

// The last loss's pop first, as most losses come from where the one before came from; then any
// loss pop still adding up near it. A wide obstacle takes a crowd's balls in no order across its
// width: only the last pop made the losses alternate between stretches start a pop each, a ring
// of "-1"s each replaced within the frame, instead of one "-N" a stretch.
CrowdHud::Pop* CrowdHud::LossPopNear(const glm::vec3& position) {
    auto takes = [&](const Pop& pop) {
        return pop.age >= 0.0f && pop.lost > 0 && !pop.followsCrowd && pop.age < kLossMerge &&
               glm::distance(pop.anchor, position) < kLossReach;
    };
    if (_lossPop >= 0 && takes(_pops[static_cast<size_t>(_lossPop)])) return &_pops[static_cast<size_t>(_lossPop)];
    for (int i = 0; i < _popCount; ++i)
        if (takes(_pops[static_cast<size_t>(i)])) {
            _lossPop = i;
            return &_pops[static_cast<size_t>(i)];
        }
    return nullptr;
}

void CrowdHud::BallLost(const glm::vec3& position) {
    CrowdHud* hud = Instance.Get();
    if (!hud || hud->_popCount == 0) return;
    if (Pop* near = hud->LossPopNear(position)) {
        ++near->lost;
        near->age = std::min(near->age, 0.1f);
        return;  // the text follows once a frame: a mass loss calls this per ball
    }
    Pop& pop = hud->NextPop();
    hud->_lossPop = static_cast<int>(&pop - hud->_pops.data());
    pop.anchor = position;
    pop.followsCrowd = false;
    pop.lost = 1;
    pop.shownLost = 1;
    Show(pop, "-1", kLossSize, kLossColor);
}

void CrowdHud::Show(Pop& pop, const char* text, float size, const glm::vec4& color) {
    pop.age = 0.0f;
    pop.text->SetText(text);
    pop.text->SetFontSize(size);
    pop.text->SetColor(color);
    pop.text->GetNode().SetActive(true);
}

void CrowdHud::Place(engine::UIRect& rect, const glm::vec3& world, bool clampToScreen) {
    engine::Camera* cam = engine::Camera::Main();
    if (!cam) return;
    glm::vec3 screen = cam->WorldToScreenPoint(world);
    const engine::UIRect::Frame frame = ParentFrame(rect);
    if (clampToScreen) {
        // Kept whole on screen, whatever the crowd does: the count must always be readable.
        const glm::vec2 half = 0.5f * rect.SizeDelta() * frame.scale;
        screen.x = std::clamp(screen.x, frame.min.x + half.x, std::max(frame.min.x + half.x, frame.max.x - half.x));
        screen.y = std::clamp(screen.y, frame.min.y, std::max(frame.min.y, frame.max.y - 2.0f * half.y));
    }
    rect.SetAnchoredPosition((glm::vec2(screen) - frame.min) / frame.scale);
}

// A pop that would cover the count moves beside the bubble, on its own side.
void CrowdHud::KeepOffBubble(engine::UIRect& rect) const {
    const engine::UIRect* bubble = References.Bubble.Get();
    if (!bubble || !bubble->GetNode().ActiveSelf()) return;
    const glm::vec2 b = bubble->AnchoredPosition(), p = rect.AnchoredPosition();
    const glm::vec2 reach = 0.5f * (bubble->SizeDelta() + rect.SizeDelta());
    // Both stand on their bottom edge (pivot y 0): overlap when the bottoms are closer than a height.
    if (std::fabs(p.x - b.x) >= reach.x || std::fabs(p.y - b.y) >= 2.0f * reach.y) return;
    rect.SetAnchoredPosition(glm::vec2(b.x + (p.x < b.x ? -reach.x : reach.x), p.y));
}

void CrowdHud::UpdatePops(const glm::vec3& crowd, float dt) {
    for (int i = 0; i < _popCount; ++i) {
        Pop& pop = _pops[static_cast<size_t>(i)];
        if (pop.age < 0.0f) continue;
        pop.age += dt;
        if (pop.age >= kPopLife) {
            pop.age = -1.0f;
            pop.text->GetNode().SetActive(false);
            if (_lossPop == i) _lossPop = -1;
            continue;
        }
        if (pop.lost != pop.shownLost) {
            pop.shownLost = pop.lost;
            // Appended rather than "-" + ...: GCC 12 at -O3 warns of an overlap in that one.
            std::string text(1, '-');
            text += std::to_string(pop.lost);
            pop.text->SetText(text);
        }
        const float u = pop.age / kPopLife;
        // A loss shows above the obstacle that took the balls, not on it.
        const glm::vec3 base = pop.followsCrowd ? crowd + pop.anchor + glm::vec3(0.0f, 0.5f, 0.0f)
                                                : pop.anchor + glm::vec3(0.0f, kLossLift, 0.0f);
        Place(*pop.rect, base + glm::vec3(0.0f, kPopRise * u, 0.0f), false);
        KeepOffBubble(*pop.rect);
        // A quick swell, then a fade over the second half of its life.
        const float swell = 1.0f + 0.4f * std::max(0.0f, 1.0f - pop.age / 0.12f);
        pop.rect->GetNode().SetLocalScale(glm::vec3(swell));
        SetAlpha(*pop.text, u < 0.5f ? 1.0f : 2.0f * (1.0f - u));
    }
}

void CrowdHud::LateUpdate() {
    GameManager* gm = GameManager::Instance.Get();
    ::Player* player = gm ? gm->Player() : nullptr;
    if (!player) return;
    const float dt = engine::Time::DeltaTime();
    const glm::vec3 crowd = player->GetNode().Position();

    // Full once the crowd has met the final ramp; where it stood when a run is lost.
    if (gm->State() == STATES::GAME)
        _progress = Progress(crowd.z);
    else if (gm->State() == STATES::ENDROUND)
        _progress = 1.0f;
    if (engine::UIRect* fill = References.ProgressFill.Get()) {
        fill->SetAnchorMax(glm::vec2(_progress, fill->AnchorMax().y));
        // The end-of-run score band takes the top of the screen; the bar would cross its digits.
        const UIManager* ui = UIManager::Instance.Get();
        const bool scoreBand = ui && ui->References.EndRound && ui->References.EndRound->ActiveInHierarchy();
        if (engine::Node* bar = fill->GetNode().Parent()) bar->SetActive(!scoreBand);
    }

    if (engine::UIRect* bubble = References.Bubble.Get()) {
        const bool show = gm->State() == STATES::GAME;
        bubble->GetNode().SetActive(show);
        if (show) {
            // Above the crowd's front and its highest ball, so a tall column does not cover it.
            float top = crowd.y;
            for (const engine::Ref<Ball>& leader : player->LeaderBalls())
                if (leader && !leader->Killed()) top = std::max(top, leader->GetNode().Position().y);
            const int count = player->Count();
            engine::Node& node = bubble->GetNode();
            if (count != _shownCount) {
                _shownCount = count;
                if (References.BubbleText) References.BubbleText->SetText(std::to_string(count));
                node.SetLocalScale(glm::vec3(1.2f));
            } else {
                node.SetLocalScale(glm::vec3(std::max(1.0f, node.LocalScale().x - 2.0f * dt)));
            }
            Place(*bubble, glm::vec3(crowd.x, top + kBubbleLift, crowd.z + 0.5f), true);
        }
    }

    UpdatePops(crowd, dt);
}
