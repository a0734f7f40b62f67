// Portrait decoding: PNG and JPEG decode to RGBA; every other format stb_image knows, and bytes
// that only look like one, are refused with a reason, never returned as a picture.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <string>
#include <vector>

#include "engine/Image.h"

using engine::DecodeImage;

namespace {
void Append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

std::string Encode(char format, int w, int h) {
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 3, 200);
    std::string out;
    switch (format) {
        case 'p': stbi_write_png_to_func(Append, &out, w, h, 3, pixels.data(), w * 3); break;
        case 'j': stbi_write_jpg_to_func(Append, &out, w, h, 3, pixels.data(), 90); break;
        case 't': stbi_write_tga_to_func(Append, &out, w, h, 3, pixels.data()); break;
        case 'b': stbi_write_bmp_to_func(Append, &out, w, h, 3, pixels.data()); break;
        default: break;
    }
    return out;
}

std::optional<engine::Image> Decode(const std::string& bytes, std::string* error) {
    return DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error);
}
}  // namespace

TEST(Image, PngAndJpegDecodeToRgba) {
    for (char format : {'p', 'j'}) {
        std::string error;
        const auto image = Decode(Encode(format, 5, 3), &error);
        ASSERT_TRUE(image) << format << ": " << error;
        EXPECT_EQ(image->width, 5);
        EXPECT_EQ(image->height, 3);
        EXPECT_EQ(image->rgba.size(), 5u * 3u * 4u);
    }
}

TEST(Image, OtherFormatsAndLookalikesAreRefused) {
    // Found by the image fuzz target: fill bytes before a JPEG start-of-frame decoded as a picture.
    std::string fillBytes(76, '\xff');
    fillBytes += std::string("\xd8\xff\xff\xc0\x00\x11\x08\x00\x08\x00\x08\x03\x01\x22\x00\x0a\x11\x01\x03\x11\x01\xff\xd9\xd9\x36\x49\x4a\x53", 28);
    const std::string cases[] = {Encode('t', 2, 2), Encode('b', 2, 2), fillBytes, "GIF89a\x01\x00\x01\x00", "\x89PNG"};
    for (const std::string& bytes : cases) {
        std::string error;
        EXPECT_FALSE(Decode(bytes, &error)) << bytes.size() << " bytes";
        EXPECT_NE(error.find("not an image"), std::string::npos) << error;
    }
}
