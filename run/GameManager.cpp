// Run flow. The best score is read once per scene load and written only when a run beats it;
// the two sounds share one 0.2 s limit so a burst of contacts plays one sound, not a roar.
#include "run/GameManager.h"

#include <algorithm>
#include <limits>

#include "crowd/Player.h"
#include "engine/Analytics.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/Registry.h"
#include "engine/Audio.h"
#include "engine/Input.h"
#include "engine/Render.h"
#include "engine/Scene.h"
#include "engine/Time.h"
#include "engine/Tween.h"
#include "run/RunStats.h"
#include "run/UIManager.h"
#include "ui/VibrationUtils.h"

namespace {
const char* const kBestScoreKey = "best_score";
constexpr float kSoundInterval = 0.2f;
constexpr float kStreakGap = 0.6f;         // seconds between collects that still make a series
constexpr int kStreakSteps = 12;           // the pitch stops rising after this many
constexpr float kStreakPitchStep = 0.05f;  // at most 1.6 times the recorded pitch, a bit over a fifth up

const bool kRegistered = [] {
    using G = GameManager;
    using R = G::EditorReferences;
    engine::ComponentType<G>("GameManager")
        .Field("References.ConstantSO", &G::References, &R::ConstantSO)
        .Field("References.CamContainer", &G::References, &R::CamContainer)
        .Field("References.Player", &G::References, &R::Player)
        .Field("References.AudioSourceCollect", &G::References, &R::AudioSourceCollect)
        .Field("References.AudioSourceDestroy", &G::References, &R::AudioSourceDestroy)
        .Field("References.AudioSourceSwitch", &G::References, &R::AudioSourceSwitch)
        .Field("References.AudioSourceFinish", &G::References, &R::AudioSourceFinish)
        .Method("GameStart", &G::GameStart)
        .Method("EndRound", &G::EndRound)
        .Method("OnJump", &G::OnJump)
        .Method("GameOver", &G::GameOver)
        .Method("GameOverDisplay", &G::GameOverDisplay)
        .Method("OnBallCollect", &G::OnBallCollect)
        .Method("OnBallDestroy", &G::OnBallDestroy)
        .Method("SetScore", &G::SetScore)
        .Method("Reset", &G::Reset);
    return true;
}();
}  // namespace

void GameManager::Awake() {
    Instance = this;
    RunStats::Reset();
    engine::Time::SetTargetFrameRate(60);
    Constants = References.ConstantSO;
    engine::Input::SetMultiTouchEnabled(false);
    _cam = engine::Camera::Main();
    if (_cam) {
        _initCamPosition = _cam->GetNode().LocalPosition();
        _initCamRotation = _cam->GetNode().LocalEulerAngles();
    }
    _player = References.Player;
    const int colours = static_cast<int>(Constants->BallColors ? Constants->BallColors->size() : 0);
    _colorIndexOffset = engine::Random::Range(0, colours);
    _bestScore = engine::Prefs::GetInt(kBestScoreKey, 0);
}

void GameManager::Start() {
    UIManager::Instance->SetScore(0);
    UIManager::Instance->SetHomeBest(_bestScore);
}

void GameManager::ReadStoredBest() {
    _bestScore = std::max(_bestScore, engine::Prefs::GetInt(kBestScoreKey, 0));
    UIManager::Instance->SetHomeBest(_bestScore);
    if (_state != STATES::HOME) UIManager::Instance->SetBestScore(_bestScore);
}

void GameManager::LateUpdate() {
    if (_state == STATES::GAMEOVER) return;
    const float z = std::min(_player->GetNode().Position().z, Constants->MapZSize + Constants->FinalCamOffset);
    References.CamContainer->SetPosition(glm::vec3(0.0f, 0.0f, z));
}

void GameManager::GameStart() {
    _state = STATES::GAME;
    UIManager::Instance->GameStart();
    UIManager::Instance->SetBestScore(_bestScore);
    engine::Analytics::RunStarted("");
}

// Only a run that is on can reach its end: a ball that meets the ramp after the run is over
// must not reopen it (a second run-finished event, a second game-over screen).
void GameManager::EndRound() {
    if (_state != STATES::GAME) return;
    _state = STATES::ENDROUND;
    RunStats::Current().crowdAtFinal = _player ? _player->Count() : 0;
    UIManager::Instance->EndRound();
    if (!_cam) return;
    engine::Tweens& tweens = GetScene().GetTweens();
    tweens.LocalMove(_cam->GetNode(), Constants->FinalCamPosition, Constants->FinalCamAnimDuration);
    tweens.LocalRotate(_cam->GetNode(), Constants->FinalCamRotation, Constants->FinalCamAnimDuration);
}

void GameManager::OnJump() {
    if (!_cam) return;
    engine::Tweens& tweens = GetScene().GetTweens();
    tweens.LocalMove(_cam->GetNode(), Constants->BallJumpCamPosition, Constants->BallJumpCamAnimDuration)
        .SetEase(engine::Ease::Linear);
    tweens.LocalRotate(_cam->GetNode(), Constants->BallJumpCamRotation, Constants->BallJumpCamAnimDuration)
        .SetEase(engine::Ease::Linear);
}

// The run's points are settled before anything is recorded: payouts still running and balls
// resting in a hole's core count now, so the stored best, the run-finished event and the score
// on the screen are one number. Nothing waits for a ball, so the run always ends here.
void GameManager::GameOver() {
    if (_state == STATES::GAMEOVER) return;
    const int due = _player ? _player->SettlePoints() : 0;
    if (due > 0) {
        _score = due > std::numeric_limits<int>::max() - _score ? std::numeric_limits<int>::max() : _score + due;
        UIManager::Instance->SetScore(_score);
    }
    _state = STATES::GAMEOVER;
    engine::Analytics::RunFinished(static_cast<float>(_score));
    Invoke("GameOverDisplay", Constants->GameOverDisplayDelay);
    // The next run's scene is built over the game-over screen's frames, so that the restart only
    // swaps the old content for it (Reset loads this entry).
    GetScene().PrebuildScene(0);
    // Another instance on the same data folder may have stored a higher best since this one read
    // it; the banner only celebrates a score that is the stored best now.
    if (_score > _bestScore) {
        _bestScore = engine::Prefs::RaiseInt(kBestScoreKey, _score);
        if (_bestScore == _score) UIManager::Instance->ShowNewBest();
    }
    UIManager::Instance->SetBestScore(_bestScore);
}

void GameManager::GameOverDisplay() {
    VibrationUtils::Vibrate(VibrationType::Medium);
    if (References.AudioSourceFinish) References.AudioSourceFinish->Play();
    UIManager::Instance->GameOver();
}

// A refused call leaves _lastSoundTime alone, so a steady stream still plays every 0.2 s.
bool GameManager::SoundAllowed() {
    const float now = engine::Time::GameTime();
    if (now - _lastSoundTime < kSoundInterval) return false;
    _lastSoundTime = now;
    return true;
}

void GameManager::OnBallCollect() {
    // Every collect counts toward the series, heard or not; a pause of kStreakGap ends it.
    const float now = engine::Time::GameTime();
    _collectStreak = _lastCollectTime >= 0.0f && now - _lastCollectTime < kStreakGap
                         ? std::min(_collectStreak + 1, kStreakSteps)
                         : 0;
    _lastCollectTime = now;
    if (!SoundAllowed()) return;
    if (References.AudioSourceCollect) {
        References.AudioSourceCollect->SetPitch(1.0f + kStreakPitchStep * static_cast<float>(_collectStreak));
        References.AudioSourceCollect->Play();
    }
}

void GameManager::OnBallDestroy() {
    if (!SoundAllowed()) return;
    if (References.AudioSourceDestroy) References.AudioSourceDestroy->Play();
}

// After the run is over its score is recorded; a point that would arrive later (a ball meeting a
// hole after the end) would make the shown score differ from it.
void GameManager::SetScore() {
    if (_state == STATES::GAMEOVER) return;
    _score = _score + 1;
    UIManager::Instance->SetScore(_score);
}

void GameManager::Reset() { GetScene().LoadScene(0); }
