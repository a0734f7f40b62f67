// Static UI helpers of the app template (see the header).
#include "template/UIUtils.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/Render.h"
#include "engine/Screen.h"
#include "engine/UI.h"

bool UIUtils::IsPointerOverUIObject(const glm::vec3& mousePosition) {
    engine::EventSystem* events = engine::EventSystem::Current();
    if (!events) return false;
    std::vector<engine::RaycastResult> results;
    events->RaycastAll(glm::vec2(mousePosition.x, mousePosition.y), results);
    return !results.empty();
}

void UIUtils::ForceRatio(const std::vector<engine::Camera*>& cameras, float width, float height) {
    const float screen = static_cast<float>(engine::Screen::Width()) / static_cast<float>(engine::Screen::Height());
    const float target = width / height;
    if (screen >= target) return;
    const float ratio = screen / target;
    for (engine::Camera* camera : cameras)
        if (camera) camera->SetRect(glm::vec4(0.0f, (1.0f - ratio) * 0.5f, 1.0f, ratio));
}

std::string UIUtils::GetCountDownText(float time) {
    // Minutes and seconds are converted to whole numbers: a NaN, an infinity or minutes past the
    // range of long long have no such number, and converting them would be undefined.
    if (std::isnan(time)) throw std::invalid_argument("GetCountDownText: the time is not a number");
    const float wholeMinutes = std::floor(time / 60.0f);
    if (!(std::fabs(wholeMinutes) < 0x1p63f))
        throw std::out_of_range("GetCountDownText: a time of " + std::to_string(time) +
                                " s is beyond the minutes a countdown can show");
    const long long minutes = static_cast<long long>(wholeMinutes);
    const long long seconds = std::min(static_cast<long long>(std::floor(std::fmod(time, 60.0f))), 59LL);
    if (minutes > 0) return std::to_string(minutes) + (seconds < 10 ? " : 0" : " : ") + std::to_string(seconds);
    if (seconds == 0) return "";
    if (seconds < 10) return std::string("0").append(std::to_string(seconds));  // not "0" + s: a GCC 12 -O3 false warning
    return std::to_string(seconds);
}
