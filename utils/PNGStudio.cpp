// Lets a scene file place the export settings.
#include "utils/PNGStudio.h"

#include "engine/Registry.h"

namespace {
const bool registered = [] {
    engine::ComponentType<PNGStudio>("PNGStudio")
        .Field("width", &PNGStudio::width)
        .Field("height", &PNGStudio::height)
        .Field("useScreenSize", &PNGStudio::useScreenSize)
        .Field("Container", &PNGStudio::Container);
    return true;
}();
}  // namespace
