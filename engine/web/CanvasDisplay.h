// The page's canvas as the engine's Display: a WebGL2 context drawn with the GL device's ES
// shaders, sized to the canvas's CSS box times the device-pixel ratio (capped), with touches
// (and a desktop browser's mouse) posted to Input, the page's safe-area insets passed to
// Screen, and a simple dynamic resolution. Web build only; no other backend here.
#pragma once
#include <memory>
#include <string>

#include "engine/Display.h"

namespace engine::web {

// `selector` names the canvas ("#canvas"). Null with a reason when WebGL2 is not available.
std::unique_ptr<Display> OpenCanvas(const std::string& selector, std::string* error);

// For canvases opened after the call: the canvas's pixels per CSS pixel are the device's ratio
// capped at `maxPixelRatio`; with `dynamicResolution` the world is drawn at a lower resolution
// while frames run long, and back at full resolution when they no longer do (the UI always at
// the canvas's own). Defaults: 2, on.
void SetCanvasOptions(float maxPixelRatio, bool dynamicResolution);
// True while the page is hidden (another tab, the phone's home screen), as the canvas last heard.
bool PageHidden();

}  // namespace engine::web
