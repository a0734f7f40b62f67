// Field markers for the authoring editor: a field that names a scene, and a field shown but not
// editable. They carry no data and the running game never looks at them.
#pragma once
#include "engine/PropertyAttribute.h"

class SceneAttribute : public engine::PropertyAttribute {};

class ReadOnlyAttribute : public engine::PropertyAttribute {};
