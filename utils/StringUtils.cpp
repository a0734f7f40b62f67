// Text helpers; the number formatting is done with snprintf in the C locale so that the
// decimal separator never follows the user's settings.
#include "utils/StringUtils.h"

#include <cmath>
#include <cstdio>

#include <unicode/unistr.h>

bool StringUtils::EndsWith(const std::u16string& a, const std::u16string& b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 1; i <= n; ++i)
        if (a[a.size() - i] != b[b.size() - i]) return false;
    return true;
}

bool StringUtils::StartsWith(const std::u16string& a, const std::u16string& b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

namespace {
// Nearest integer with exact halves going to the even neighbour; other values round with a
// float32 sum, which is what decides cases like 0.49999997 (the sum rounds up to 1).
float RoundHalfEven(float g) {
    const float below = std::floor(g);
    if (g - below == 0.5f) return std::fmod(below, 2.0f) == 0.0f ? below : below + 1.0f;
    if (g >= 0.0f) {
        const float sum = g + 0.5f;
        return std::floor(sum);
    }
    const float difference = g - 0.5f;
    return std::ceil(difference);
}
}  // namespace

std::u16string StringUtils::FloatToRoundString(float f, bool preserveFormat) {
    const float g = f * 10.0f;
    const float r = RoundHalfEven(g);
    const float v = r / 10.0f;
    std::string text;
    if (std::isnan(v)) {
        text = "NaN";
    } else if (std::isinf(v)) {
        text = v > 0 ? "Infinity" : "-Infinity";
    } else if (v == 0.0f) {
        text = "0";
    } else {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.7G", static_cast<double>(v));
        text = buffer;
    }
    if (preserveFormat && text.find('.') == std::string::npos) text += ".0";
    return ToUtf16(text);
}

std::u16string StringUtils::ConvertRankToString(int32_t rank) {
    // Wraps like 32-bit arithmetic instead of overflowing at the largest rank.
    const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(rank) + 1u);
    const std::string digits = std::to_string(n);
    const auto endsWith = [&digits](const char* tail) {
        const std::string t(tail);
        return digits.size() >= t.size() && digits.compare(digits.size() - t.size(), t.size(), t) == 0;
    };
    const char* suffix = "th";
    if (!endsWith("11") && !endsWith("12") && !endsWith("13")) {
        switch (n % 10) {
            case 1: suffix = "st"; break;
            case 2: suffix = "nd"; break;
            case 3: suffix = "rd"; break;
            default: break;
        }
    }
    return ToUtf16(digits + suffix);
}

std::u16string ToUtf16(const std::string& utf8) {
    const icu::UnicodeString s = icu::UnicodeString::fromUTF8(utf8);
    return std::u16string(s.getBuffer(), s.getBuffer() + s.length());
}

std::string ToUtf8(const std::u16string& utf16) {
    std::string out;
    icu::UnicodeString(utf16.data(), static_cast<int32_t>(utf16.size())).toUTF8String(out);
    return out;
}
