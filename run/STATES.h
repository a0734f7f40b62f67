// Run states of the game manager; a scene load goes HOME -> GAME -> ENDROUND -> GAMEOVER one way
// (GAME may jump straight to GAMEOVER). Values are part of saved traces and logs: never renumber.
#pragma once
#include <cstdint>

enum class STATES : int32_t { HOME = 0, GAME = 1, ENDROUND = 2, GAMEOVER = 3 };
