// HUD panels and texts. Panels are shown by switching their node, so everything under a panel
// follows; nothing is hidden again until the scene reloads.
#include "run/UIManager.h"

#include <string>

#include "engine/Node.h"
#include "engine/Registry.h"
#include "engine/UI.h"

namespace {
// Turns the run's events and numbers into visible panels and text, keeping no score of its own.
// Awake publishes Instance and sets the opening view, and it has to come before the game manager's
// Start, which writes the first score and home best through Instance. Later calls switch panels or
// rewrite texts with the values passed in.
const bool kRegistered = [] {
    using U = UIManager;
    using R = U::EditorReferences;
    engine::ComponentType<U>("UIManager")
        .Field("References.Home", &U::References, &R::Home)
        .Field("References.EndRound", &U::References, &R::EndRound)
        .Field("References.GameOver", &U::References, &R::GameOver)
        .Field("References.TextScore", &U::References, &R::TextScore)
        .Field("References.TextBestScore", &U::References, &R::TextBestScore)
        .Field("References.NewBest", &U::References, &R::NewBest)
        .Field("References.TextFinalScore", &U::References, &R::TextFinalScore)
        .Field("References.TextFinalBest", &U::References, &R::TextFinalBest)
        .Field("References.TextHomeBest", &U::References, &R::TextHomeBest)
        .Method("GameStart", &U::GameStart)
        .Method("EndRound", &U::EndRound)
        .Method("GameOver", &U::GameOver);
    return true;
}();
}  // namespace

void UIManager::Awake() {
    Instance = this;
    // These three panels are used unchecked, so the scene has to assign them; the optional
    // references are tested before each use.
    References.Home->SetActive(true);
    References.EndRound->SetActive(false);
    References.GameOver->SetActive(false);
    if (References.NewBest) References.NewBest->SetActive(false);
}

void UIManager::GameStart() { References.Home->SetActive(false); }

void UIManager::EndRound() {}

void UIManager::GameOver() { References.GameOver->SetActive(true); }

void UIManager::SetScore(int score) {
    References.TextScore->SetText(std::to_string(score));
    if (References.TextFinalScore) References.TextFinalScore->SetText(std::to_string(score));
    // The first point brings up this panel, not the end of the round: the opening call with 0
    // leaves it hidden, a score of 1 shows it.
    if (score >= 1) References.EndRound->SetActive(true);
}

void UIManager::SetBestScore(int best) {
    // A best of 0 means none is stored, so the text is emptied; 120 reads "Best: 120" here and
    // "BEST 120" on the final text.
    References.TextBestScore->SetText(best <= 0 ? std::string() : "Best: " + std::to_string(best));
    if (References.TextFinalBest)
        References.TextFinalBest->SetText(best <= 0 ? std::string() : "BEST " + std::to_string(best));
}

void UIManager::ShowNewBest() {
    if (References.NewBest) References.NewBest->SetActive(true);
}

void UIManager::SetHomeBest(int best) {
    if (References.TextHomeBest)
        References.TextHomeBest->SetText(best <= 0 ? std::string() : "BEST " + std::to_string(best));
}
