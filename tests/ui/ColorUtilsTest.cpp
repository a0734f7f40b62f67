// Colour helpers: hex numbers and texts, formatting with round-half-even and clamping, alpha,
// the HSV variants and the rich-text tag, as tables of cases; property blocks keep other overrides.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/Render.h"
#include "engine/Scene.h"
#include "ui/ColorUtils.h"

namespace {

// Compares channel by channel, so a failure names both the case and the channel that differs.
void ExpectColor(const glm::vec4& got, const glm::vec4& want, const std::string& what) {
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-6f) << what << " channel " << i;
}

struct TextCase {
    const char* text;
    glm::vec4 want;
};

TEST(ColorUtils, HexNumberIgnoresTopByteAndKeepsAlpha) {
    // The bytes are FF = 255 -> 1, 80 = 128 -> 128/255 and 00 -> 0, and alpha comes from the
    // second argument. The AA in the next call sits above the red byte and is dropped; it is not
    // read as alpha.
    ExpectColor(ColorUtils::HexToColor(0xFF8000u, 0.5f), {1.0f, 128.0f / 255.0f, 0.0f, 0.5f}, "FF8000");
    ExpectColor(ColorUtils::HexToColor(0xAAFF8000u, 1.0f), {1.0f, 128.0f / 255.0f, 0.0f, 1.0f}, "AAFF8000");
}

TEST(ColorUtils, HexTextParsesCssFormsAndFallsBackToWhite) {
    const glm::vec4 red(1, 0, 0, 1), white(1, 1, 1, 1);
    // Three, four, six or eight digits are accepted, with at most one leading #. Short forms
    // double each digit, so #1234 reads as 11 22 33 44, and forms without alpha are opaque. A bad
    // length or character makes the whole result white; no part of the text that did parse is
    // kept.
    const TextCase cases[] = {
        {"FF0000", red},
        {"#FF0000", red},
        {"#F00", red},
        {"F00F", red},
        {"#f00", red},
        {"FF000080", {1, 0, 0, 128.0f / 255.0f}},
        {"#1234", {0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 0x44 / 255.0f}},
        {"", white},
        {"#", white},
        {"red", white},
        {"#GG0000", white},
        {"#FF00000", white},
        {"##FF0000", white},
        {"FF 000", white},
    };
    for (const TextCase& c : cases) ExpectColor(ColorUtils::HexToColor(std::string(c.text)), c.want, c.text);
}

TEST(ColorUtils, FormattingRoundsHalfToEvenAndClamps) {
    struct Case {
        glm::vec4 color;
        const char* hex;
        const char* hexAlpha;
    };
    // 127.5 and 126.5 together pin the rounding rule: half-up would turn 126.5 into 127, and
    // half-down would turn 127.5 into 127. Values outside 0 to 1 are clamped first, so 2 gives FF
    // and -1 gives 00.
    const Case cases[] = {
        {{1.0f, 0.5f, 0.0f, 1.0f}, "FF8000", "FF8000FF"},      // 127.5 -> 128
        {{2.0f, -1.0f, 0.25f, 1.0f}, "FF0040", "FF0040FF"},    // clamped; 63.75 -> 64
        {{126.5f / 255.0f, 0.0f, 0.0f, 0.0f}, "7E0000", "7E000000"},  // 126.5 -> 126
        {{0.0f, 0.0f, 0.0f, 0.5f}, "000000", "00000080"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ColorUtils::ColorToHex(c.color), c.hex);
        EXPECT_EQ(ColorUtils::ColorToHexAlpha(c.color), c.hexAlpha);
    }
    // The tag carries the eight-digit form, alpha included, even for an opaque colour.
    EXPECT_EQ(ColorUtils::ToColor("x", {1, 0, 0, 1}), "<color=#FF0000FF>x</color>");
}

TEST(ColorUtils, SetAlphaReplacesOnlyAlphaAndDoesNotClampIntegers) {
    const glm::vec4 c(0.1f, 0.2f, 0.3f, 0.9f);
    // The argument's type selects the scale: an integer is divided by 255, while a float is taken
    // as it is. 300 therefore gives about 1.18, and callers passing integers must keep to 0..255
    // themselves if they need a valid alpha.
    ExpectColor(ColorUtils::SetAlpha(c, 128), {0.1f, 0.2f, 0.3f, 128.0f / 255.0f}, "int 128");
    ExpectColor(ColorUtils::SetAlpha(c, 300), {0.1f, 0.2f, 0.3f, 300.0f / 255.0f}, "int 300");
    ExpectColor(ColorUtils::SetAlpha(c, 0.75f), {0.1f, 0.2f, 0.3f, 0.75f}, "float 0.75");
}

TEST(ColorUtils, HsvVariantsKeepHueAndForceOpaque) {
    struct Case {
        const char* what;
        bool shadow;
        glm::vec4 color;
        // The shadow variant uses this as the new HSV value, the light variant as the new
        // saturation.
        float value;
        glm::vec4 want;
    };
    // Shadow keeps hue and saturation: orange (1, 0.5, 0) at value 0.5 becomes (0.5, 0.25, 0).
    // Light keeps the hue, sets the value to 1 and takes the given saturation: dark blue at 0.5
    // becomes (0.5, 0.5, 1). Grey has no hue of its own and is handled as hue 0, which is red. In
    // the last two rows 3e38 - (-3e38) exceeds the float range, and the result must be opaque
    // black, not NaN.
    const Case cases[] = {
        {"shadow of black", true, {0, 0, 0, 0.3f}, 0.3f, {0.3f, 0.3f, 0.3f, 1}},
        {"shadow of orange", true, {1, 0.5f, 0, 0.2f}, 0.5f, {0.5f, 0.25f, 0, 1}},
        {"shadow above 1 is not clamped", true, {1, 0, 0, 1}, 2.0f, {2, 0, 0, 1}},
        {"shadow of blue", true, {0, 0, 1, 1}, 0.5f, {0, 0, 0.5f, 1}},
        {"shadow of green", true, {0.2f, 0.8f, 0.2f, 1}, 0.4f, {0.1f, 0.4f, 0.1f, 1}},
        {"shadow of magenta (i = 5)", true, {1, 0, 1, 1}, 1.0f, {1, 0, 1, 1}},
        {"light of grey tints red", false, {0.4f, 0.4f, 0.4f, 1}, 0.5f, {1, 0.5f, 0.5f, 1}},
        {"light of grey at 0 is white", false, {0.4f, 0.4f, 0.4f, 1}, 0.0f, {1, 1, 1, 1}},
        {"light of dark blue", false, {0, 0, 0.5f, 1}, 0.5f, {0.5f, 0.5f, 1, 1}},
        // Found by the colour fuzz target: the channel span overflows, the hue is NaN.
        {"shadow of a span beyond float", true, {3e38f, 3e38f, -3e38f, 1}, 1.0f, {0, 0, 0, 1}},
        {"light of a span beyond float", false, {-3e38f, 3e38f, 3e38f, 1}, 0.5f, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const glm::vec4 got =
            c.shadow ? ColorUtils::GetShadowColor(c.color, c.value) : ColorUtils::GetLightColor(c.color, c.value);
        ExpectColor(got, c.want, c.what);
    }
}

}  // namespace

namespace {

TEST(ColorUtilsPropertyBlock, WritesOnePropertyAndKeepsTheOthersUntilCleared) {
    engine::Scene scene;
    auto& rend = scene.CreateNode("r").AddComponent<engine::MeshRenderer>();
    // Four writes go to three names: _Emission, _BaseColor for the URP helper and _Color for the
    // overload without a name. The last write replaces the red _BaseColor with blue, which is why
    // the block holds three entries.
    ColorUtils::SetPropertyBlockColor(rend, "_Emission", {0.1f, 0.2f, 0.3f, 1});
    ColorUtils::SetURPPropertyBlockColor(rend, {1, 0, 0, 1});
    ColorUtils::SetPropertyBlockColor(rend, {0, 1, 0, 1});
    ColorUtils::SetURPPropertyBlockColor(rend, {0, 0, 1, 1});  // replaces, does not add
    engine::MaterialPropertyBlock block;
    rend.GetPropertyBlock(block);
    EXPECT_EQ(block.Size(), 3u);
    EXPECT_EQ(block.GetColor("_Emission"), glm::vec4(0.1f, 0.2f, 0.3f, 1));
    EXPECT_EQ(block.GetColor("_Color"), glm::vec4(0, 1, 0, 1));
    EXPECT_EQ(block.GetColor("_BaseColor"), glm::vec4(0, 0, 1, 1));
    // With _Color and _BaseColor both set, the renderer reports _BaseColor.
    EXPECT_EQ(rend.EffectiveColor(), glm::vec4(0, 0, 1, 1));
    // Clearing drops the whole block, so the _Emission override goes too, not just the colours
    // written by the short helpers.
    ColorUtils::ClearPropertyBlock(rend);
    EXPECT_FALSE(rend.HasPropertyBlock());
}

}  // namespace
