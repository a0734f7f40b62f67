// HUD panels and texts. Panels are shown by switching their node, so everything under a panel
// follows; nothing is hidden again until the scene reloads.
#include "run/UIManager.h"

#include <string>

#include "engine/Node.h"
#include "engine/Registry.h"
#include "engine/UI.h"

namespace {
const bool kRegistered = [] {
    using U = UIManager;
    using R = U::EditorReferences;
    engine::ComponentType<U>("UIManager")
        .Field("References.Home", &U::References, &R::Home)
        .Field("References.EndRound", &U::References, &R::EndRound)
        .Field("References.GameOver", &U::References, &R::GameOver)
        .Field("References.TextScore", &U::References, &R::TextScore)
        .Field("References.TextBestScore", &U::References, &R::TextBestScore)
        .Method("GameStart", &U::GameStart)
        .Method("EndRound", &U::EndRound)
        .Method("GameOver", &U::GameOver);
    return true;
}();
}  // namespace

void UIManager::Awake() {
    Instance = this;
    References.Home->SetActive(true);
    References.EndRound->SetActive(false);
    References.GameOver->SetActive(false);
}

void UIManager::GameStart() { References.Home->SetActive(false); }

void UIManager::EndRound() {}

void UIManager::GameOver() { References.GameOver->SetActive(true); }

void UIManager::SetScore(int score) {
    References.TextScore->SetText(std::to_string(score));
    if (score >= 1) References.EndRound->SetActive(true);
}

void UIManager::SetBestScore(int best) {
    References.TextBestScore->SetText(best <= 0 ? std::string() : "Best: " + std::to_string(best));
}
