// The run: its state machine, score and best score, the camera that follows the crowd, the
// rate-limited collect/destroy sounds, the two analytics events and the HUD calls. It decides
// nothing about balls; balls, the crowd and the touch steering report to it.
// Published first of all components (lowest execution order): others read Instance,
// Constants and Player while they are created.
#pragma once
#include <memory>

#include <glm/glm.hpp>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "run/Constants.h"
#include "run/STATES.h"

namespace engine {
class Camera;
class AudioSource;
class Node;
}  // namespace engine
class Player;

class GameManager : public engine::Component {
public:
    struct EditorReferences {
        std::shared_ptr<const ::Constants> ConstantSO;
        engine::Ref<engine::Node> CamContainer;
        engine::Ref<::Player> Player;
        engine::Ref<engine::AudioSource> AudioSourceCollect;
        engine::Ref<engine::AudioSource> AudioSourceDestroy;
        engine::Ref<engine::AudioSource> AudioSourceSwitch;
        engine::Ref<engine::AudioSource> AudioSourceFinish;  // optional: the game-over fanfare
    };

    static inline engine::Ref<GameManager> Instance;
    // The tuning record of the loaded scene; read-only for everyone.
    static inline std::shared_ptr<const ::Constants> Constants;

    EditorReferences References;

    int ExecutionOrder() const override { return -1000; }
    void Awake() override;
    void Start() override;
    void LateUpdate() override;

    void GameStart();
    void EndRound();
    void OnJump();
    void GameOver();
    void GameOverDisplay();
    void OnBallCollect();
    void OnBallDestroy();
    void SetScore();
    // The store was opened after Awake (the page's first frame comes before its data folder): the
    // best score shown rises to the stored one, never falls.
    void ReadStoredBest();
    // The restart: reloads scene 0, rebuilding every component.
    void Reset();

    STATES State() const { return _state; }
    ::Player* Player() const { return _player.Get(); }
    int ColorIndexOffset() const { return _colorIndexOffset; }
    int Score() const { return _score; }
    int BestScore() const { return _bestScore; }

private:
    bool SoundAllowed();

    STATES _state = STATES::HOME;
    engine::Ref<engine::Camera> _cam;
    glm::vec3 _initCamPosition{0.0f};
    glm::vec3 _initCamRotation{0.0f};
    engine::Ref<::Player> _player;
    int _colorIndexOffset = 0;
    int _bestScore = 0;
    int _score = 0;
    float _lastSoundTime = 0.0f;
    // A quick series of collects raises the collect sound's pitch step by step.
    float _lastCollectTime = -1.0f;
    int _collectStreak = 0;
};
