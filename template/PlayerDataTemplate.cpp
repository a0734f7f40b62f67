// Stored player data of the app template (see the header).
#include "template/PlayerDataTemplate.h"

#include <stdexcept>

#include "engine/Prefs.h"
#include "engine/Registry.h"
#include "engine/Scene.h"

namespace {
// Registers the component with its load and save methods, and moves two values between public
// fields and the preference store. Instance() returns the live component or builds one and loads
// it first; later field changes reach the store only through SaveData(), which pausing and
// quitting also call.
const engine::ComponentType<PlayerDataTemplate> kType =
    engine::ComponentType<PlayerDataTemplate>("PlayerDataTemplate")
        .Method("LoadData", &PlayerDataTemplate::LoadData)
        .Method("SaveData", &PlayerDataTemplate::SaveData);
}

PlayerDataTemplate& PlayerDataTemplate::Instance() {
    // A node already marked destroyed counts as gone: the call then builds a new component from
    // the stored values, without the old one's unsaved changes.
    if (PlayerDataTemplate* live = _instance.Get(); live && !live->GetNode().IsDestroyed()) return *live;
    engine::Scene* scene = engine::Scene::Current();
    if (!scene) throw std::logic_error("PlayerDataTemplate::Instance: no scene is running");
    engine::Node& node = scene->CreateNode("[PLAYER_DATA]");
    PlayerDataTemplate& data = node.AddComponent<PlayerDataTemplate>();
    _instance = &data;
    node.SetDontDestroyOnLoad(true);
    data.LoadData();
    return data;
}

void PlayerDataTemplate::LoadData() {
    Nickname = engine::Prefs::GetString(PLAYER_PREFS_NICKNAME, "Player");
    BestScore = engine::Prefs::GetInt(PLAYER_PREFS_BEST_SCORE, 0);
}

void PlayerDataTemplate::SaveData() {
    engine::Prefs::SetString(PLAYER_PREFS_NICKNAME, Nickname);
    engine::Prefs::SetInt(PLAYER_PREFS_BEST_SCORE, BestScore);
}

void PlayerDataTemplate::OnApplicationPause(bool paused) {
    if (paused) SaveData();
}

void PlayerDataTemplate::OnApplicationQuit() { SaveData(); }
