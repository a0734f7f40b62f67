// Image decoding through stb_image (implementation compiled into Debian's libstb).
#include "engine/Image.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include <stb/stb_image.h>

namespace engine {
namespace {

// Debian's stb_image is built with its assertions on, and its JPEG reader keeps the Huffman
// tables in memory it never clears: a scan that names a table no DHT segment defined decodes
// with whatever that memory held and can abort the whole program on an assertion. A table of
// 256 codes also trips it, since code 255 is the reader's "not in the fast table" flag. So the
// segments are walked first, as the reader will meet them, and such a file is refused.
// Returns the fault, or an empty string when the reader may go ahead; anything else malformed
// is left to the reader, which reports it.
std::string JpegTableFault(const uint8_t* data, size_t size) {
    bool defined[2][4] = {};
    bool progressive = false;
    size_t at = 2;  // past the start-of-image marker
    while (at < size) {
        if (data[at] != 0xff) {  // stb skips stray bytes between segments
            ++at;
            continue;
        }
        while (at < size && data[at] == 0xff) ++at;  // fill bytes
        if (at >= size) break;
        const uint8_t marker = data[at++];
        if (marker == 0xd9) break;                                      // end of image
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;  // no length
        if (at + 2 > size) break;
        const size_t length = static_cast<size_t>(data[at] << 8 | data[at + 1]);
        if (length < 2 || at + length > size) break;
        const uint8_t* segment = data + at + 2;
        const size_t segmentSize = length - 2;
        at += length;
        if (marker == 0xc2) progressive = true;
        if (marker == 0xc4) {  // DHT: one or more tables
            for (size_t p = 0; p + 17 <= segmentSize;) {
                const int tableClass = segment[p] >> 4, id = segment[p] & 15;
                if (tableClass > 1 || id > 3) return {};
                size_t codes = 0;
                for (int i = 1; i <= 16; ++i) codes += segment[p + i];
                if (codes > 255) return "Huffman table of " + std::to_string(codes) + " codes";
                defined[tableClass][id] = true;
                p += 17 + codes;
            }
        } else if (marker == 0xda) {  // SOS, then the entropy-coded data up to the next marker
            if (segmentSize < 1) return {};
            const size_t count = segment[0];
            if (segmentSize < 1 + 2 * count + 3) return {};
            const int spectralStart = segment[1 + 2 * count];
            const int approximationHigh = segment[3 + 2 * count] >> 4;
            const bool usesDc = !progressive || (spectralStart == 0 && approximationHigh == 0);
            const bool usesAc = !progressive || spectralStart > 0;
            for (size_t c = 0; c < count; ++c) {
                const int dc = segment[2 + 2 * c] >> 4, ac = segment[2 + 2 * c] & 15;
                if (dc > 3 || ac > 3) return {};
                if ((usesDc && !defined[0][dc]) || (usesAc && !defined[1][ac]))
                    return std::string("a scan uses a Huffman table that was never defined");
            }
            while (at + 1 < size &&
                   !(data[at] == 0xff && data[at + 1] != 0x00 && !(data[at + 1] >= 0xd0 && data[at + 1] <= 0xd7)))
                ++at;
        }
    }
    return {};
}

}  // namespace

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
    if (jpeg) {
        const std::string fault = JpegTableFault(data, size);
        if (!fault.empty()) return fail("cannot decode image (Corrupt JPEG: " + fault + ")");
    }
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
