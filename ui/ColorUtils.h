// Stateless colour helpers: hex text and numbers, alpha replacement, per-renderer colour
// overrides, hue-preserving variants and the rich-text colour tag. Pure functions of their
// arguments except the per-renderer overrides; nothing here clamps a returned colour.
#pragma once
#include <cstdint>
#include <string>

#include <glm/glm.hpp>

namespace engine {
class Renderer;
}

class ColorUtils {
public:
    static glm::vec4 HexToColor(uint32_t HexVal, float alpha);
    // CSS hex notation (#RGB, #RGBA, #RRGGBB, #RRGGBBAA, "#" optional); opaque white otherwise.
    static glm::vec4 HexToColor(const std::string& color);
    static std::string ColorToHex(const glm::vec4& color);
    static std::string ColorToHexAlpha(const glm::vec4& color);
    static glm::vec4 SetAlpha(const glm::vec4& color, float alpha);
    static glm::vec4 SetAlpha(const glm::vec4& color, int32_t alpha);

    // Read-modify-write of the renderer's per-instance overrides: other overrides survive.
    static void SetPropertyBlockColor(engine::Renderer& rend, const glm::vec4& c);
    static void SetURPPropertyBlockColor(engine::Renderer& rend, const glm::vec4& c);
    static void SetPropertyBlockColor(engine::Renderer& rend, const std::string& property, const glm::vec4& c);
    static void ClearPropertyBlock(engine::Renderer& rend);

    static glm::vec4 GetShadowColor(const glm::vec4& color, float lightValue);
    static glm::vec4 GetLightColor(const glm::vec4& color, float saturationValue);
    static std::string ToColor(const std::string& s, const glm::vec4& c);
};
