// Image decoding through stb_image (implementation compiled into Debian's libstb).
#include "engine/Image.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <stb/stb_image.h>

namespace engine {

std::optional<Image> DecodeImage(const uint8_t* data, size_t size, std::string* error, int maxSide) {
    const auto fail = [error](const std::string& why) -> std::optional<Image> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (!data || size == 0) return fail("empty image data");
    if (size > static_cast<size_t>(INT_MAX)) return fail("image data too large");
    // stb_image also takes BMP, GIF, PSD, TGA, HDR, PIC and PNM, and its JPEG reader skips
    // leading fill bytes, so bytes that are no portrait could pass as one: the signature decides.
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const bool png = size >= sizeof kPng && std::memcmp(data, kPng, sizeof kPng) == 0;
    const bool jpeg = size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff;
    if (!png && !jpeg) return fail("not an image (unknown image type)");
    const int length = static_cast<int>(size);
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &w, &h, &channels))
        return fail(std::string("not an image (") + stbi_failure_reason() + ")");
    const int side = std::min(maxSide, kMaxImageSide);
    if (w <= 0 || h <= 0 || w > side || h > side)
        return fail("image of " + std::to_string(w) + "x" + std::to_string(h) + " pixels is too large (at most " +
                    std::to_string(side) + " a side)");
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
