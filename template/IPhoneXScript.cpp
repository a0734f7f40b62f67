// Tall-screen fitting (see the header).
#include "template/IPhoneXScript.h"

#include "engine/Registry.h"

namespace {
const engine::ComponentType<IPhoneXScript> kType = engine::ComponentType<IPhoneXScript>("IPhoneXScript")
                                                        .Field("canvasScale", &IPhoneXScript::canvasScale)
                                                        .Field("canvasContent", &IPhoneXScript::canvasContent)
                                                        .Field("mainCamera", &IPhoneXScript::mainCamera);
}

void IPhoneXScript::Start() {
    if (!mainCamera) mainCamera = engine::Camera::Main();
    engine::Camera* camera = mainCamera.Get();
    if (!camera || camera->Aspect() >= 0.5f) return;
    camera->SetOrthographicSize(camera->OrthographicSize() * 1.214f);
    for (const auto& rect : canvasContent)
        if (rect) rect->GetNode().SetLocalScale(glm::vec3(canvasScale));
}
