// Tall-screen fitting (see the header).
#include "template/IPhoneXScript.h"

#include <cmath>

#include <glm/gtc/constants.hpp>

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
    camera->SetOrthographicSize(camera->OrthographicSize() * kWiden);
    // A perspective camera is widened the same way: its view is kWiden times taller at every
    // depth, so the width seen at the crowd's depth grows with it.
    const float halfFov = glm::radians(camera->FieldOfView()) * 0.5f;
    camera->SetFieldOfView(glm::degrees(2.0f * std::atan(std::tan(halfFov) * kWiden)));
    for (const auto& rect : canvasContent)
        if (rect) rect->GetNode().SetLocalScale(glm::vec3(canvasScale));
}
