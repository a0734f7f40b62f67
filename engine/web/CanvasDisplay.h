// The page's canvas as the engine's Display: a WebGL2 context drawn with the GL device's ES
// shaders, sized to the canvas's CSS box times the device-pixel ratio, with touches (and a
// desktop browser's mouse) posted to Input. Web build only; no other backend here.
#pragma once
#include <memory>
#include <string>

#include "engine/Display.h"

namespace engine::web {

// `selector` names the canvas ("#canvas"). Null with a reason when WebGL2 is not available.
std::unique_ptr<Display> OpenCanvas(const std::string& selector, std::string* error);

}  // namespace engine::web
