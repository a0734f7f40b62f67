// One-shot preference migration run when the component is created: an old install's
// "first_launch" marker becomes a launch count of 2. Holds no state of its own.
#pragma once
#include "engine/Component.h"

class Migration : public engine::Component {
public:
    void Awake() override;
};
