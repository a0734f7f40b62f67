// Start-up component of the app template (see the header).
#include "template/AppTemplate.h"

#include "engine/Input.h"
#include "engine/Registry.h"
#include "engine/Scene.h"
#include "engine/Time.h"

namespace {
const engine::ComponentType<AppTemplate> kType =
    engine::ComponentType<AppTemplate>("AppTemplate").Field("targetFPS", &AppTemplate::targetFPS);
}

void AppTemplate::Awake() {
    // A node already being destroyed no longer holds the post.
    if (AppTemplate* live = Instance.Get(); live && live != this && !live->GetNode().IsDestroyed()) {
        GetScene().Destroy(GetNode());
        return;
    }
    Instance = this;
    GetNode().SetDontDestroyOnLoad(true);
}

void AppTemplate::Start() {
    engine::Input::SetMultiTouchEnabled(false);
    engine::Time::SetTargetFrameRate(targetFPS);
}
