// Fits very tall screens (narrower than 1 : 2) once at start: widens the camera's orthographic
// view and shrinks chosen UI rectangles. Does nothing on ordinary screens or without a camera.
#pragma once
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/Render.h"
#include "engine/UI.h"

class IPhoneXScript : public engine::Component {
public:
    float canvasScale = 0.9f;
    std::vector<engine::Ref<engine::UIRect>> canvasContent;
    engine::Ref<engine::Camera> mainCamera;  // the scene's main camera when not set

    void Start() override;
};
