// The defaults are filled once, when the component is created; a camera found later is not
// picked up.
#include "course/LookAtCamera.h"

#include "course/SceneryMath.h"
#include "engine/Registry.h"
#include "engine/Render.h"
#include "engine/Scene.h"

namespace {
const bool registered = [] {
    engine::ComponentType<LookAtCamera>("LookAtCamera")
        .Field("mainCamera", &LookAtCamera::mainCamera)
        .Field("myTransform", &LookAtCamera::myTransform);
    return true;
}();

engine::Node* MainCameraNode() {
    engine::Camera* camera = engine::Camera::Main();
    return camera ? &camera->GetNode() : nullptr;
}
}  // namespace

void LookAtCamera::Awake() {
    if (!mainCamera) mainCamera = MainCameraNode();
    if (!myTransform) myTransform = &GetNode();
}

void LookAtCamera::LateUpdate() {
    // Nothing to face without a camera.
    if (!mainCamera || !myTransform) return;
    myTransform->SetRotation(scenery::LookRotation(myTransform->Position() - mainCamera->Position()));
}
