// Touch steering: the first press on the home screen starts the run; from then on the held
// finger's horizontal movement of each frame steers the crowd. The only caller of
// Player::Translate, so the crowd moves exactly in the frames this runs outside HOME.
#pragma once
#include <glm/glm.hpp>

#include "engine/Component.h"
#include "engine/Ref.h"

class Player;

class PlayerController : public engine::Component {
public:
    void Awake() override;
    void Update() override;

    void OnPress();
    // For a pointer-up binding in the scene; the frame step handles releases itself.
    void OnRelease();

    bool IsPressed() const { return _isPressed; }

private:
    bool PressIsOnControl() const;
    engine::Ref<Player> _character;
    glm::vec3 _moveVector{0.0f};
    glm::vec3 _pressPosition{0.0f};
    float _pressTime = 0.0f;
    float _lastX = 0.0f;
    float _pressX = 0.0f;
    bool _isPressed = false;
};
