// Fuzz target for the colour text parser and the colour helpers fed from it: any text parses to
// channels in [0, 1] (opaque white when it is no hex colour) and an eight-digit colour formats
// back to the same digits. Finite channels from the input also go through the HSV variants.
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/ColorUtils.h"

namespace {
void CheckUnit(const glm::vec4& c) {
    for (int i = 0; i < 4; ++i)
        if (!(c[i] >= 0.0f && c[i] <= 1.0f)) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const glm::vec4 c = ColorUtils::HexToColor(text);
    CheckUnit(c);
    const std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    bool hex = digits.size() == 8;
    for (char ch : digits) hex = hex && std::isxdigit(static_cast<unsigned char>(ch));
    if (hex) {
        std::string upper = digits;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (ColorUtils::ColorToHexAlpha(c) != upper) std::abort();
    }
    if (ColorUtils::ToColor(text, c).size() != text.size() + 25) std::abort();

    // The same bytes read as five floats: a colour and a light or saturation value.
    if (size >= 20) {
        float f[5];
        std::memcpy(f, data, sizeof f);
        bool finite = true;
        for (float v : f) finite = finite && std::isfinite(v);
        if (finite) {
            const glm::vec4 colour(f[0], f[1], f[2], f[3]);
            const glm::vec4 shadow = ColorUtils::GetShadowColor(colour, f[4]);
            const glm::vec4 light = ColorUtils::GetLightColor(colour, f[4]);
            if (ColorUtils::ColorToHexAlpha(shadow).size() != 8 || ColorUtils::ColorToHexAlpha(light).size() != 8)
                std::abort();
        }
    }
    return 0;
}
