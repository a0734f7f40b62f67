// The release is handled before the press within a frame, so a press and a release reported
// together leave the finger down; a new press only restarts sampling, it never turns the jump
// of the finger to its new place into movement.
#include "crowd/PlayerController.h"

#include "crowd/Player.h"
#include "engine/Input.h"
#include "engine/Registry.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "run/GameManager.h"

namespace {
const bool kRegistered = [] {
    engine::ComponentType<PlayerController>("PlayerController")
        .Method("OnPress", &PlayerController::OnPress)
        .Method("OnRelease", &PlayerController::OnRelease);
    return true;
}();
}  // namespace

void PlayerController::Awake() { _character = GetComponent<Player>(); }

void PlayerController::Update() {
    GameManager& game = *GameManager::Instance;
    // A press on a home-screen control (the sound and vibration switches) is the control's.
    if (game.State() == STATES::HOME && engine::Input::GetMouseButtonDown(0) && !PressIsOnControl()) game.GameStart();
    if (game.State() == STATES::HOME) return;
    if (engine::Input::GetMouseButtonUp(0)) _isPressed = false;
    if (engine::Input::GetMouseButtonDown(0)) OnPress();
    float xMove = 0.0f;
    if (_isPressed) {
        const float x = engine::Input::MousePosition().x;
        xMove = x - _lastX;
        _lastX = x;
    }
    _character->Translate(xMove);
}

bool PlayerController::PressIsOnControl() const {
    const engine::EventSystem* events = engine::EventSystem::Current();
    return events && events->IsPointerOverControl(engine::Input::MousePosition());
}

void PlayerController::OnPress() {
    _pressPosition = engine::Input::MousePosition();
    _isPressed = true;
    _pressTime = engine::Time::GameTime();
    _lastX = _pressX = _pressPosition.x;
}

void PlayerController::OnRelease() { _isPressed = false; }
