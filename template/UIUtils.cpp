// Static UI helpers of the app template (see the header).
#include "template/UIUtils.h"

#include <algorithm>
#include <cmath>

std::string UIUtils::GetCountDownText(float time) {
    const long long minutes = static_cast<long long>(std::floor(time / 60.0f));
    const long long seconds = std::min(static_cast<long long>(std::floor(std::fmod(time, 60.0f))), 59LL);
    if (minutes > 0) return std::to_string(minutes) + (seconds < 10 ? " : 0" : " : ") + std::to_string(seconds);
    if (seconds == 0) return "";
    if (seconds < 10) return "0" + std::to_string(seconds);
    return std::to_string(seconds);
}
