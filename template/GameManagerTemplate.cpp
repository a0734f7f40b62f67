// Run flags of the app template (see the header).
#include "template/GameManagerTemplate.h"

#include "engine/Registry.h"

namespace {
// Records a run's progress in flags: Start calls GameInit, which clears the started and ended
// flags, then GameStart and GameEnd each raise their own.
const engine::ComponentType<GameManagerTemplate> kType =
    engine::ComponentType<GameManagerTemplate>("GameManagerTemplate")
        .Method("GameInit", &GameManagerTemplate::GameInit)
        .Method("GameStart", &GameManagerTemplate::GameStart)
        .Method("GameEnd", &GameManagerTemplate::GameEnd);
}

void GameManagerTemplate::Awake() { Instance = this; }

void GameManagerTemplate::Start() { GameInit(); }

void GameManagerTemplate::GameInit() {
    // A second call must not clear the flags of a run already under way.
    if (HasGameInit) return;
    HasGameInit = true;
    HasGameStarted = false;
    HasGameEnded = false;
}

void GameManagerTemplate::GameStart() {
    if (!HasGameStarted) HasGameStarted = true;
}

void GameManagerTemplate::GameEnd() {
    if (!HasGameEnded) HasGameEnded = true;
}
