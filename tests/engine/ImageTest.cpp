// Portrait decoding: PNG and JPEG decode to RGBA; every other format stb_image knows, and bytes
// that only look like one, are refused with a reason, never returned as a picture.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <fstream>
#include <iterator>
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

std::optional<engine::Image> Decode(const std::string& bytes, std::string* error, int maxSide = engine::kMaxImageSide) {
    return DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error, maxSide);
}

// Rewrites the size a PNG (IHDR) or baseline JPEG (SOF0) header claims, leaving the pixel data
// as it was: a small file that announces a huge picture.
std::string ClaimSize(std::string bytes, int w, int h) {
    const auto put = [&bytes](size_t at, int value, int width) {
        for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * (width - 1 - i))) & 0xff);
    };
    if (bytes[0] == '\x89') {
        put(16, w, 4);
        put(20, h, 4);
    } else {
        const size_t sof = bytes.find("\xff\xc0");
        put(sof + 5, h, 2);
        put(sof + 7, w, 2);
    }
    return bytes;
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

TEST(Image, SizeIsCheckedFromTheHeaderBeforeDecoding) {
    struct Case {
        char format;
        int w, h;            // encoded size
        int claimW, claimH;  // size the header is made to claim, 0 for the true one
        int maxSide;
        const char* error;   // nullptr: decodes
    };
    const Case cases[] = {
        {'j', 1024, 4, 0, 0, 1024, nullptr},
        {'p', 4, 1024, 0, 0, 1024, nullptr},
        {'j', 1025, 4, 0, 0, 1024, "image of 1025x4 pixels is too large (at most 1024 a side)"},
        {'p', 4, 1025, 0, 0, 1024, "image of 4x1025 pixels is too large"},
        // Pixel data for 8 x 8 behind a header of 8192 x 8192: refused by size, not by decoding.
        {'j', 8, 8, 8192, 8192, 1024, "image of 8192x8192 pixels is too large"},
        {'p', 8, 8, 8192, 8192, 1024, "image of 8192x8192 pixels is too large"},
        // A caller cannot lift the hard limit.
        {'j', 8, 8, 9000, 9000, 20000, "image of 9000x9000 pixels is too large (at most 8192 a side)"},
    };
    for (const Case& c : cases) {
        std::string bytes = Encode(c.format, c.w, c.h);
        if (c.claimW) bytes = ClaimSize(bytes, c.claimW, c.claimH);
        std::string error;
        const auto image = Decode(bytes, &error, c.maxSide);
        const std::string label = std::string(1, c.format) + " " + std::to_string(c.w) + "x" + std::to_string(c.h);
        if (!c.error) {
            ASSERT_TRUE(image) << label << ": " << error;
            EXPECT_EQ(image->width, c.w);
            EXPECT_EQ(image->height, c.h);
        } else {
            EXPECT_FALSE(image) << label;
            EXPECT_NE(error.find(c.error), std::string::npos) << label << ": " << error;
        }
    }
}

namespace {
// The index of the first byte of table `classAndId` (its class-and-id byte) in a JPEG's DHT
// segments, or npos.
size_t FindHuffmanTable(const std::string& jpeg, unsigned char classAndId) {
    for (size_t dht = jpeg.find("\xff\xc4"); dht != std::string::npos; dht = jpeg.find("\xff\xc4", dht + 2)) {
        const size_t end = dht + 2 + (static_cast<unsigned char>(jpeg[dht + 2]) << 8 | static_cast<unsigned char>(jpeg[dht + 3]));
        for (size_t p = dht + 4; p + 17 <= end;) {
            if (static_cast<unsigned char>(jpeg[p]) == classAndId) return p;
            size_t codes = 0;
            for (int i = 1; i <= 16; ++i) codes += static_cast<unsigned char>(jpeg[p + i]);
            p += 17 + codes;
        }
    }
    return std::string::npos;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

// The JPEG reader leaves its Huffman tables uninitialised and asserts on what it then meets:
// a scan naming a table no segment defined must be refused, not decoded or aborted on.
TEST(Image, JpegWithAnUndefinedHuffmanTableIsRefused) {
    std::string renamed = Encode('j', 8, 8);
    const size_t ac0 = FindHuffmanTable(renamed, 0x10);
    ASSERT_NE(ac0, std::string::npos);
    renamed[ac0] = '\x12';  // the AC table the scan uses is now defined as table 2
    // The fuzz find: the same fault with the luminance AC table renamed by one flipped bit.
    const std::string found = ReadFile(CROWD_SOURCE_DIR "/fuzz/corpus/image/undefined-table.jpg");
    ASSERT_FALSE(found.empty());
    for (const std::string& bytes : {renamed, found}) {
        std::string error;
        EXPECT_FALSE(Decode(bytes, &error));
        EXPECT_NE(error.find("Huffman table that was never defined"), std::string::npos) << error;
    }
    // Progressive files define their AC tables only before the first AC scan, and their DC
    // refinement scans use no table at all: they still decode.
    std::string error;
    const auto progressive = Decode(ReadFile(CROWD_SOURCE_DIR "/fuzz/corpus/image/progressive.jpg"), &error);
    ASSERT_TRUE(progressive) << error;
    EXPECT_EQ(progressive->width, 24);
    EXPECT_EQ(progressive->height, 16);
}
