// The HUD: shows and hides the home, end-of-run and game-over panels and writes the score and
// best-score texts. Display rules only (score panel from the first point on, no text for an
// empty best score, the new-best banner hidden until called); the game manager is its only caller.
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
        // Optional: the "NEW BEST!" banner, the score and best of the game-over screen, the best
        // of the home screen.
        engine::Ref<engine::Node> NewBest;
        engine::Ref<engine::Text> TextFinalScore;
        engine::Ref<engine::Text> TextFinalBest;
        engine::Ref<engine::Text> TextHomeBest;
    };

    static inline engine::Ref<UIManager> Instance;
    EditorReferences References;

    void Awake() override;

    void GameStart();
    void EndRound();
    void GameOver();
    void SetScore(int score);
    void SetBestScore(int best);
    // The game manager calls it when a run ends above the stored best.
    void ShowNewBest();
    // The stored best on the home screen; nothing while there is none.
    void SetHomeBest(int best);
};
