// Texture bookkeeping, sprites from encoded bytes and the generated sprites.
#include "engine/Texture.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace engine {
namespace {
// Pre-increment makes the first id 1, so 0 is never the id of a new texture.
uint64_t NextTextureId() {
    static uint64_t next = 0;
    return ++next;
}

std::shared_ptr<Sprite> Generated(int size, float (*alpha)(float r)) {
    std::vector<uint8_t> px(static_cast<size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Samples at pixel centres and maps them to -1..1, so the shape is symmetric: with
            // size 4 the columns fall at -0.75, -0.25, 0.25 and 0.75. The radius passed to alpha
            // exceeds 1 towards the corners.
            const float dx = (static_cast<float>(x) + 0.5f) / static_cast<float>(size) * 2.0f - 1.0f;
            const float dy = (static_cast<float>(y) + 0.5f) / static_cast<float>(size) * 2.0f - 1.0f;
            const float a = std::clamp(alpha(std::sqrt(dx * dx + dy * dy)), 0.0f, 1.0f);
            uint8_t* p = &px[(static_cast<size_t>(y) * size + x) * 4];
            p[0] = p[1] = p[2] = 255;
            p[3] = static_cast<uint8_t>(std::lround(a * 255.0f));
        }
    // Pixels per unit equals the size, so a generated sprite is one world unit wide at any
    // resolution.
    return std::make_shared<Sprite>(std::make_shared<Texture>(size, size, std::move(px)), static_cast<float>(size));
}
}  // namespace

Texture::Texture(int width, int height, std::vector<uint8_t> rgba)
    : _width(width), _height(height), _rgba(std::move(rgba)), _id(NextTextureId()) {
    // Cuts or zero-fills the data to exactly four bytes per pixel, so Pixels() matches the size; a
    // negative side counts as 0.
    _rgba.resize(static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)) * 4);
}

void Texture::SetPixels(std::vector<uint8_t> rgba) {
    _rgba = std::move(rgba);
    _rgba.resize(static_cast<size_t>(_width) * static_cast<size_t>(_height) * 4);
    // The id stays the same, so only this bump tells the device to upload again.
    ++_version;
}

// WorldSize divides by this value, so zero or less falls back to 100.
Sprite::Sprite(std::shared_ptr<Texture> texture, float pixelsPerUnit)
    : _texture(std::move(texture)), _pixelsPerUnit(pixelsPerUnit > 0.0f ? pixelsPerUnit : 100.0f) {}

glm::vec2 Sprite::PixelSize() const {
    return _texture ? glm::vec2(static_cast<float>(_texture->Width()), static_cast<float>(_texture->Height()))
                    : glm::vec2(0.0f);
}

std::shared_ptr<Sprite> Sprite::FromImage(const Image& image, float pixelsPerUnit) {
    if (image.width <= 0 || image.height <= 0) return nullptr;
    return std::make_shared<Sprite>(std::make_shared<Texture>(image.width, image.height, image.rgba), pixelsPerUnit);
}

std::shared_ptr<Sprite> Sprite::FromBytes(const uint8_t* data, size_t size, std::string* error) {
    std::optional<Image> image = DecodeImage(data, size, error);
    if (!image) return nullptr;
    return FromImage(*image);
}

// The table is built on the first call and its sprites are shared: changing the pixels of one's
// texture changes it for every holder.
std::shared_ptr<Sprite> Sprite::Builtin(const std::string& name) {
    static std::map<std::string, std::shared_ptr<Sprite>> table = [] {
        std::map<std::string, std::shared_ptr<Sprite>> t;
        t["square"] = Generated(4, [](float) { return 1.0f; });
        // One pixel spans 1/32 of the radius, so alpha climbs from 0 to 1 over the outermost
        // pixel: a solid disc with a smooth rim.
        t["circle"] = Generated(64, [](float r) { return (1.0f - r) * 32.0f; });
        t["glow"] = Generated(64, [](float r) { return (1.0f - r) * (1.0f - r); });
        return t;
    }();
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

}  // namespace engine
