// Camera-viewport canvas scaler (see the header).
#include "template/CameraCanvasScaler.h"

#include <algorithm>
#include <cmath>

#include "engine/Registry.h"
#include "engine/Render.h"
#include "engine/Screen.h"

namespace {
// The inherited settings keep the engine scaler's authored names; each one is read by the
// engine's own reader, looked up when a file is loaded (the engine's registration may come
// after this one at start-up).
const bool kRegistered = [] {
    // Filled in by hand because the fields belong to the base scaler: each reader added below
    // passes its value on to the engine's own reader of the same name.
    engine::ComponentTypeInfo& info = engine::Registry::Add("CameraCanvasScaler", typeid(CameraCanvasScaler));
    info.create = [] { return std::unique_ptr<engine::Component>(new CameraCanvasScaler()); };
    info.hooks = engine::ComponentHooks<CameraCanvasScaler>();
    for (const char* name : {"uiScaleMode", "referenceResolution", "screenMatchMode", "matchWidthOrHeight",
                             "referencePixelsPerUnit", "scaleFactor"}) {
        const std::string field = name;
        // The name is captured by value, since this reader runs at load time, long after the
        // loop's string is gone.
        info.fields.push_back({field, [field](engine::Component& c, const nlohmann::json& j, engine::LoadContext& ctx,
                                              const std::string& path) {
                                   const engine::ComponentTypeInfo* base =
                                       engine::Registry::Find(typeid(engine::CanvasScaler));
                                   const engine::FieldInfo* f = base ? base->FindField(field) : nullptr;
                                   // The next line dereferences f, so this relies on Fail not
                                   // returning.
                                   if (!f) ctx.Fail(path, "the canvas scaler has no field '" + field + "'");
                                   f->read(c, j, ctx, path);
                               }});
    }
    return true;
}();
}  // namespace

void CameraCanvasScaler::OnEnable() {
    // Fetched before the base call, so that a scaling pass started from there already finds the
    // canvas; without one the size stays that of the whole screen.
    m_CameraCanvas = GetComponent<engine::Canvas>();
    engine::CanvasScaler::OnEnable();
}

void CameraCanvasScaler::HandleScaleWithScreenSize() {
    glm::vec2 size(static_cast<float>(engine::Screen::Width()), static_cast<float>(engine::Screen::Height()));
    engine::Canvas* canvas = m_CameraCanvas.Get();
    if (canvas && canvas->GetRenderMode() == engine::RenderMode::SCREEN_SPACE_CAMERA && canvas->WorldCamera()) {
        // z and w hold the viewport's width and height as fractions of the screen: on 1080 x 1920
        // with w at 0.5, the layout size becomes 1080 x 960.
        const glm::vec4& rect = canvas->WorldCamera()->Rect();
        size.x *= rect.z;
        size.y *= rect.w;
    }
    const glm::vec2 reference = ReferenceResolution();
    float factor = 0.0f;
    switch (GetScreenMatchMode()) {
        case 0: {
            // Blending in log space makes doubling and halving cancel out. With a size of 2000 x
            // 500, a reference of 1000 x 1000 and a match of 0.5, a is 1, b is -1, the blend is 0
            // and the factor 1; a plain average of the ratios would give 1.25.
            const float logBase = std::log(kLogBase);
            const float a = std::log(size.x / reference.x) / logBase;
            const float b = std::log(size.y / reference.y) / logBase;
            const float blend = a + (b - a) * std::clamp(MatchWidthOrHeight(), 0.0f, 1.0f);
            factor = std::pow(kLogBase, blend);
            break;
        }
        // The smaller ratio keeps the whole reference area on screen: 2 and 0.5 give 0.5.
        case 1: factor = std::min(size.x / reference.x, size.y / reference.y); break;
        // The larger ratio fills both axes, so the reference area may be cropped: 2 and 0.5 give
        // 2.
        case 2: factor = std::max(size.x / reference.x, size.y / reference.y); break;
        default: factor = 0.0f; break;
    }
    SetScaleFactor(factor);
    SetReferencePixelsPerUnitOnCanvas(ReferencePixelsPerUnit());
}
