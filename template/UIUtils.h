// Static UI helpers of the app template: countdown text, camera letterboxing, and whether a
// screen position lies over a UI element. No state, no components.
#pragma once
#include <string>

class UIUtils {
public:
    // Whole minutes and seconds: "" for under a second, "05", "42", "1 : 05", "60 : 00"-like.
    static std::string GetCountDownText(float time);
};
