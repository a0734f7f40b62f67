// Billboard: keeps a node turned so that its forward axis points away from the camera, which
// makes a label or sprite on it read correctly. Valid from LateUpdate on: the camera has moved.
#pragma once
#include "engine/Component.h"
#include "engine/Node.h"
#include "engine/Ref.h"

class LookAtCamera : public engine::Component {
public:
    void Awake() override;
    void LateUpdate() override;

    // Left empty in the scene: the main camera's node.
    engine::Ref<engine::Node> mainCamera;
    // Left empty in the scene: this component's own node.
    engine::Ref<engine::Node> myTransform;
};
