// Image decoding through stb_image (implementation compiled into Debian's libstb).
#include "engine/Image.h"

#include <climits>
#include <cstring>

#include <stb/stb_image.h>

namespace engine {

std::optional<Image> DecodeImage(const uint8_t* data, size_t size, std::string* error) {
    const auto fail = [error](const std::string& why) -> std::optional<Image> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (!data || size == 0) return fail("empty image data");
    if (size > static_cast<size_t>(INT_MAX)) return fail("image data too large");
    const int length = static_cast<int>(size);
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &w, &h, &channels))
        return fail(std::string("not an image (") + stbi_failure_reason() + ")");
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide)
        return fail("image of " + std::to_string(w) + "x" + std::to_string(h) + " pixels is too large");
    unsigned char* pixels = stbi_load_from_memory(data, length, &w, &h, &channels, 4);
    if (!pixels) return fail(std::string("cannot decode image (") + stbi_failure_reason() + ")");
    Image image;
    image.width = w;
    image.height = h;
    image.rgba.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    stbi_image_free(pixels);
    return image;
}

}  // namespace engine
