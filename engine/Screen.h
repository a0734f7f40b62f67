// Size of the surface the game draws to, in pixels, and its density. Set by the display (window
// framebuffer or offscreen target); tests set it directly. No backend types.
#pragma once
#include <algorithm>

#include <glm/glm.hpp>

namespace engine {

class Screen {
public:
    static int Width() { return s_width; }
    static int Height() { return s_height; }
    static float Dpi() { return s_dpi; }
    static float Aspect() { return s_height > 0 ? static_cast<float>(s_width) / static_cast<float>(s_height) : 1.0f; }
    static void SetSize(int width, int height) {
        s_width = width > 0 ? width : 1;
        s_height = height > 0 ? height : 1;
    }
    static void SetDpi(float dpi) { s_dpi = dpi; }
    // The part of the screen clear of notches and rounded corners, x, y, width, height in pixels
    // from the bottom-left: the whole screen unless the platform reports insets.
    static glm::vec4 SafeArea() {
        const float w = static_cast<float>(s_width), h = static_cast<float>(s_height);
        const float left = std::min(s_insets.x, w * 0.5f), right = std::min(s_insets.z, w * 0.5f);
        const float bottom = std::min(s_insets.y, h * 0.5f), top = std::min(s_insets.w, h * 0.5f);
        return glm::vec4(left, bottom, w - left - right, h - bottom - top);
    }
    // Insets in pixels: left, bottom, right, top (negative ones count as 0).
    static void SetSafeAreaInsets(const glm::vec4& insets) { s_insets = glm::max(insets, glm::vec4(0.0f)); }

private:
    static inline int s_width = 540;
    static inline int s_height = 960;
    static inline float s_dpi = 96.0f;
    static inline glm::vec4 s_insets{0.0f};
};

}  // namespace engine
