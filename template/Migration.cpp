// Preference migration of the app template (see the header).
#include "template/Migration.h"

#include "engine/Prefs.h"
#include "engine/Registry.h"

namespace {
const engine::ComponentType<Migration> kType = engine::ComponentType<Migration>("Migration");
}

void Migration::Awake() {
    if (!engine::Prefs::HasKey("first_launch")) return;
    engine::Prefs::SetInt("Pelinor_AppLaunchCount", 2);
    engine::Prefs::DeleteKey("first_launch");
}
