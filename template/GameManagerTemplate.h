// Holder of three one-way run flags for template-based games: initialised, started, ended.
// Nothing clears a flag; a new scene load brings a new component with all flags false.
#pragma once
#include "engine/Component.h"
#include "engine/Ref.h"

class GameManagerTemplate : public engine::Component {
public:
    static inline engine::Ref<GameManagerTemplate> Instance;

    bool HasGameInit = false;
    bool HasGameStarted = false;
    bool HasGameEnded = false;

    void Awake() override;
    void Start() override;

    // Runs once: later calls leave the flags as they are.
    void GameInit();
    void GameStart();
    void GameEnd();
};
