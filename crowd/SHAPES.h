// Crowd formations: FLAG stacks the leaders in a column (a pennant seen from the side), FLAT lines
// up to nine of them across the course (a carpet). Values are authored in scenes: never renumber.
#pragma once
#include <cstdint>

enum class SHAPES : int32_t { FLAG = 0, FLAT = 1 };
