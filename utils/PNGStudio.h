// Settings of the image-export component used by authoring tools. The running game does no
// export work: the component only carries its settings, so a scene may place it.
#pragma once
#include <cstdint>
#include <string>

#include "engine/Component.h"
#include "engine/Node.h"
#include "engine/Ref.h"
#include "engine/Render.h"

class PNGStudio : public engine::Component {
public:
    static constexpr const char* PATH = "./Assets/RenderingExport/PNGStudio";

    PNGStudio() : width(2048), height(2048) {}

    int32_t width = 2048;
    int32_t height = 2048;
    bool useScreenSize = false;
    engine::Ref<engine::Node> Container;

private:
    // The camera that renders the export; filled by the authoring tool.
    engine::Ref<engine::Camera> _mainCamera;
};
