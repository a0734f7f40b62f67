// A desktop window with a GL 3.3 core context (GLFW). Its pointer, text and resize events feed
// Input and Screen; Present paces frames to Time::TargetFrameRate.
#pragma once
#include <memory>
#include <string>

#include "engine/Display.h"

namespace engine::glfw {

// Null, with the reason in `error`, when no window can be opened (no DISPLAY, no GL 3.3).
std::unique_ptr<Display> OpenWindow(const DisplaySettings& settings, std::string* error = nullptr);

}  // namespace engine::glfw
