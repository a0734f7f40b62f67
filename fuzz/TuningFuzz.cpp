// Fuzz target for the tuning loader: any text either loads into a record the game can run
// with or is refused with ConstantsError. Any other exception, crash or sanitizer report is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "run/Constants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const Constants c = Constants::LoadText(text, "fuzz.json");
        // What the loader promises about an accepted record.
        if (!c.BallColors || c.BallColors->empty()) std::abort();
        if (!(c.BaseSpeed > 0.0f) || !(c.BallColorDistance > 0.0f)) std::abort();
    } catch (const ConstantsError&) {
    }
    return 0;
}
