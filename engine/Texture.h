// Textures and sprites as CPU pixels (8-bit RGBA, rows from the top). The graphics device
// uploads a texture on first use and again when its version changes. No GPU types here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/Image.h"

namespace engine {

class Texture {
public:
    Texture(int width, int height, std::vector<uint8_t> rgba);
    int Width() const { return _width; }
    int Height() const { return _height; }
    const std::vector<uint8_t>& Pixels() const { return _rgba; }
    // Unique for the life of the process; the device keys its uploads by it.
    uint64_t Id() const { return _id; }
    uint64_t Version() const { return _version; }
    void SetPixels(std::vector<uint8_t> rgba);

private:
    int _width, _height;
    std::vector<uint8_t> _rgba;
    uint64_t _id;
    uint64_t _version = 1;
};

class Sprite {
public:
    Sprite(std::shared_ptr<Texture> texture, float pixelsPerUnit = 100.0f);
    // JPEG or PNG bytes (a downloaded portrait...); null when they do not decode.
    static std::shared_ptr<Sprite> FromBytes(const uint8_t* data, size_t size, std::string* error = nullptr);
    static std::shared_ptr<Sprite> FromBytes(const std::vector<uint8_t>& bytes, std::string* error = nullptr) {
        return FromBytes(bytes.data(), bytes.size(), error);
    }
    static std::shared_ptr<Sprite> FromImage(const Image& image, float pixelsPerUnit = 100.0f);
    // Generated sprites by name: "square" (white), "circle", "glow" (soft radial); null otherwise.
    static std::shared_ptr<Sprite> Builtin(const std::string& name);

    const std::shared_ptr<Texture>& GetTexture() const { return _texture; }
    // Size in pixels and in world units.
    glm::vec2 PixelSize() const;
    glm::vec2 WorldSize() const { return PixelSize() / _pixelsPerUnit; }
    float PixelsPerUnit() const { return _pixelsPerUnit; }

private:
    std::shared_ptr<Texture> _texture;
    float _pixelsPerUnit;
};

}  // namespace engine
