// Tuning record: the defaults of a fresh record, the name-to-field mapping of the loader, the
// shipped tuning file, and the messages of broken tuning files.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "run/Constants.h"

namespace {

const char* kPalette = R"("BallColors": [[1, 0, 0, 1]])";

// "name": value, appended for the same reason.
std::string Field(const char* name, const char* value) {
    std::string text = "\"";
    text += name;
    text += "\": ";
    text += value;
    return text;
}

std::string WithPalette(const std::string& fields) {
    std::string text = "{";  // appended: GCC 12 warns falsely on a literal + string at -O3
    text += kPalette;
    if (!fields.empty()) {
        text += ", ";
        text += fields;
    }
    text += '}';
    return text;
}

struct FloatField { const char* name; float Constants::*member; float value; };
struct IntField { const char* name; int Constants::*member; int value; };
struct VecField { const char* name; glm::vec3 Constants::*member; };
struct ColorField { const char* name; glm::vec4 Constants::*member; };

const FloatField kFloats[] = {
    {"HoleAnimDuration", &Constants::HoleAnimDuration, 0.0f},
    {"ControlMoveCoeff", &Constants::ControlMoveCoeff, 0.1f},
    {"ControlMoveMin", &Constants::ControlMoveMin, 50.0f},
    {"ControlMoveMax", &Constants::ControlMoveMax, 400.0f},
    {"ControlRotateCoeff", &Constants::ControlRotateCoeff, 1.0f},
    {"ControlAngleMax", &Constants::ControlAngleMax, 25.0f},
    {"ControlShapeCoeff", &Constants::ControlShapeCoeff, 0.25f},
    {"BaseRotationSpeed", &Constants::BaseRotationSpeed, 25.0f},
    {"BaseSpeed", &Constants::BaseSpeed, 11.0f},
    {"FinalOffset", &Constants::FinalOffset, 10.0f},
    {"FinalCamOffset", &Constants::FinalCamOffset, 25.0f},
    {"FinalBallSpeed", &Constants::FinalBallSpeed, 10.0f},
    {"FinalBallOffset", &Constants::FinalBallOffset, 150.0f},
    {"GameOverDisplayDelay", &Constants::GameOverDisplayDelay, 2.0f},
    {"FinalCamAnimDuration", &Constants::FinalCamAnimDuration, 0.0f},
    {"CamBaseSpeed", &Constants::CamBaseSpeed, 5.0f},
    {"BallsDistance", &Constants::BallsDistance, 1.0f},
    {"BallsHeigthDistance", &Constants::BallsHeigthDistance, 0.5f},
    {"BallFinalBumpForce", &Constants::BallFinalBumpForce, 25.0f},
    {"BallBumpForce", &Constants::BallBumpForce, 25.0f},
    {"BallShapeSwitchDuration", &Constants::BallShapeSwitchDuration, 0.35f},
    {"BallsFlagMoveSinTime", &Constants::BallsFlagMoveSinTime, 5.0f},
    {"BallsFlagMoveSinCoeff", &Constants::BallsFlagMoveSinCoeff, 0.25f},
    {"BallColorDistance", &Constants::BallColorDistance, 1.0f},
    {"BallColorCollectableDistance", &Constants::BallColorCollectableDistance, 20.0f},
    {"BallJumpCamEffectValue", &Constants::BallJumpCamEffectValue, 2.0f},
    {"BallJumpCamAnimDuration", &Constants::BallJumpCamAnimDuration, 0.5f},
    {"BallJumpCamBumpAnimDuration", &Constants::BallJumpCamBumpAnimDuration, 0.15f},
    {"BallJumpCamReplaceAnimDuration", &Constants::BallJumpCamReplaceAnimDuration, 0.5f},
    {"BallSpawnGapInit", &Constants::BallSpawnGapInit, 30.0f},
    {"BallSpawnGapMin", &Constants::BallSpawnGapMin, 5.0f},
    {"BallSpawnGapMax", &Constants::BallSpawnGapMax, 25.0f},
    {"BallSpawnOffsetMin", &Constants::BallSpawnOffsetMin, 10.0f},
    {"BallSpawnOffsetMax", &Constants::BallSpawnOffsetMax, 20.0f},
    {"BallCollectableScale", &Constants::BallCollectableScale, 1.5f},
    {"BallAnimAmplitude", &Constants::BallAnimAmplitude, 25.0f},
    {"BallAnimDuration", &Constants::BallAnimDuration, 0.5f},
    {"BallSpawnLineGapMin", &Constants::BallSpawnLineGapMin, 1.5f},
    {"BallSpawnLineGapMax", &Constants::BallSpawnLineGapMax, 2.5f},
    {"ObstacleSpawnGapInit", &Constants::ObstacleSpawnGapInit, 20.0f},
    {"ObstacleSpawnGapMin", &Constants::ObstacleSpawnGapMin, 25.0f},
    {"ObstacleSpawnGapMax", &Constants::ObstacleSpawnGapMax, 50.0f},
    {"ObstacleReplaceDelay", &Constants::ObstacleReplaceDelay, 0.5f},
    {"JumpRandomCoeff", &Constants::JumpRandomCoeff, 0.2f},
    {"JumpGravityCoeff", &Constants::JumpGravityCoeff, 0.45f},
    {"JumpGravityOffset", &Constants::JumpGravityOffset, 2.5f},
    {"MapXSize", &Constants::MapXSize, 25.0f},
    {"MapZSize", &Constants::MapZSize, 500.0f},
};
const IntField kInts[] = {
    {"BallInitWeigth", &Constants::BallInitWeigth, 5},
    {"BallInitLength", &Constants::BallInitLength, 10},
    {"BallInitHeigth", &Constants::BallInitHeigth, 5},
    {"BallSpawnLineCountMin", &Constants::BallSpawnLineCountMin, 2},
    {"BallSpawnLineCountMax", &Constants::BallSpawnLineCountMax, 5},
};
const VecField kVecs[] = {
    {"FinalCamPosition", &Constants::FinalCamPosition},
    {"FinalCamRotation", &Constants::FinalCamRotation},
    {"BallJumpCamPosition", &Constants::BallJumpCamPosition},
    {"BallJumpCamRotation", &Constants::BallJumpCamRotation},
};
const ColorField kColors[] = {
    {"HoleTextColorOrange", &Constants::HoleTextColorOrange},
    {"HoleTextColorPink", &Constants::HoleTextColorPink},
    {"HoleTextColorPurple", &Constants::HoleTextColorPurple},
};

TEST(Constants, FreshRecordHoldsTheDefaults) {
    const Constants c;
    for (const auto& f : kFloats) EXPECT_EQ(c.*f.member, f.value) << f.name;
    for (const auto& f : kInts) EXPECT_EQ(c.*f.member, f.value) << f.name;
    for (const auto& f : kVecs) EXPECT_EQ(c.*f.member, glm::vec3(0.0f)) << f.name;
    for (const auto& f : kColors) EXPECT_EQ(c.*f.member, glm::vec4(0.0f)) << f.name;  // transparent black
    EXPECT_FALSE(c.HoleMultiplierValues.has_value());
    EXPECT_FALSE(c.BallColors.has_value());
}

TEST(Constants, FieldNamesInDeclarationOrder) {
    const std::vector<std::string> expected = {
        "HoleMultiplierValues", "HoleTextColorOrange", "HoleTextColorPink", "HoleTextColorPurple",
        "HoleAnimDuration", "ControlMoveCoeff", "ControlMoveMin", "ControlMoveMax", "ControlRotateCoeff",
        "ControlAngleMax", "ControlShapeCoeff", "BaseRotationSpeed", "BaseSpeed", "FinalOffset",
        "FinalCamOffset", "FinalBallSpeed", "FinalBallOffset", "GameOverDisplayDelay", "FinalCamPosition",
        "FinalCamRotation", "FinalCamAnimDuration", "CamBaseSpeed", "BallsDistance", "BallsHeigthDistance",
        "BallInitWeigth", "BallInitLength", "BallInitHeigth", "BallFinalBumpForce", "BallBumpForce",
        "BallShapeSwitchDuration", "BallsFlagMoveSinTime", "BallsFlagMoveSinCoeff", "BallColors",
        "BallColorDistance", "BallColorCollectableDistance", "BallJumpCamEffectValue", "BallJumpCamPosition",
        "BallJumpCamRotation", "BallJumpCamAnimDuration", "BallJumpCamBumpAnimDuration",
        "BallJumpCamReplaceAnimDuration", "BallSpawnGapInit", "BallSpawnGapMin", "BallSpawnGapMax",
        "BallSpawnOffsetMin", "BallSpawnOffsetMax", "BallCollectableScale", "BallAnimAmplitude",
        "BallAnimDuration", "BallSpawnLineCountMin", "BallSpawnLineCountMax", "BallSpawnLineGapMin",
        "BallSpawnLineGapMax", "ObstacleSpawnGapInit", "ObstacleSpawnGapMin", "ObstacleSpawnGapMax",
        "ObstacleReplaceDelay", "JumpRandomCoeff", "JumpGravityCoeff", "JumpGravityOffset", "MapXSize",
        "MapZSize"};
    EXPECT_EQ(Constants::FieldNames(), expected);
    // Every name in the loader's table reaches a member the test tables know.
    EXPECT_EQ(expected.size(), std::size(kFloats) + std::size(kInts) + std::size(kVecs) + std::size(kColors) + 2);
}

// Each name lands in its own member and nowhere else: a swapped table entry fails here.
TEST(Constants, EachFileFieldOverridesItsOwnMember) {
    for (const auto& f : kFloats) {
        const Constants c = Constants::LoadText(WithPalette(Field(f.name, "123.5")), "t.json");
        for (const auto& g : kFloats) EXPECT_EQ(c.*g.member, &g == &f ? 123.5f : g.value) << f.name << " -> " << g.name;
    }
    for (const auto& f : kInts) {
        const Constants c = Constants::LoadText(WithPalette(Field(f.name, "-7")), "t.json");
        for (const auto& g : kInts) EXPECT_EQ(c.*g.member, &g == &f ? -7 : g.value) << f.name << " -> " << g.name;
    }
    for (const auto& f : kVecs) {
        const Constants c = Constants::LoadText(WithPalette(Field(f.name, "[1, -2, 3.5]")), "t.json");
        for (const auto& g : kVecs)
            EXPECT_EQ(c.*g.member, &g == &f ? glm::vec3(1, -2, 3.5f) : glm::vec3(0.0f)) << f.name << " -> " << g.name;
    }
    for (const auto& f : kColors) {
        const Constants c =
            Constants::LoadText(WithPalette(Field(f.name, "[0.25, 0.5, 0.75, 1]")), "t.json");
        for (const auto& g : kColors)
            EXPECT_EQ(c.*g.member, &g == &f ? glm::vec4(0.25f, 0.5f, 0.75f, 1) : glm::vec4(0.0f)) << f.name;
    }
}

TEST(Constants, AuthoredValuesOverrideAndTheRestStayDefault) {
    const Constants c = Constants::LoadText(R"({
        "BallColors": [[1, 0, 0, 1], [0, 1, 0, 0.5]],
        "HoleMultiplierValues": [2, 4, 8],
        "BaseSpeed": 14,
        "FinalCamRotation": [55, 0, 0]
    })", "t.json");
    ASSERT_TRUE(c.BallColors.has_value());
    EXPECT_EQ(*c.BallColors, (std::vector<glm::vec4>{{1, 0, 0, 1}, {0, 1, 0, 0.5f}}));
    ASSERT_TRUE(c.HoleMultiplierValues.has_value());
    EXPECT_EQ(*c.HoleMultiplierValues, (std::vector<int>{2, 4, 8}));
    EXPECT_EQ(c.BaseSpeed, 14.0f);  // an integer is a fine number
    EXPECT_EQ(c.FinalCamRotation, glm::vec3(55, 0, 0));
    EXPECT_EQ(c.MapZSize, 500.0f);
    EXPECT_EQ(c.FinalCamPosition, glm::vec3(0.0f));

    // null writes "none" out; an empty list is a list.
    const Constants none = Constants::LoadText(WithPalette(R"("HoleMultiplierValues": null)"), "t.json");
    EXPECT_FALSE(none.HoleMultiplierValues.has_value());
    const Constants empty = Constants::LoadText(WithPalette(R"("HoleMultiplierValues": [])"), "t.json");
    ASSERT_TRUE(empty.HoleMultiplierValues.has_value());
    EXPECT_TRUE(empty.HoleMultiplierValues->empty());
}

TEST(Constants, ShippedTuningLoadsAndMakesAPlayableGame) {
    const Constants c = Constants::LoadDefaultFile();
    ASSERT_TRUE(c.BallColors.has_value());
    EXPECT_GE(c.BallColors->size(), 5u);
    for (const glm::vec4& col : *c.BallColors) {
        EXPECT_EQ(col.a, 1.0f);
        EXPECT_GE(std::max(col.r, std::max(col.g, col.b)), 0.8f);  // bright
    }
    for (const auto& f : kColors) EXPECT_EQ((c.*f.member).a, 1.0f) << f.name;
    EXPECT_GT(c.HoleAnimDuration, 0.0f);
    EXPECT_GT(c.FinalCamAnimDuration, 0.0f);
    EXPECT_GT(c.FinalCamPosition.y, 0.0f);
    EXPECT_GT(c.FinalCamRotation.x, 0.0f);  // looks down at the holes
    EXPECT_GT(c.BallJumpCamPosition.y, 0.0f);
    EXPECT_EQ(c.BaseSpeed, 11.0f);  // not authored: the default
}

struct BadCase { const char* name; std::string text; std::string message; };

class BadTuning : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadTuning, StopsWithMessage) {
    try {
        Constants::LoadText(GetParam().text, "assets/bad.json");
        FAIL() << "loaded";
    } catch (const ConstantsError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(Constants, BadTuning, ::testing::Values(
    BadCase{"UnknownField", WithPalette(R"("BaseSped": 11)"), "assets/bad.json: BaseSped: unknown field"},
    BadCase{"CorrectedSpelling", WithPalette(R"("BallsHeightDistance": 1)"),
            "assets/bad.json: BallsHeightDistance: unknown field"},
    BadCase{"StringForNumber", WithPalette(R"("BaseSpeed": "fast")"),
            "assets/bad.json: BaseSpeed: must be a number, got a string \"fast\""},
    BadCase{"BooleanForNumber", WithPalette(R"("HoleAnimDuration": true)"),
            "assets/bad.json: HoleAnimDuration: must be a number, got boolean"},
    BadCase{"FractionForInteger", WithPalette(R"("BallInitWeigth": 2.5)"),
            "assets/bad.json: BallInitWeigth: must be an integer, got 2.5"},
    BadCase{"IntegerOutOfRange", WithPalette(R"("BallSpawnLineCountMax": 3000000000)"),
            "assets/bad.json: BallSpawnLineCountMax: must be a 32-bit integer, got 3000000000"},
    BadCase{"FloatOutOfRange", WithPalette(R"("MapZSize": 1e39)"),
            "assets/bad.json: MapZSize: must fit a 32-bit float, got 1e+39"},
    BadCase{"ShortVector", WithPalette(R"("FinalCamPosition": [0, 30])"),
            "assets/bad.json: FinalCamPosition: must be an array of 3 numbers [x, y, z], got an array of 2"},
    BadCase{"ObjectForVector", WithPalette(R"("BallJumpCamRotation": {"x": 1})"),
            "assets/bad.json: BallJumpCamRotation: must be an array of 3 numbers [x, y, z], got an object"},
    BadCase{"ShortColour", WithPalette(R"("HoleTextColorPink": [1, 0, 1])"),
            "assets/bad.json: HoleTextColorPink: must be a colour: an array of 4 numbers [r, g, b, a], got an array of 3"},
    BadCase{"BadPaletteEntry", R"({"BallColors": [[1, 0, 0, 1], [1, 0, "red", 1]]})",
            "assets/bad.json: BallColors[1]: must be a colour: an array of 4 numbers [r, g, b, a], got an array holding a string \"red\""},
    BadCase{"PaletteNotAList", R"({"BallColors": "rainbow"})",
            "assets/bad.json: BallColors: must be an array, got a string \"rainbow\""},
    BadCase{"BadMultiplier", WithPalette(R"("HoleMultiplierValues": [2, 3.5])"),
            "assets/bad.json: HoleMultiplierValues[1]: must be an integer, got 3.5"},
    BadCase{"EmptyPalette", R"({"BallColors": []})",
            "assets/bad.json: BallColors: must hold at least one colour, got an empty array"},
    BadCase{"MissingPalette", R"({"BaseSpeed": 11})",
            "assets/bad.json: BallColors: missing: the game needs a palette of at least one colour"},
    BadCase{"NullPalette", R"({"BallColors": null})",
            "assets/bad.json: BallColors: missing: the game needs a palette of at least one colour"},
    BadCase{"ZeroBaseSpeed", WithPalette(R"("BaseSpeed": 0)"), "assets/bad.json: BaseSpeed: must be > 0, got 0"},
    BadCase{"NegativeObstacleGap", WithPalette(R"("ObstacleSpawnGapMin": -5)"),
            "assets/bad.json: ObstacleSpawnGapMin: must be > 0, got -5"},
    BadCase{"ZeroBallGap", WithPalette(R"("BallSpawnGapMin": 0)"), "assets/bad.json: BallSpawnGapMin: must be > 0, got 0"},
    BadCase{"NegativeColorDistance", WithPalette(R"("BallColorDistance": -0.5)"),
            "assets/bad.json: BallColorDistance: must be > 0, got -0.5"},
    BadCase{"ZeroCollectableColorDistance", WithPalette(R"("BallColorCollectableDistance": 0.0)"),
            "assets/bad.json: BallColorCollectableDistance: must be > 0, got 0"},
    BadCase{"NotAnObject", "[1, 2]", "assets/bad.json: must be a JSON object of tuning fields, got an array of 2"},
    BadCase{"SyntaxError", "{\n  \"BaseSpeed\": 11,\n  \"MapZSize\": ,\n}",
            "assets/bad.json: line 3, column 15: syntax error while parsing value - unexpected ','; "
            "expected '[', '{', or a literal"},
    BadCase{"NumberBeyondDouble", "{\n  \"MapZSize\": -33e323\n}",
            "assets/bad.json: line 2, column 15: number overflow parsing '-33e323'"},
    BadCase{"Truncated", "{\n  \"BallColors\": [[1, 0, 0, 1]],\n  \"BaseSpeed\": 1",
            "assets/bad.json: line 3, column 17: syntax error while parsing object - unexpected end of input; "
            "expected '}'"},
    BadCase{"EmptyFile", "",
            "assets/bad.json: line 1, column 1: syntax error while parsing value - unexpected end of input; "
            "expected '[', '{', or a literal"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(Constants, UnreadableFileNamesThePath) {
    try {
        Constants::LoadFile("/nonexistent/tuning.json");
        FAIL() << "loaded";
    } catch (const ConstantsError& e) {
        EXPECT_EQ(std::string(e.what()), "/nonexistent/tuning.json: cannot read: No such file or directory");
    }
}

}  // namespace
