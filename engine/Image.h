// Decoded raster images: 8-bit RGBA, rows from the top. Decoding lives here so that downloads
// and assets share one guarded path; no texture or GPU types in this header.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes
};

// Largest width or height accepted: a small compressed file must not be able to claim a
// picture that takes gigabytes once decoded.
constexpr int kMaxImageSide = 8192;

// JPEG or PNG bytes to RGBA. On failure returns nothing and, when error is given, says why.
// The size is read from the header first: a picture wider or taller than maxSide (itself at
// most kMaxImageSide) is refused without being decoded.
std::optional<Image> DecodeImage(const uint8_t* data, size_t size, std::string* error = nullptr,
                                 int maxSide = kMaxImageSide);

}  // namespace engine
