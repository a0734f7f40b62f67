// A made-up opponent: number, gender, displayed name and a portrait that may arrive later.
// A plain record; who fills it (FakeProfilesManager) lives elsewhere.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/Texture.h"

struct PlayerProfile {
    int32_t ID = 0;                              // 0..99, also the portrait's number
    std::shared_ptr<engine::Sprite> image;  // absent until a download succeeds
    int32_t gender = 0;                          // 0 picks the "women" portraits, others "men"
    std::string pseudo;
};
