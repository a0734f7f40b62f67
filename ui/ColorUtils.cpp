// Hex parsing and formatting, and the hexcone HSV model the two colour variants rely on. The
// HSV branches are kept exactly as the artists' tools computed them (strict comparisons, the
// i = 6 and i = -1 cases), so authored shadow and light colours match.
#include "ui/ColorUtils.h"

#include <algorithm>
#include <cmath>

#include "engine/Render.h"

namespace {

// Converts colours between hex text, packed integers and float vectors, and derives shadow and
// light variants by way of HSV. Parsing checks the length and each digit before scaling to 0..1,
// while formatting rounds each channel to a byte and writes two uppercase digits. The variants
// take hue from RgbToHsv, replace value or saturation, and rebuild the colour with HsvToRgb. The
// property block functions are the ones with side effects, writing overrides on the renderer they
// are given.
int HexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Halves go to the even neighbour (127.5 -> 128, 126.5 -> 126); then clamped to a byte.
int ChannelByte(float channel) {
    const float scaled = channel * 255.0f;
    // A NaN would pass through clamp, and converting it to int is undefined. Infinities need no
    // such check because clamp bounds them.
    if (std::isnan(scaled)) return 0;
    const float rounded = std::nearbyint(scaled);
    return static_cast<int>(std::clamp(rounded, 0.0f, 255.0f));
}

void AppendByte(std::string& out, int value) {
    static const char kDigits[] = "0123456789ABCDEF";
    // High nibble first: 171 is written as "AB". The masks keep the index inside the table for any
    // int.
    out.push_back(kDigits[(value >> 4) & 0xF]);
    out.push_back(kDigits[value & 0xF]);
}

// Hue is a fraction of a full turn, not degrees; value is the largest channel and may exceed 1,
// since nothing clamps it.
struct Hsv {
    float h, s, v;
};

Hsv RgbToHsv(const glm::vec4& c) {
    float dominant, first, second, offset;
    // Ties fall through to green, then red. Cyan (0, 1, 1) takes the green branch: 2 + (1 - 0) / 1
    // = 3, and 3 / 6 gives hue 0.5.
    if (c.b > c.g && c.b > c.r) {
        dominant = c.b, offset = 4.0f, first = c.r, second = c.g;
    } else if (c.g > c.r) {
        dominant = c.g, offset = 2.0f, first = c.b, second = c.r;
    } else {
        dominant = c.r, offset = 0.0f, first = c.g, second = c.b;
    }
    Hsv out{0.0f, 0.0f, dominant};
    // Leaves before the division by value below; black reports hue and saturation 0.
    if (out.v == 0.0f) return out;
    const float diff = out.v - std::min(first, second);
    if (diff != 0.0f) {
        out.s = diff / out.v;
        out.h = offset + (first - second) / diff;
    } else {
        out.s = 0.0f;
        out.h = offset + (first - second);
    }
    out.h /= 6.0f;
    // Reds leaning to magenta come out negative: (1, 0, 0.5) gives -0.5 / 6 = -0.083, which wraps
    // to 0.917.
    if (out.h < 0.0f) out.h += 1.0f;
    return out;
}

glm::vec4 HsvToRgb(float H, float S, float V) {
    if (S == 0.0f) return {V, V, V, 1.0f};
    if (V == 0.0f) return {0.0f, 0.0f, 0.0f, 1.0f};
    const float h = H * 6.0f;
    // A colour whose channels span more than a float holds has no hue (NaN): black, as for any
    // sector out of range, and no float-to-int conversion of a NaN.
    if (!(h >= -6.0f && h <= 12.0f)) return {0.0f, 0.0f, 0.0f, 1.0f};
    // i picks one of six hue sectors and t is the position within it. For H = 0.25, S = V = 1: h =
    // 1.5, i = 1, t = 0.5, p = 0, q = 0.5, giving (0.5, 1, 0).
    const int i = static_cast<int>(std::floor(h));
    const float t = h - static_cast<float>(i);
    const float p = V * (1.0f - S);
    const float q = V * (1.0f - S * t);
    const float u = V * (1.0f - S * (1.0f - t));
    switch (i) {
        case 0: return {V, u, p, 1.0f};
        case 1: return {q, V, p, 1.0f};
        case 2: return {p, V, u, 1.0f};
        case 3: return {p, q, V, 1.0f};
        case 4: return {u, p, V, 1.0f};
        case 5: return {V, p, q, 1.0f};
        // Hue exactly 1 lands here with t = 0, so u equals p and the result is the same red as hue
        // 0.
        case 6: return {V, u, p, 1.0f};
        case -1: return {V, p, q, 1.0f};
        default: return {0.0f, 0.0f, 0.0f, 1.0f};
    }
}

}  // namespace

glm::vec4 ColorUtils::HexToColor(uint32_t HexVal, float alpha) {
    // Bits 16-23 are red, 8-15 green and 0-7 blue; the top byte is ignored, as alpha comes from
    // its own argument.
    const float r = static_cast<float>((HexVal >> 16) & 0xFFu) / 255.0f;
    const float g = static_cast<float>((HexVal >> 8) & 0xFFu) / 255.0f;
    const float b = static_cast<float>(HexVal & 0xFFu) / 255.0f;
    return {r, g, b, alpha};
}

glm::vec4 ColorUtils::HexToColor(const std::string& color) {
    const glm::vec4 white(1.0f);
    // With the '#' ensured, the digits start at index 1 in both notations.
    const std::string text = (!color.empty() && color[0] == '#') ? color : "#" + color;
    const size_t n = text.size() - 1;
    // Also bounds the writes into digits, which holds eight entries.
    if (n != 3 && n != 4 && n != 6 && n != 8) return white;
    int digits[8];
    for (size_t i = 0; i < n; ++i) {
        digits[i] = HexDigit(text[i + 1]);
        if (digits[i] < 0) return white;
    }
    // Alpha stays 1 when the text has only three or six digits.
    float channels[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const bool shortForm = n <= 4;
    const size_t count = shortForm ? n : n / 2;
    for (size_t k = 0; k < count; ++k) {
        // Multiplying by 17 doubles a short digit: A is 10 * 17 = 170, the same as AA, and F
        // reaches the full 255.
        const int v = shortForm ? digits[k] * 17 : digits[2 * k] * 16 + digits[2 * k + 1];
        channels[k] = static_cast<float>(v) / 255.0f;
    }
    return {channels[0], channels[1], channels[2], channels[3]};
}

std::string ColorUtils::ColorToHex(const glm::vec4& color) {
    std::string out;
    out.reserve(6);
    AppendByte(out, ChannelByte(color.r));
    AppendByte(out, ChannelByte(color.g));
    AppendByte(out, ChannelByte(color.b));
    return out;
}

std::string ColorUtils::ColorToHexAlpha(const glm::vec4& color) {
    std::string out = ColorToHex(color);
    AppendByte(out, ChannelByte(color.a));
    return out;
}

glm::vec4 ColorUtils::SetAlpha(const glm::vec4& color, float alpha) { return {color.r, color.g, color.b, alpha}; }

// Here alpha counts in 255ths, so the argument's type matters: SetAlpha(c, 1) is nearly
// transparent, while SetAlpha(c, 1.0f) is opaque.
glm::vec4 ColorUtils::SetAlpha(const glm::vec4& color, int32_t alpha) {
    return {color.r, color.g, color.b, static_cast<float>(alpha) / 255.0f};
}

// Keeps hue and saturation and replaces value. The input's alpha is lost, because HsvToRgb returns
// 1.
glm::vec4 ColorUtils::GetShadowColor(const glm::vec4& color, float lightValue) {
    const Hsv hsv = RgbToHsv(color);
    return HsvToRgb(hsv.h, hsv.s, lightValue);
}

// Full value with the given saturation. Greys carry hue 0, so they turn reddish: mid grey with
// saturation 0.4 becomes (1, 0.6, 0.6).
glm::vec4 ColorUtils::GetLightColor(const glm::vec4& color, float saturationValue) {
    const Hsv hsv = RgbToHsv(color);
    return HsvToRgb(hsv.h, saturationValue, 1.0f);
}

std::string ColorUtils::ToColor(const std::string& s, const glm::vec4& c) {
    return "<color=#" + ColorToHexAlpha(c) + ">" + s + "</color>";
}

// Property blocks: one override changed on the renderer, so every other override already on it
// survives.
void ColorUtils::SetPropertyBlockColor(engine::Renderer& rend, const glm::vec4& c) {
    SetPropertyBlockColor(rend, "_Color", c);
}

void ColorUtils::SetURPPropertyBlockColor(engine::Renderer& rend, const glm::vec4& c) {
    SetPropertyBlockColor(rend, "_BaseColor", c);
}

void ColorUtils::SetPropertyBlockColor(engine::Renderer& rend, const std::string& property, const glm::vec4& c) {
    rend.SetPropertyBlockColor(property, c);
}

// Writes back an emptied block, so every override it held goes, not just the colour.
void ColorUtils::ClearPropertyBlock(engine::Renderer& rend) {
    engine::MaterialPropertyBlock block;
    rend.GetPropertyBlock(block);
    block.Clear();
    rend.SetPropertyBlock(block);
}
