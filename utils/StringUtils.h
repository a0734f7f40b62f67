// Small text helpers on UTF-16 strings: symmetric prefix/suffix tests, one-decimal display
// rounding, English ordinal rank labels. Lengths and indices count code units.
// No locale-dependent behaviour here: the output is the same on every machine.
#pragma once
#include <cstdint>
#include <string>

class StringUtils {
public:
    // True when the shorter of the two strings ends the longer one, whichever argument it is.
    static bool EndsWith(const std::u16string& a, const std::u16string& b);
    // True when the shorter of the two strings starts the longer one, whichever argument it is.
    static bool StartsWith(const std::u16string& a, const std::u16string& b);
    // One decimal, exact halves to even, up to 7 significant digits, "." as separator;
    // preserveFormat forces a ".0" on whole numbers. Negative zero is written "0".
    static std::u16string FloatToRoundString(float f, bool preserveFormat);
    // rank counts from 0: 0 gives "1st", 10 gives "11th", 20 gives "21st".
    static std::u16string ConvertRankToString(int32_t rank);
};

// ASCII/UTF-8 bridges used where a UTF-16 text meets the rest of the code base.
std::u16string ToUtf16(const std::string& utf8);
std::string ToUtf8(const std::u16string& utf16);
