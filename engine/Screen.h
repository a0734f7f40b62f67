// Size of the surface the game draws to, in pixels, and its density. Set by the display (window
// framebuffer or offscreen target); tests set it directly. No backend types.
#pragma once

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

private:
    static inline int s_width = 540;
    static inline int s_height = 960;
    static inline float s_dpi = 96.0f;
};

}  // namespace engine
