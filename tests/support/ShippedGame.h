// The shipped tuning and scene, loaded into a scene the way the game starts: for tests that play
// or inspect the real course rather than one built in code.
#pragma once
#include <memory>

#include "engine/Registry.h"
#include "engine/Scene.h"
#include "engine/SceneFile.h"
#include "run/Constants.h"

namespace gametest {

inline std::shared_ptr<const Constants> LoadShippedGame(engine::Scene& scene) {
    auto tuning = std::make_shared<const Constants>(Constants::LoadFile(engine::Assets::Path("tuning.json")));
    engine::Assets::Set<Constants>("tuning", tuning);
    auto file = engine::SceneFile::Load(engine::Assets::Path("scene.json"));
    engine::AddToSceneList(scene, "game", file);
    scene.LoadSceneNow(0);
    return tuning;
}

}  // namespace gametest
