// Font baking with stb_truetype (implementation compiled into Debian's libstb) and text layout.
#include "engine/Font.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <stb/stb_truetype.h>

#include "engine/Log.h"
#include "engine/Render.h"

namespace engine {
namespace {
// Codes 32 to 255; a glyph's index is its code minus kFirst.
constexpr int kFirst = 32, kCount = 224;  // Latin-1, enough for French
constexpr int kAtlasW = 1024, kAtlasH = 1024;

std::string& DefaultPath() {
    static std::string path;
    return path;
}

// Next code point of UTF-8 text; malformed bytes read as '?'.
unsigned NextCodepoint(const std::string& s, size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    int extra = 0;
    unsigned cp = b;
    // The lead byte gives the number of bytes to follow and the top bits. For C3 A9, cp starts as
    // 3 and becomes (3 << 6) | 0x29 = 0xE9.
    if (b >= 0xF0) extra = 3, cp = b & 0x07;
    else if (b >= 0xE0) extra = 2, cp = b & 0x0F;
    else if (b >= 0xC0) extra = 1, cp = b & 0x1F;
    else if (b >= 0x80) {
        ++i;
        return '?';
    }
    ++i;
    for (int k = 0; k < extra; ++k) {
        // i stays on the byte that broke the sequence, so that byte is decoded next on its own: C3
        // followed by 'A' reads as '?' and then 'A'. The lead byte is already passed, so callers'
        // loops still advance.
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return '?';
        cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
        ++i;
    }
    return cp;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// At s[i] == '<': a colour tag it understands, its length and colour.
bool ParseTag(const std::string& s, size_t i, size_t& length, bool& open, glm::vec4& color) {
    static const char kClose[] = "</color>";
    if (s.compare(i, sizeof kClose - 1, kClose) == 0) {
        length = sizeof kClose - 1;
        open = false;
        return true;
    }
    static const char kOpen[] = "<color=#";
    if (s.compare(i, sizeof kOpen - 1, kOpen) != 0) return false;
    size_t j = i + sizeof kOpen - 1;
    int digits[8];
    int n = 0;
    // Stopping at eight digits keeps within the array; a ninth then fails the '>' test below. A
    // false result makes the callers treat '<' as an ordinary character.
    while (j < s.size() && s[j] != '>' && n < 8) {
        const int d = HexDigit(s[j]);
        if (d < 0) return false;
        digits[n++] = d;
        ++j;
    }
    if (j >= s.size() || s[j] != '>' || (n != 6 && n != 8)) return false;
    // Six digits leave alpha at 1: ff8000 gives 1, 128/255, 0, 1.
    for (int k = 0; k < 4; ++k)
        color[k] = k * 2 < n ? static_cast<float>(digits[k * 2] * 16 + digits[k * 2 + 1]) / 255.0f : 1.0f;
    length = j + 1 - i;
    open = true;
    return true;
}
}  // namespace

// Matters only before the first call of Default, which reads the path once.
void Font::SetDefaultPath(const std::string& path) { DefaultPath() = path; }

const Font* Font::Default() {
    static std::unique_ptr<Font> font;
    static bool tried = false;
    if (!tried) {
        // Set before loading, so a failed load is neither retried nor logged again; later calls
        // return null.
        tried = true;
        std::string path = Font::kDefaultPath;
        // A non-empty CROWD_FONT wins over the path set by the program, which wins over the
        // built-in one.
        if (const char* env = std::getenv("CROWD_FONT"); env && *env)
            path = env;
        else if (!DefaultPath().empty())
            path = DefaultPath();
        std::string error;
        font = Load(path, &error);
        if (!font) Log::Warning("no font, texts are not drawn: " + error);
    }
    return font.get();
}

std::unique_ptr<Font> Font::Load(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path;
        return nullptr;
    }
    std::ostringstream buf;
    buf << in.rdbuf();
    const std::string data = buf.str();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    // info keeps a pointer into data, so data must outlive the last stb_truetype call that uses
    // it.
    stbtt_fontinfo info;
    // stb_truetype trusts its input: only a file with a font signature is handed to it.
    const int offset = data.size() < 12 ? -1 : stbtt_GetFontOffsetForIndex(bytes, 0);
    if (offset < 0 || !stbtt_InitFont(&info, bytes, offset)) {
        if (error) *error = path + " is not a TrueType font";
        return nullptr;
    }
    std::unique_ptr<Font> font(new Font());
    std::vector<unsigned char> alpha(static_cast<size_t>(kAtlasW) * kAtlasH);
    std::vector<stbtt_bakedchar> baked(kCount);
    const int rows = stbtt_BakeFontBitmap(bytes, 0, font->_bakedHeight, alpha.data(), kAtlasW, kAtlasH, kFirst, kCount,
                                          baked.data());
    // A positive result is the first unused row; zero or less means that not all glyphs fitted.
    if (rows <= 0) {
        if (error) *error = "the glyphs of " + path + " do not fit the atlas";
        return nullptr;
    }
    // The texture keeps the rows the glyphs use: a subset font fills a fraction of the atlas, and
    // the rest would only be converted and uploaded at start.
    const int atlasH = rows;
    // Rows are stored from the top at a fixed width, so cutting the tail moves no glyph. The v
    // coordinates below must divide by this shortened height.
    alpha.resize(static_cast<size_t>(kAtlasW) * static_cast<size_t>(atlasH));
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    font->_ascent = static_cast<float>(ascent) * stbtt_ScaleForPixelHeight(&info, font->_bakedHeight);
    for (const stbtt_bakedchar& b : baked)
        font->_glyphs.push_back({static_cast<float>(b.x0) / kAtlasW, static_cast<float>(b.y0) / static_cast<float>(atlasH),
                                 static_cast<float>(b.x1) / kAtlasW, static_cast<float>(b.y1) / static_cast<float>(atlasH), b.xoff, b.yoff,
                                 static_cast<float>(b.x1 - b.x0), static_cast<float>(b.y1 - b.y0), b.xadvance});
    // White with the coverage as alpha, so one quad shader serves text, sprites and panels.
    std::vector<uint8_t> rgba(alpha.size() * 4, 255);
    for (size_t i = 0; i < alpha.size(); ++i) rgba[i * 4 + 3] = alpha[i];
    font->_atlas = std::make_shared<Texture>(kAtlasW, atlasH, std::move(rgba));
    return font;
}

const Font::Glyph* Font::Find(unsigned cp) const {
    if (cp >= static_cast<unsigned>(kFirst) && cp < static_cast<unsigned>(kFirst + kCount)) return &_glyphs[cp - kFirst];
    // Never null, so callers use the result unchecked. Codes outside the baked range, control
    // characters included, show as '?'.
    return &_glyphs['?' - kFirst];
}

float Font::MeasureWidth(const std::string& text, float lineHeight, bool richText) const {
    const float s = lineHeight / _bakedHeight;
    float widest = 0.0f, x = 0.0f;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\n') {
            // Closes a line at its newline; the last line has none and is counted in the return.
            widest = std::max(widest, x);
            x = 0.0f;
            ++i;
            continue;
        }
        size_t len;
        bool open;
        glm::vec4 c;
        // Tags take no width, as in Append, so measured and drawn widths agree.
        if (richText && text[i] == '<' && ParseTag(text, i, len, open, c)) {
            i += len;
            continue;
        }
        x += Find(NextCodepoint(text, i))->advance * s;
    }
    return std::max(widest, x);
}

int Font::Append(const std::string& text, float lineHeight, TextAnchor anchor, const glm::vec2& boxMin,
                 const glm::vec2& boxMax, const glm::vec4& color, bool richText, float z,
                 std::vector<QuadVertex>& out, bool tagColors) const {
    if (text.empty() || lineHeight <= 0.0f) return 0;
    const float s = lineHeight / _bakedHeight;
    int lines = 1;
    // A trailing newline counts as a line too: "a\n" is laid out as two.
    for (char ch : text) lines += ch == '\n';
    // The arithmetic relies on anchors numbered row by row, three to a row: 5 gives row 1, col 2.
    const int a = static_cast<int>(anchor);
    const int row = a / 3, col = a % 3;  // row 0 upper, 2 lower; col 0 left, 2 right
    const float total = static_cast<float>(lines) * lineHeight;
    // y grows upwards. For a box from 0 to 100 and two lines of 20, top is 100, 70 or 40 for the
    // upper, middle and lower rows.
    float top = boxMax.y;
    if (row == 1) top = (boxMin.y + boxMax.y) * 0.5f + total * 0.5f;
    if (row == 2) top = boxMin.y + total;
    // Centre the ascender-to-descender band of each line rather than the full line box.
    const float baseShift = _ascent * s + (lineHeight - _bakedHeight * s) * 0.5f;

    int drawn = 0;
    // Kept outside the line loop, so a colour left open carries on into the next lines.
    glm::vec4 current = color;
    size_t i = 0;
    for (int line = 0; line < lines; ++line) {
        size_t end = text.find('\n', i);
        if (end == std::string::npos) end = text.size();
        float width = 0.0f;
        // The width is needed before the first glyph of a centred or right-aligned line can be
        // placed. Neither a tag nor a multi-byte character can run past end, since both parsers
        // stop at a newline.
        for (size_t k = i; k < end;) {
            size_t len;
            bool open;
            glm::vec4 c;
            if (richText && text[k] == '<' && ParseTag(text, k, len, open, c)) {
                k += len;
                continue;
            }
            width += Find(NextCodepoint(text, k))->advance * s;
        }
        float x = boxMin.x;
        if (col == 1) x = (boxMin.x + boxMax.x) * 0.5f - width * 0.5f;
        if (col == 2) x = boxMax.x - width;
        const float baseline = top - static_cast<float>(line) * lineHeight - baseShift;
        while (i < end) {
            size_t len;
            bool open;
            glm::vec4 c;
            if (richText && text[i] == '<' && ParseTag(text, i, len, open, c)) {
                // The text's alpha scales the tag's, so faded text fades its coloured parts too. A
                // closing tag returns to the base colour, not to an enclosing tag's. With
                // tagColors false, tags are still skipped but change nothing.
                if (tagColors) current = open ? glm::vec4(glm::vec3(c), c.a * color.a) : color;
                i += len;
                continue;
            }
            const Glyph* g = Find(NextCodepoint(text, i));
            // Glyphs without an area, such as a space, only advance x and are not counted in the
            // result.
            if (g->w > 0.0f && g->h > 0.0f) {
                const float x0 = x + g->xoff * s, x1 = x0 + g->w * s;
                // yoff runs downwards from the baseline, hence the minus: at scale 1, baseline
                // 100, yoff -20 and h 25 give y1 = 120 and y0 = 95.
                const float y1 = baseline - g->yoff * s, y0 = y1 - g->h * s;
                // Four corners, anticlockwise from the lower left. The lower edge takes v1 because
                // atlas rows run from the top.
                out.push_back({{x0, y0, z}, {g->u0, g->v1}, current});
                out.push_back({{x1, y0, z}, {g->u1, g->v1}, current});
                out.push_back({{x1, y1, z}, {g->u1, g->v0}, current});
                out.push_back({{x0, y1, z}, {g->u0, g->v0}, current});
                ++drawn;
            }
            x += g->advance * s;
        }
        // Steps over the newline. After the last line i is past the end of the text, but the line
        // count ends the loop before it is used.
        i = end + 1;
    }
    return drawn;
}

}  // namespace engine
