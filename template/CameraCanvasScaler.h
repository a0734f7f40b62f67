// A canvas scaler that lays a camera canvas out for the part of the screen its camera draws
// to (a letterboxed band, say), not for the whole screen. Only the screen-size step differs
// from the engine's scaler; everything else is inherited.
#pragma once
#include "engine/Ref.h"
#include "engine/UI.h"

class CameraCanvasScaler : public engine::CanvasScaler {
public:
    static constexpr float kLogBase = 2.0f;

    void OnEnable() override;

protected:
    void HandleScaleWithScreenSize() override;

private:
    engine::Ref<engine::Canvas> m_CameraCanvas;
};
