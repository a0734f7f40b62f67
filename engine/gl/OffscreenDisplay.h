// A display without a window: a GL 3.3 core context from EGL on Mesa's surfaceless platform
// (no X server needed), drawing into a framebuffer object of a fixed size.
#pragma once
#include <memory>
#include <string>

#include "engine/Display.h"

namespace engine::gl {

// Null, with the reason in `error`, when EGL offers no usable context.
std::unique_ptr<Display> OpenOffscreen(int width, int height, std::string* error = nullptr);

}  // namespace engine::gl
