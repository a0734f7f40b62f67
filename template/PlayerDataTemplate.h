// The player's own nickname and best score, kept in the preference store under "0" and "1".
// Created on first use on a node that survives scene loads; loaded once, saved on pause and quit.
// Independent of the game's own best score.
#pragma once
#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"

class PlayerDataTemplate : public engine::Component {
public:
    static constexpr const char* PLAYER_PREFS_NICKNAME = "0";
    static constexpr const char* PLAYER_PREFS_BEST_SCORE = "1";

    // Needs a running scene (engine::Scene::Current()) the first time.
    static PlayerDataTemplate& Instance();

    std::string Nickname = "Player";
    int BestScore = 0;

    void LoadData();
    void SaveData();

    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;

private:
    static inline engine::Ref<PlayerDataTemplate> _instance;
};
