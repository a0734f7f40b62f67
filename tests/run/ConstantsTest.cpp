// Tuning record: the defaults of a fresh record, the name-to-field mapping of the loader, the
// shipped tuning file, and the messages of broken tuning files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "run/Constants.h"

namespace {

// Checks the tuning loader from three sides: values that must load, files that must be refused
// with an exact message, and documentation that must agree with the code. The tables below pair a
// field's JSON name with a pointer to its member, so loops can test a whole kind of field at once.
// WithPalette and Field build small JSON texts from them, and Constants::LoadText parses these
// under a made-up file name that leads its error messages. The palette sits in nearly every text
// because a record without BallColors is refused, which would hide the fault a case is about.
const char* kPalette = R"("BallColors": [[1, 0, 0, 1]])";

// "name": value, appended for the same reason.
std::string Field(const char* name, const char* value) {
    // The value goes in as raw JSON, without quotes or escaping, so callers can pass a number, an
    // array or null. Field("BaseSpeed", "14") gives "BaseSpeed": 14.
    std::string text = "\"";
    text += name;
    text += "\": ";
    text += value;
    return text;
}

// Used to grow a JSON list past its limit: each piece brings its own leading comma, so the copies
// can follow a first entry directly. A count of zero or less gives an empty string.
std::string Repeat(const char* text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Wraps a comma-separated field list in an object that already holds the palette: "BaseSpeed": 14
// becomes {"BallColors": [[1, 0, 0, 1]], "BaseSpeed": 14}. Passing another BallColors here would
// repeat the field, which the loader refuses.
std::string WithPalette(const std::string& fields) {
    std::string text = "{";  // appended: GCC 12 warns falsely on a literal + string at -O3
    text += kPalette;
    // With no extra fields the comma must go too, since JSON allows none before the closing brace.
    if (!fields.empty()) {
        text += ", ";
        text += fields;
    }
    text += '}';
    return text;
}

// value is the default; authored another value inside the field's range.
struct FloatField { const char* name; float Constants::*member; float value; float authored; };
// Kept apart from the floats because a pointer to member carries the member's type, and because
// the loader refuses fractions for these fields.
struct IntField { const char* name; int Constants::*member; int value; int authored; };
// Has no value columns: the default is zero for all of these, and the tests write one shared
// vector to each in turn.
struct VecField { const char* name; glm::vec3 Constants::*member; };
// Four channels, with transparent black as the default, so no value column is needed here either.
struct ColorField { const char* name; glm::vec4 Constants::*member; };

// Each authored value must differ from its default, or a field the loader ignored would still
// pass. It must also load alone beside the other defaults: ControlMoveMax 300 works because it
// stays above the default ControlMoveMin of 50. The authored values are multiples of 0.25, which a
// float holds exactly, so the tests can compare with EXPECT_EQ.
const FloatField kFloats[] = {
    {"HoleAnimDuration", &Constants::HoleAnimDuration, 0.0f, 1.5f},
    {"ControlMoveCoeff", &Constants::ControlMoveCoeff, 0.1f, 0.25f},
    {"ControlMoveMin", &Constants::ControlMoveMin, 50.0f, 60.0f},
    {"ControlMoveMax", &Constants::ControlMoveMax, 400.0f, 300.0f},
    {"ControlRotateCoeff", &Constants::ControlRotateCoeff, 1.0f, 2.0f},
    {"ControlAngleMax", &Constants::ControlAngleMax, 25.0f, 30.0f},
    {"ControlShapeCoeff", &Constants::ControlShapeCoeff, 0.25f, 0.5f},
    {"BaseRotationSpeed", &Constants::BaseRotationSpeed, 25.0f, 40.0f},
    {"BaseSpeed", &Constants::BaseSpeed, 11.0f, 14.0f},
    {"FinalOffset", &Constants::FinalOffset, 10.0f, 12.0f},
    {"FinalCamOffset", &Constants::FinalCamOffset, 25.0f, 30.0f},
    {"FinalBallSpeed", &Constants::FinalBallSpeed, 10.0f, 12.0f},
    {"FinalBallOffset", &Constants::FinalBallOffset, 150.0f, 160.0f},
    {"GameOverDisplayDelay", &Constants::GameOverDisplayDelay, 2.0f, 1.5f},
    {"FinalCamAnimDuration", &Constants::FinalCamAnimDuration, 0.0f, 1.25f},
    {"CamBaseSpeed", &Constants::CamBaseSpeed, 5.0f, 6.0f},
    {"BallsDistance", &Constants::BallsDistance, 1.0f, 1.25f},
    {"BallsHeigthDistance", &Constants::BallsHeigthDistance, 0.5f, 0.75f},
    {"BallFinalBumpForce", &Constants::BallFinalBumpForce, 25.0f, 30.0f},
    {"BallBumpForce", &Constants::BallBumpForce, 25.0f, 20.0f},
    {"BallShapeSwitchDuration", &Constants::BallShapeSwitchDuration, 0.35f, 0.5f},
    {"BallsFlagMoveSinTime", &Constants::BallsFlagMoveSinTime, 5.0f, 4.0f},
    {"BallsFlagMoveSinCoeff", &Constants::BallsFlagMoveSinCoeff, 0.25f, 0.5f},
    {"BallColorDistance", &Constants::BallColorDistance, 1.0f, 1.5f},
    {"BallColorCollectableDistance", &Constants::BallColorCollectableDistance, 20.0f, 15.0f},
    {"BallJumpCamEffectValue", &Constants::BallJumpCamEffectValue, 2.0f, 3.0f},
    {"BallJumpCamAnimDuration", &Constants::BallJumpCamAnimDuration, 0.5f, 0.75f},
    {"BallJumpCamBumpAnimDuration", &Constants::BallJumpCamBumpAnimDuration, 0.15f, 0.25f},
    {"BallJumpCamReplaceAnimDuration", &Constants::BallJumpCamReplaceAnimDuration, 0.5f, 0.75f},
    {"BallSpawnGapInit", &Constants::BallSpawnGapInit, 30.0f, 35.0f},
    {"BallSpawnGapMin", &Constants::BallSpawnGapMin, 5.0f, 6.0f},
    {"BallSpawnGapMax", &Constants::BallSpawnGapMax, 25.0f, 20.0f},
    {"BallSpawnOffsetMin", &Constants::BallSpawnOffsetMin, 10.0f, 12.0f},
    {"BallSpawnOffsetMax", &Constants::BallSpawnOffsetMax, 20.0f, 15.0f},
    {"BallCollectableScale", &Constants::BallCollectableScale, 1.5f, 1.25f},
    {"BallAnimAmplitude", &Constants::BallAnimAmplitude, 25.0f, 20.0f},
    {"BallAnimDuration", &Constants::BallAnimDuration, 0.5f, 0.75f},
    {"BallSpawnLineGapMin", &Constants::BallSpawnLineGapMin, 1.5f, 2.0f},
    {"BallSpawnLineGapMax", &Constants::BallSpawnLineGapMax, 2.5f, 2.25f},
    {"ObstacleSpawnGapInit", &Constants::ObstacleSpawnGapInit, 20.0f, 30.0f},
    {"ObstacleSpawnGapMin", &Constants::ObstacleSpawnGapMin, 25.0f, 30.0f},
    {"ObstacleSpawnGapMax", &Constants::ObstacleSpawnGapMax, 50.0f, 40.0f},
    {"ObstacleReplaceDelay", &Constants::ObstacleReplaceDelay, 0.5f, 0.75f},
    {"JumpRandomCoeff", &Constants::JumpRandomCoeff, 0.2f, 0.5f},
    {"JumpGravityCoeff", &Constants::JumpGravityCoeff, 0.45f, 0.5f},
    {"JumpGravityOffset", &Constants::JumpGravityOffset, 2.5f, 3.0f},
    {"MapXSize", &Constants::MapXSize, 25.0f, 12.0f},
    {"MapZSize", &Constants::MapZSize, 500.0f, 800.0f},
};
// The same rules hold here: BallSpawnLineCountMin 3 stays below the default Max of 5, and Max 4
// stays above the default Min of 2.
const IntField kInts[] = {
    {"BallInitWeigth", &Constants::BallInitWeigth, 5, 6},
    {"BallInitLength", &Constants::BallInitLength, 10, 12},
    {"BallInitHeigth", &Constants::BallInitHeigth, 5, 4},
    {"BallSpawnLineCountMin", &Constants::BallSpawnLineCountMin, 2, 3},
    {"BallSpawnLineCountMax", &Constants::BallSpawnLineCountMax, 5, 4},
};
// The names must match the loader's spelling exactly, as they are pasted into the JSON and not
// just printed.
const VecField kVecs[] = {
    {"FinalCamPosition", &Constants::FinalCamPosition},
    {"FinalCamRotation", &Constants::FinalCamRotation},
    {"BallJumpCamPosition", &Constants::BallJumpCamPosition},
    {"BallJumpCamRotation", &Constants::BallJumpCamRotation},
};
// When a colour field is added to the record it belongs here as well, or the count check in
// FieldNamesInDeclarationOrder fails.
const ColorField kColors[] = {
    {"HoleTextColorOrange", &Constants::HoleTextColorOrange},
    {"HoleTextColorPink", &Constants::HoleTextColorPink},
    {"HoleTextColorPurple", &Constants::HoleTextColorPurple},
};

// Goes through the member pointers without any JSON, so a failure here lies in the record's
// initialisers and not in the loader.
TEST(Constants, FreshRecordHoldsTheDefaults) {
    const Constants c;
    for (const auto& f : kFloats) EXPECT_EQ(c.*f.member, f.value) << f.name;
    for (const auto& f : kInts) EXPECT_EQ(c.*f.member, f.value) << f.name;
    for (const auto& f : kVecs) EXPECT_EQ(c.*f.member, glm::vec3(0.0f)) << f.name;
    for (const auto& f : kColors) EXPECT_EQ(c.*f.member, glm::vec4(0.0f)) << f.name;  // transparent black
    // The two lists are optional, and a fresh record has neither. That differs from an empty list,
    // which HoleMultiplierValues may hold and BallColors may not.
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
    // Compares order as well as content, so moving a field in the loader's table means moving it
    // in the list above too.
    EXPECT_EQ(Constants::FieldNames(), expected);
    // Every name in the loader's table reaches a member the test tables know.
    EXPECT_EQ(expected.size(), std::size(kFloats) + std::size(kInts) + std::size(kVecs) + std::size(kColors) + 2);
}

// Each name lands in its own member and nowhere else: a swapped table entry fails here.
TEST(Constants, EachFileFieldOverridesItsOwnMember) {
    for (const auto& f : kFloats) {
        // std::to_string writes six decimals, so 1.25 becomes 1.250000. That loses nothing for the
        // quarter steps used in the table.
        const Constants c = Constants::LoadText(WithPalette(Field(f.name, std::to_string(f.authored).c_str())), "t.json");
        // The inner loop reads back the whole table. Comparing the addresses of the two entries
        // picks the one field that should hold the authored value; the others must still show
        // their defaults.
        for (const auto& g : kFloats)
            EXPECT_EQ(c.*g.member, &g == &f ? f.authored : g.value) << f.name << " -> " << g.name;
    }
    for (const auto& f : kInts) {
        const Constants c = Constants::LoadText(WithPalette(Field(f.name, std::to_string(f.authored).c_str())), "t.json");
        for (const auto& g : kInts)
            EXPECT_EQ(c.*g.member, &g == &f ? f.authored : g.value) << f.name << " -> " << g.name;
    }
    for (const auto& f : kVecs) {
        // Three different components, one of them negative and one a fraction, so swapped axes or
        // a lost sign would show.
        const Constants c = Constants::LoadText(WithPalette(Field(f.name, "[1, -2, 3.5]")), "t.json");
        for (const auto& g : kVecs)
            EXPECT_EQ(c.*g.member, &g == &f ? glm::vec3(1, -2, 3.5f) : glm::vec3(0.0f)) << f.name << " -> " << g.name;
    }
    for (const auto& f : kColors) {
        // The four channels differ from each other, so a mix-up in their order would fail, and all
        // of them lie within the allowed 0 to 1.
        const Constants c =
            Constants::LoadText(WithPalette(Field(f.name, "[0.25, 0.5, 0.75, 1]")), "t.json");
        for (const auto& g : kColors)
            EXPECT_EQ(c.*g.member, &g == &f ? glm::vec4(0.25f, 0.5f, 0.75f, 1) : glm::vec4(0.0f)) << f.name;
    }
}

TEST(Constants, AuthoredValuesOverrideAndTheRestStayDefault) {
    // Sets one field of several kinds in a single file, which the one-field loops above do not do.
    // The second colour has alpha 0.5 to show that alpha is read and not assumed to be 1.
    const Constants c = Constants::LoadText(R"({
        "BallColors": [[1, 0, 0, 1], [0, 1, 0, 0.5]],
        "HoleMultiplierValues": [2, 4, 8],
        "BaseSpeed": 14,
        "FinalCamRotation": [55, 0, 0]
    })", "t.json");
    // ASSERT and not EXPECT: the next line dereferences the optional, which must not happen when
    // it is empty.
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

// Guards the shipped file against edits that load without an error but would look wrong. It checks
// limits instead of exact values, so the file can be retuned freely within them.
TEST(Constants, ShippedTuningLoadsAndMakesAPlayableGame) {
    const Constants c = Constants::LoadDefaultFile();
    ASSERT_TRUE(c.BallColors.has_value());
    // Asks for more than the loader does, which accepts a palette of a single colour.
    EXPECT_GE(c.BallColors->size(), 5u);
    for (const glm::vec4& col : *c.BallColors) {
        EXPECT_EQ(col.a, 1.0f);
        // The strongest channel decides, so pure red at (1, 0, 0) passes while a grey of 0.5
        // fails.
        EXPECT_GE(std::max(col.r, std::max(col.g, col.b)), 0.8f);  // bright
    }
    // The default is transparent black, so an alpha of 1 also shows that the file sets these
    // colours.
    for (const auto& f : kColors) EXPECT_EQ((c.*f.member).a, 1.0f) << f.name;
    // These fields default to zero, so a positive value proves that the file authors them.
    EXPECT_GT(c.HoleAnimDuration, 0.0f);
    EXPECT_GT(c.FinalCamAnimDuration, 0.0f);
    EXPECT_GT(c.FinalCamPosition.y, 0.0f);
    EXPECT_GT(c.FinalCamRotation.x, 0.0f);  // looks down at the holes
    EXPECT_GT(c.BallJumpCamPosition.y, 0.0f);
    EXPECT_EQ(c.BaseSpeed, 11.0f);  // not authored: the default
}

// The ends of the ranges are values the game runs with.
TEST(Constants, ValuesAtTheEndsOfTheirRangesLoad) {
    // Each text puts fields at or near a limit. With MapZSize 25000 the course leaves 25000 - 20 -
    // 20 = 24960 units, and at 25 per element that is 998 whole gaps and 999 elements, one short
    // of the 1000 allowed. Offsets of 25 leave one group of 5 balls after each, so 999 * 5 = 4995.
    const char* cases[] = {
        R"("BaseSpeed": 0.5, "BallColorDistance": 0.01, "BallColorCollectableDistance": 10000)",
        R"("BaseSpeed": 100, "ControlAngleMax": 90, "FinalCamRotation": [-360, 360, 0])",
        R"("BallSpawnLineCountMin": 4, "BallSpawnLineCountMax": 4)",  // an exclusive Max may equal its Min
        R"("MapZSize": 25000, "BallSpawnOffsetMin": 25, "BallSpawnOffsetMax": 25)",  // 999 elements, 4995 balls
        R"("MapZSize": 1, "ObstacleSpawnGapInit": 100000)",  // no element at all
        R"("HoleTextColorOrange": [0, 0, 0, 0], "HoleTextColorPurple": [1, 1, 1, 1])",
    };
    for (const char* fields : cases) EXPECT_NO_THROW(Constants::LoadText(WithPalette(fields), "t.json")) << fields;
}

// docs/tuning.md writes down the range of every field; its table must say what the loader checks.
TEST(Constants, TheTuningPageListsEveryFieldWithItsRange) {
    std::ifstream in(std::string(CROWD_SOURCE_DIR) + "/docs/tuning.md");
    ASSERT_TRUE(in) << "docs/tuning.md";
    std::map<std::string, std::string> page;  // field -> range cell of the Ranges table
    bool inRanges = false;
    for (std::string line; std::getline(in, line);) {
        // A second-level heading switches the section on or off; a "### " line does not match the
        // prefix and leaves it as it is. rfind with position 0 tests the start of the line without
        // searching the rest.
        if (line.rfind("## ", 0) == 0) inRanges = line == "## Ranges";
        // Asking for a backtick in the first cell skips the table's header and separator rows.
        if (!inRanges || line.rfind("| `", 0) != 0) continue;
        // The name begins at index 3, after the bar, the space and the backtick. In a row such as
        // | `BaseSpeed` | 0.5 to 100 | the closing backtick is at 12 and the next bar at 14, so
        // the range cell starts at 15.
        const size_t nameEnd = line.find('`', 3);
        const size_t cellStart = line.find('|', nameEnd) + 1;
        const size_t cellEnd = line.find('|', cellStart);
        std::string cell = line.substr(cellStart, cellEnd - cellStart);
        // Trims the padding so column widths do not matter. A blank cell works too: the first
        // erase removes it all, and the second starts at npos + 1, which is 0.
        cell.erase(0, cell.find_first_not_of(' '));
        cell.erase(cell.find_last_not_of(' ') + 1);
        page[line.substr(3, nameEnd - 3)] = cell;
    }
    for (const Constants::FieldRange& r : Constants::Ranges()) {
        // Has to come before the look-up below, because operator[] would add an empty entry for a
        // missing name.
        ASSERT_TRUE(page.count(r.name)) << r.name << " is missing from the Ranges table";
        EXPECT_EQ(page[r.name], r.text) << r.name;
        // Matched names are taken out, so what remains in the map is documented but unknown to the
        // loader. That makes one pass check both directions.
        page.erase(r.name);
    }
    for (const auto& [name, cell] : page) ADD_FAILURE() << "the Ranges table lists " << name << ", which is no field";
}

// name becomes the suffix of the test's name, so it has to be unique and made of letters, digits
// or underscores. text is the whole file content, and message is the complete what() string.
struct BadCase { const char* name; std::string text; std::string message; };

// Needs no members: the case arrives through GetParam, and adding one to the list below gives one
// more test.
class BadTuning : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadTuning, StopsWithMessage) {
    try {
        // The second argument is not opened as a file; it is the name expected in front of the
        // message.
        Constants::LoadText(GetParam().text, "assets/bad.json");
        // FAIL records the failure and returns, so it does not end up in the handler below. An
        // exception of another type is not caught here and fails the test as well.
        FAIL() << "loaded";
    } catch (const ConstantsError& e) {
        // Compares the full text, so rewording a message in the loader means changing its case
        // here.
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

// Each message names the first check that fails, which fixes their order: MapZSize 1e7 reports its
// own range, not the element count it would also exceed. For TooManyElements, (50000 - 20 - 20) /
// 25 = 1998.4, so 1998 gaps and 1999 elements. For TooManyBalls, (50 - 2 * 10) / 0.25 = 120 steps
// make 121 groups, and 19 * 121 * 5 = 11495. TooManyColours has one entry plus 256 repeats, 257 in
// all. LargerThanTheCap is a valid record that 1048576 trailing spaces push over the limit.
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
    BadCase{"ZeroBaseSpeed", WithPalette(R"("BaseSpeed": 0)"), "assets/bad.json: BaseSpeed: must be 0.5 to 100, got 0"},
    BadCase{"NegativeObstacleGap", WithPalette(R"("ObstacleSpawnGapMin": -5)"),
            "assets/bad.json: ObstacleSpawnGapMin: must be 1 to 10000, got -5"},
    BadCase{"ZeroBallGap", WithPalette(R"("BallSpawnGapMin": 0)"), "assets/bad.json: BallSpawnGapMin: must be 0.1 to 10000, got 0"},
    BadCase{"NegativeColorDistance", WithPalette(R"("BallColorDistance": -0.5)"),
            "assets/bad.json: BallColorDistance: must be 0.01 to 10000, got -0.5"},
    BadCase{"ZeroCollectableColorDistance", WithPalette(R"("BallColorCollectableDistance": 0.0)"),
            "assets/bad.json: BallColorCollectableDistance: must be 0.01 to 10000, got 0"},
    // Values that once hung the loader or the game, or read outside the palette.
    BadCase{"BallGapLostInFloat", WithPalette(R"("BallSpawnGapMin": 1e-30)"),
            "assets/bad.json: BallSpawnGapMin: must be 0.1 to 10000, got 1e-30"},
    BadCase{"ObstacleGapLostInFloat", WithPalette(R"("ObstacleSpawnGapMin": 1e-30)"),
            "assets/bad.json: ObstacleSpawnGapMin: must be 1 to 10000, got 1e-30"},
    BadCase{"TinyCollectableColorDistance", WithPalette(R"("BallColorCollectableDistance": 1e-30)"),
            "assets/bad.json: BallColorCollectableDistance: must be 0.01 to 10000, got 1e-30"},
    BadCase{"LongCourse", WithPalette(R"("MapZSize": 1e7)"), "assets/bad.json: MapZSize: must be 1 to 100000, got 1e+07"},
    BadCase{"EndlessCourse", WithPalette(R"("MapZSize": 1e30)"),
            "assets/bad.json: MapZSize: must be 1 to 100000, got 1e+30"},
    BadCase{"HugeLineCount", WithPalette(R"("BallSpawnLineCountMax": 100000000)"),
            "assets/bad.json: BallSpawnLineCountMax: must be 0 to 100, got 1e+08"},
    BadCase{"SteepTurn", WithPalette(R"("ControlAngleMax": 100)"),
            "assets/bad.json: ControlAngleMax: must be 0 to 90, got 100"},
    BadCase{"VectorComponent", WithPalette(R"("FinalCamPosition": [0, 5000, 0])"),
            "assets/bad.json: FinalCamPosition[1]: must be -1000 to 1000, got 5000"},
    BadCase{"ColourChannel", WithPalette(R"("HoleTextColorPink": [1, 0, 1.5, 1])"),
            "assets/bad.json: HoleTextColorPink[2]: must be 0 to 1, got 1.5"},
    BadCase{"PaletteChannel", R"({"BallColors": [[1, 0, 0, 1], [0, 2, 0, 1]]})",
            "assets/bad.json: BallColors[1][1]: must be 0 to 1, got 2"},
    BadCase{"TooManyColours", "{\"BallColors\": [[1, 0, 0, 1]" + Repeat(", [0, 1, 0, 1]", 256) + "]}",
            "assets/bad.json: BallColors: must hold 1 to 256 colours, got 257"},
    // Every Max below its Min, with the defaults' Min.
    BadCase{"ControlMoveMaxBelowMin", WithPalette(R"("ControlMoveMax": 10)"),
            "assets/bad.json: ControlMoveMax: must be at least ControlMoveMin (50), got 10"},
    BadCase{"BallGapMaxBelowMin", WithPalette(R"("BallSpawnGapMax": 3)"),
            "assets/bad.json: BallSpawnGapMax: must be at least BallSpawnGapMin (5), got 3"},
    BadCase{"OffsetMaxBelowMin", WithPalette(R"("BallSpawnOffsetMax": 5)"),
            "assets/bad.json: BallSpawnOffsetMax: must be at least BallSpawnOffsetMin (10), got 5"},
    BadCase{"LineCountMaxBelowMin", WithPalette(R"("BallSpawnLineCountMax": 1)"),
            "assets/bad.json: BallSpawnLineCountMax: must be at least BallSpawnLineCountMin (2), got 1"},
    BadCase{"LineGapMaxBelowMin", WithPalette(R"("BallSpawnLineGapMax": 1)"),
            "assets/bad.json: BallSpawnLineGapMax: must be at least BallSpawnLineGapMin (1.5), got 1"},
    BadCase{"ObstacleGapMaxBelowMin", WithPalette(R"("ObstacleSpawnGapMax": 10)"),
            "assets/bad.json: ObstacleSpawnGapMax: must be at least ObstacleSpawnGapMin (25), got 10"},
    // Fields each in range whose product is a course too large to lay out at load.
    BadCase{"TooManyElements", WithPalette(R"("MapZSize": 50000)"),
            "assets/bad.json: MapZSize, ObstacleSpawnGapInit, ObstacleSpawnGapMin: the course would hold up to 1999 "
            "elements (MapZSize 50000 - 20 - ObstacleSpawnGapInit 20, every ObstacleSpawnGapMin 25); at most 1000 can "
            "be laid out"},
    BadCase{"TooManyBalls", WithPalette(R"("BallSpawnGapMin": 0.25)"),
            "assets/bad.json: ObstacleSpawnGapMax, BallSpawnOffsetMin, BallSpawnGapMin, BallSpawnLineCountMax: the "
            "course could hold up to 11495 collectable balls (19 elements, 121 groups after each, 5 balls a group); "
            "at most 10000 can be placed"},
    // Files that are no tuning record, and keys that would reach the terminal raw.
    BadCase{"RepeatedField", WithPalette(R"("BaseSpeed": 11, "MapZSize": 600, "BaseSpeed": 12)"),
            "assets/bad.json: BaseSpeed: set more than once; each field may appear once"},
    BadCase{"RepeatedPalette", R"({"BallColors": [[1, 0, 0, 1]], "BallColors": [[0, 1, 0, 1]]})",
            "assets/bad.json: BallColors: set more than once; each field may appear once"},
    BadCase{"LargerThanTheCap", WithPalette("") + std::string(1 << 20, ' '),
            "assets/bad.json: larger than 1048576 bytes (1 MiB); a tuning record needs a few kilobytes"},
    BadCase{"BinaryFile", "\x7f" "ELF\x02\x01\x01",
            "assets/bad.json: line 1, column 1: syntax error while parsing value - invalid literal; last read: '\\x7f'"},
    BadCase{"ByteBeyondAscii", "{\"BaseSpeed\": \xff}",
            "assets/bad.json: line 1, column 15: syntax error while parsing value - invalid literal; last read: "
            "'\"BaseSpeed\": \\xff'"},
    BadCase{"TerminalEscapeInAKey", WithPalette(R"("\u001b[2J": 1)"), "assets/bad.json: \\x1b[2J: unknown field"},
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

// Covers the step before parsing, which LoadText skips: opening and reading the file. The path is
// given as passed, and the reason is the system's own text for a missing file.
TEST(Constants, UnreadableFileNamesThePath) {
    try {
        Constants::LoadFile("/nonexistent/tuning.json");
        // Returns from the whole test, so if the missing file loads, the check of the endless
        // device is not run.
        FAIL() << "loaded";
    } catch (const ConstantsError& e) {
        EXPECT_EQ(std::string(e.what()), "/nonexistent/tuning.json: cannot read: No such file or directory");
    }
    // An endless device is read only up to the cap.
    try {
        // This device never reports an end of file, so a loader that read to the end before
        // checking the size would not return. The message matches the one LoadText gives for a
        // text over the cap.
        Constants::LoadFile("/dev/zero");
        FAIL() << "loaded";
    } catch (const ConstantsError& e) {
        EXPECT_EQ(std::string(e.what()), "/dev/zero: larger than 1048576 bytes (1 MiB); a tuning record needs a few kilobytes");
    }
}

}  // namespace
