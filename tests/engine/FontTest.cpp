// Text layout on the baked DejaVu atlas: alignment inside a box, line breaks, rich-text colour
// runs, and the missing-font path.
#include <gtest/gtest.h>

#include "engine/Font.h"
#include "engine/Render.h"

using namespace engine;

namespace {
// Starts inside out, so the first vertex sets both corners; an empty range leaves min at 1e9 and
// max at -1e9.
struct Extent {
    glm::vec2 min{1e9f}, max{-1e9f};
};
// The range is half open and counts vertices, four to a glyph: 0 to 8 covers the first two glyphs.
Extent Bounds(const std::vector<QuadVertex>& v, size_t from = 0, size_t to = SIZE_MAX) {
    Extent e;
    for (size_t i = from; i < v.size() && i < to; ++i) {
        e.min = glm::min(e.min, glm::vec2(v[i].position));
        e.max = glm::max(e.max, glm::vec2(v[i].position));
    }
    return e;
}
}  // namespace

TEST(FontLayout, AlignsInsideTheBoxAndBreaksLines) {
    const Font* font = Font::Default();
    ASSERT_TRUE(font) << "DejaVu Sans is expected at " << Font::kDefaultPath;
    std::vector<QuadVertex> out;
    const glm::vec2 lo(100, 100), hi(500, 300);
    struct Case {
        TextAnchor anchor;
        // Read for MiddleCenter only, where the box from (100, 100) to (500, 300) gives (300,
        // 200); the -1 entries are not compared.
        float wantX, wantY;  // centre of the ink
    };
    const Case cases[] = {
        {TextAnchor::MiddleCenter, 300, 200}, {TextAnchor::UpperLeft, -1, -1}, {TextAnchor::LowerRight, -1, -1}};
    for (const Case& c : cases) {
        out.clear();
        EXPECT_EQ(font->Append("Best: 12", 40, c.anchor, lo, hi, Color(1), false, 0, out), 7) << "the space has no quad";
        const Extent e = Bounds(out);
        EXPECT_GE(e.min.x, lo.x - 2);
        EXPECT_LE(e.max.x, hi.x + 2);
        EXPECT_GE(e.min.y, lo.y - 2);
        EXPECT_LE(e.max.y, hi.y + 2);
        if (c.anchor == TextAnchor::MiddleCenter) {
            EXPECT_NEAR((e.min.x + e.max.x) / 2, c.wantX, 4);
            EXPECT_NEAR((e.min.y + e.max.y) / 2, c.wantY, 8);
        }
        // y grows upwards here, so upper text has its ink near hi.y.
        if (c.anchor == TextAnchor::UpperLeft) {
            EXPECT_GT(e.max.y, hi.y - 15);
        }
        if (c.anchor == TextAnchor::LowerRight) {
            EXPECT_GT(e.max.x, hi.x - 6);
        }
    }
    out.clear();
    font->Append("AB\nAB", 40, TextAnchor::UpperLeft, lo, hi, Color(1), false, 0, out);
    // Four letters at four vertices each; the line break adds no quad.
    ASSERT_EQ(out.size(), 16u);
    // Both lines hold the same letters, so their lowest ink differs by exactly the line step,
    // which equals the size of 40. The first line is the higher one, hence the order of the
    // subtraction.
    EXPECT_NEAR(Bounds(out, 0, 8).min.y - Bounds(out, 8).min.y, 40, 0.01f) << "one line height apart";
    // The width of several lines is that of the widest, here "AB".
    EXPECT_NEAR(font->MeasureWidth("AB\nA", 40, false), font->MeasureWidth("AB", 40, false), 1e-4f);
    EXPECT_NEAR(font->MeasureWidth("AB", 80, false), 2 * font->MeasureWidth("AB", 40, false), 1e-3f);
}

TEST(FontLayout, RichTextColourRunsAreDrawnButTheirTagsAreNot) {
    const Font* font = Font::Default();
    ASSERT_TRUE(font);
    std::vector<QuadVertex> out;
    const int n = font->Append("a<color=#FF000080>bc</color>d", 20, TextAnchor::UpperLeft, {0, 0}, {0, 0},
                               Color(1, 1, 1, 1), true, 0, out);
    // Only a, b, c and d give quads, so vertex 4 is the first of b and vertex 12 the first of d.
    // The tag's last two digits are alpha: 0x80 is 128, or about 0.5.
    ASSERT_EQ(n, 4);
    EXPECT_EQ(out[0].color, Color(1, 1, 1, 1));
    EXPECT_NEAR(out[4].color.r, 1, 1e-6f);
    EXPECT_NEAR(out[4].color.g, 0, 1e-6f);
    EXPECT_NEAR(out[4].color.a, 128 / 255.0f, 1e-6f);
    EXPECT_EQ(out[12].color, Color(1, 1, 1, 1)) << "closing the tag restores the base colour";
    // Tags add no width, and a colour of six digits is accepted as well as one of eight.
    EXPECT_NEAR(font->MeasureWidth("a<color=#FF0000>bc</color>d", 20, true), font->MeasureWidth("abcd", 20, true), 1e-4f);
    out.clear();
    // The 11 characters of the tag and the x are all drawn, which makes 12.
    EXPECT_EQ(font->Append("<color=red>x", 20, TextAnchor::UpperLeft, {0, 0}, {0, 0}, Color(1), true, 0, out), 12)
        << "a tag it does not understand is plain text";
    out.clear();
    // The final false turns off the tag's colour, so b keeps the half-transparent black passed in.
    // The run is also left unclosed.
    font->Append("a<color=#00FF00>b", 20, TextAnchor::UpperLeft, {0, 0}, {0, 0}, Color(0, 0, 0, 0.5f), true, 0, out,
                 false);
    EXPECT_EQ(out[4].color, Color(0, 0, 0, 0.5f)) << "a shadow pass keeps its own colour";
}

TEST(FontLayout, AMissingFileIsAnErrorNotACrash) {
    std::string error;
    EXPECT_EQ(Font::Load("/nonexistent/font.ttf", &error), nullptr);
    EXPECT_NE(error.find("cannot open"), std::string::npos);
    // A file that opens but holds no font must fail with its own message. The string still holds
    // the first error, so this search succeeds only if the second Load replaced it.
    EXPECT_EQ(Font::Load(CROWD_SOURCE_DIR "/CMakeLists.txt", &error), nullptr);
    EXPECT_NE(error.find("not a TrueType font"), std::string::npos);
}

// The atlas texture ends at the last row of baked glyphs, and each glyph's rectangle still holds
// its coverage there.
TEST(FontAtlas, KeepsTheRowsItsGlyphsUse) {
    const Font* font = Font::Default();
    ASSERT_NE(font, nullptr);
    const Texture& atlas = *font->Atlas();
    std::string all;  // every baked character but the space, in UTF-8
    for (unsigned cp = 33; cp < 256; ++cp) {
        // Skips delete, the control codes after it and the no-break space at 0xa0, leaving 94 + 95
        // = 189 characters.
        if (cp >= 0x7f && cp < 0xa1) continue;
        if (cp < 0x80) {
            all += static_cast<char>(cp);
        } else {
            // Two-byte UTF-8: the top two bits go in the lead byte and the low six in the next, so
            // 0xe9 becomes 0xc3 0xa9.
            all += static_cast<char>(0xc0 | (cp >> 6));
            all += static_cast<char>(0x80 | (cp & 0x3f));
        }
    }
    std::vector<QuadVertex> quads;
    ASSERT_GT(font->Append(all, 40, TextAnchor::UpperLeft, {0, 0}, {1e6f, 1e6f}, Color(1), false, 0, quads), 150);
    float bottom = 0.0f;
    // v runs down the rows of the texture, so the largest one marks the lowest row that a glyph
    // uses.
    for (const QuadVertex& v : quads) bottom = std::max(bottom, v.uv.y);
    EXPECT_LE(bottom, 1.0f);
    // At most two rows may be left over below the glyphs: with a height of 500, bottom must reach
    // row 498.
    EXPECT_GE(bottom * static_cast<float>(atlas.Height()), static_cast<float>(atlas.Height()) - 2.0f)
        << "atlas " << atlas.Width() << "x" << atlas.Height();
    // The first glyph, '!': its rectangle holds ink.
    float u0 = 1, v0 = 1, u1 = 0, v1 = 0;
    // The minimum and maximum over the quad's four corners give its rectangle whatever order the
    // corners come in.
    for (int k = 0; k < 4; ++k) {
        u0 = std::min(u0, quads[k].uv.x), u1 = std::max(u1, quads[k].uv.x);
        v0 = std::min(v0, quads[k].uv.y), v1 = std::max(v1, quads[k].uv.y);
    }
    int covered = 0;
    // Scales the rectangle back to texels and counts those more than half covered. Pixels are four
    // bytes each with coverage in the fourth, hence the + 3. If v did not match the height of the
    // texture, this would read the wrong rows.
    for (int y = static_cast<int>(v0 * atlas.Height()); y < static_cast<int>(v1 * atlas.Height()); ++y)
        for (int x = static_cast<int>(u0 * atlas.Width()); x < static_cast<int>(u1 * atlas.Width()); ++x)
            covered += atlas.Pixels()[(static_cast<size_t>(y) * atlas.Width() + x) * 4 + 3] > 128;
    EXPECT_GT(covered, 20);
}
