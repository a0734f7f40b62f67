// Fits very tall screens (narrower than 1 : 2) once at start: widens the camera's view (its
// orthographic size and its field of view, whichever it draws with) and shrinks chosen UI
// rectangles. Does nothing on ordinary screens or without a camera.
#pragma once
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/Render.h"
#include "engine/UI.h"

class IPhoneXScript : public engine::Component {
public:
    static constexpr float kWiden = 1.214f;  // the view's height on a tall screen, to the authored one

    float canvasScale = 0.9f;
    std::vector<engine::Ref<engine::UIRect>> canvasContent;
    engine::Ref<engine::Camera> mainCamera;  // the scene's main camera when not set

    void Start() override;
};
