// Static UI helpers of the app template: countdown text, camera letterboxing, and whether a
// screen position lies over a UI element. No state, no components.
#pragma once
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace engine {
class Camera;
}

class UIUtils {
public:
    // True when the running event system's ray-cast at (x, y) hits any UI element; false
    // without an event system.
    static bool IsPointerOverUIObject(const glm::vec3& mousePosition);
    // Letterboxes every camera to width / height when the screen is narrower than that;
    // wider or equal screens keep full-screen cameras.
    static void ForceRatio(const std::vector<engine::Camera*>& cameras, float width, float height);
    // Whole minutes and seconds: "" under a second, "05", "42", "1 : 05", "60 : 00". A NaN time
    // throws std::invalid_argument, a time whose minutes pass the range of long long std::out_of_range.
    static std::string GetCountDownText(float time);
};
