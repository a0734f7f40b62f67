// Fuzz target for the portrait decoder: any bytes either decode to a picture of at most
// kMaxImageSide a side whose buffer matches its size, or are refused with a reason. Only
// PNG and JPEG are portraits: bytes without either signature must never pass as a picture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const auto image = engine::DecodeImage(data, size, &error);
    if (image) {
        static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        const bool png = size >= 8 && std::memcmp(data, kPng, 8) == 0;
        const bool jpeg = size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff;
        if (!png && !jpeg) std::abort();
        if (image->width <= 0 || image->height <= 0) std::abort();
        if (image->width > engine::kMaxImageSide || image->height > engine::kMaxImageSide) std::abort();
        if (image->rgba.size() != static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 4)
            std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
