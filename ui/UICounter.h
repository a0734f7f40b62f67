// A label showing a prefix and an integer, rewritten only when the number changes, with an
// optional bump of its own node. Starts at -1 so the first real number always shows.
#pragma once
#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/UI.h"

class UICounter : public engine::Component {
public:
    std::string Prefix;

    void Awake() override;
    void SetCounter(int nb, bool withAnim);
    int Counter() const { return _counter; }

private:
    int _counter = -1;
    engine::Ref<engine::Text> _text;
};
