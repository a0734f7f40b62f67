// Fuzz target for the arithmetic evaluator: a malformed text throws pugi::xpath_exception,
// anything else comes back as a number. No other exception, crash or sanitizer report.
#include <cstddef>
#include <cstdint>
#include <string>

#include <pugixml.hpp>

#include "utils/MathUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        volatile double v = MathUtils::Evaluate(text);
        (void)v;
    } catch (const pugi::xpath_exception&) {
    }
    return 0;
}
