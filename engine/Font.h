// Text rasterised with stb_truetype: one font baked once into an atlas (Latin-1), and the layout
// of a string into quads, with "<color=#RRGGBB[AA]>...</color>" rich-text runs. The default
// font is DejaVu Sans, found at run time; its path can be overridden.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/GraphicsDevice.h"
#include "engine/Texture.h"

namespace engine {

enum class TextAnchor;

class Font {
public:
    static constexpr const char* kDefaultPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // The default font (CROWD_FONT, else the path set here, else kDefaultPath); null, logged
    // once, when it cannot be read.
    static const Font* Default();
    static void SetDefaultPath(const std::string& path);
    static std::unique_ptr<Font> Load(const std::string& path, std::string* error = nullptr);

    const std::shared_ptr<Texture>& Atlas() const { return _atlas; }

    // Lays the text out in a box (y up, units of the caller), lines of height `lineHeight`, and
    // appends four vertices a glyph. Returns the number of glyphs drawn.
    int Append(const std::string& utf8, float lineHeight, TextAnchor anchor, const glm::vec2& boxMin,
               const glm::vec2& boxMax, const glm::vec4& color, bool richText, float z,
               std::vector<QuadVertex>& out, bool tagColors = true) const;
    // Width of the widest line, in the units of lineHeight.
    float MeasureWidth(const std::string& utf8, float lineHeight, bool richText) const;

    struct Glyph {
        float u0, v0, u1, v1;       // atlas rectangle
        float xoff, yoff, w, h;     // pixels at the baked height, y down from the baseline
        float advance;
    };

private:
    Font() = default;
    const Glyph* Find(unsigned codepoint) const;
    float _bakedHeight = 64.0f;
    float _ascent = 0.0f;  // pixels at the baked height
    std::vector<Glyph> _glyphs;  // codepoints 32..255
    std::shared_ptr<Texture> _atlas;
};

}  // namespace engine
