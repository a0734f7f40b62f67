// Base of the field markers that authoring tools read off a component's fields. The running
// engine ignores them; they carry no data and must never change behaviour.
#pragma once

namespace engine {

class PropertyAttribute {
public:
    virtual ~PropertyAttribute() = default;
};

}  // namespace engine
