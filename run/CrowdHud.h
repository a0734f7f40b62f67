// The in-run HUD beside the panels: the crowd's count in a bubble that rides above the crowd's
// front, "+1" where a ball joins and a red "−N" where balls die, a thin progress bar from the
// start line to the final ramp, and, during the payout, the run's score text brought down over
// the score holes where the balls land (back to its own place once the game-over screen shows). Screen-space texts placed each frame from world points, so they stay readable at any
// distance and never hide behind scenery. Reads the game; changes nothing in it.
#pragma once
#include <array>

#include <glm/glm.hpp>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace engine {
class Node;
class Text;
class UIRect;
}  // namespace engine

class CrowdHud : public engine::Component {
public:
    struct EditorReferences {
        engine::Ref<engine::UIRect> Bubble;        // anchored at the canvas's bottom-left corner
        engine::Ref<engine::Text> BubbleText;
        engine::Ref<engine::UIRect> ProgressFill;  // its right anchor is the progress
        engine::Ref<engine::Node> Pops;            // children: one text each, anchored bottom-left
    };

    static inline engine::Ref<CrowdHud> Instance;
    EditorReferences References;

    void Awake() override;
    // After the game manager has moved the camera (its late update runs first).
    void LateUpdate() override;

    // A loose ball at this world position has joined the crowd.
    static void BallJoined(const glm::vec3& position);
    // A crowd ball at this world position was destroyed; losses close together in time and
    // place add up in one "−N".
    static void BallLost(const glm::vec3& position);

    // Fraction of the way from the start line to the final ramp at course position z.
    static float Progress(float z);
    int ShownCount() const { return _shownCount; }

private:
    static constexpr int kMaxPops = 24;
    struct Pop {
        engine::Text* text = nullptr;
        engine::UIRect* rect = nullptr;
        glm::vec3 anchor{0.0f};  // world point, or offset from the crowd node when it follows
        bool followsCrowd = false;
        float age = -1.0f;       // seconds since it popped; < 0 when idle
        int lost = 0;            // balls a loss pop counts
        int shownLost = 0;       // the count its text shows
    };
    Pop& NextPop();
    // A loss pop that a loss at this position adds to, or nullptr.
    Pop* LossPopNear(const glm::vec3& position);
    // Starts a pop with its text, size and colour, from age 0.
    static void Show(Pop& pop, const char* text, float size, const glm::vec4& color);
    void Place(engine::UIRect& rect, const glm::vec3& world, bool clampToScreen);
    void KeepOffBubble(engine::UIRect& rect) const;
    void UpdatePops(const glm::vec3& crowd, float dt);

    std::array<Pop, kMaxPops> _pops{};
    int _popCount = 0;
    int _nextPop = 0;
    int _lossPop = -1;  // the loss pop still adding up, or -1
    int _shownCount = -1;
    float _progress = 0.0f;
};
