// Start-up component of the app template: the first one survives scene loads and fixes the
// frame rate and single-pointer input; any later one is destroyed with its node on creation.
// No game rules here.
#pragma once
#include "engine/Component.h"
#include "engine/Ref.h"

class AppTemplate : public engine::Component {
public:
    static inline engine::Ref<AppTemplate> Instance;

    int targetFPS = 30;

    void Awake() override;
    void Start() override;
};
