// The HUD: shows and hides the home, end-of-run and game-over panels and writes the score and
// best-score texts. Two display rules only (score panel from the first point on, no text for
// an empty best score); the game manager is its only caller.
#pragma once
#include "engine/Component.h"
#include "engine/Ref.h"

namespace engine {
class Node;
class Text;
}  // namespace engine

class UIManager : public engine::Component {
public:
    struct EditorReferences {
        engine::Ref<engine::Node> Home;
        engine::Ref<engine::Node> EndRound;
        engine::Ref<engine::Node> GameOver;
        engine::Ref<engine::Text> TextScore;
        engine::Ref<engine::Text> TextBestScore;
    };

    static inline engine::Ref<UIManager> Instance;
    EditorReferences References;

    void Awake() override;

    void GameStart();
    void EndRound();
    void GameOver();
    void SetScore(int score);
    void SetBestScore(int best);
};
