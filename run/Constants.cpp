// Loader of the tuning record. Each field is listed once in kFields (file name and member, plus
// the check the game needs), and that one table drives reading, validation and messages.
#include "run/Constants.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <variant>

#include "engine/Files.h"

namespace {

using nlohmann::json;
using IntList = std::optional<std::vector<int>>;
using ColorList = std::optional<std::vector<glm::vec4>>;

enum class Check {
    NONE,
    POSITIVE,  // divides a distance or advances a loop: zero or less hangs or crashes
    PALETTE,   // required with at least one colour: colouring indexes into it
};

struct Field {
    const char* name;
    std::variant<int Constants::*, float Constants::*, glm::vec3 Constants::*, glm::vec4 Constants::*,
                 IntList Constants::*, ColorList Constants::*>
        member;
    Check check = Check::NONE;
};

const Field kFields[] = {
    {"HoleMultiplierValues", &Constants::HoleMultiplierValues},
    {"HoleTextColorOrange", &Constants::HoleTextColorOrange},
    {"HoleTextColorPink", &Constants::HoleTextColorPink},
    {"HoleTextColorPurple", &Constants::HoleTextColorPurple},
    {"HoleAnimDuration", &Constants::HoleAnimDuration},
    {"ControlMoveCoeff", &Constants::ControlMoveCoeff},
    {"ControlMoveMin", &Constants::ControlMoveMin},
    {"ControlMoveMax", &Constants::ControlMoveMax},
    {"ControlRotateCoeff", &Constants::ControlRotateCoeff},
    {"ControlAngleMax", &Constants::ControlAngleMax},
    {"ControlShapeCoeff", &Constants::ControlShapeCoeff},
    {"BaseRotationSpeed", &Constants::BaseRotationSpeed},
    {"BaseSpeed", &Constants::BaseSpeed, Check::POSITIVE},
    {"FinalOffset", &Constants::FinalOffset},
    {"FinalCamOffset", &Constants::FinalCamOffset},
    {"FinalBallSpeed", &Constants::FinalBallSpeed},
    {"FinalBallOffset", &Constants::FinalBallOffset},
    {"GameOverDisplayDelay", &Constants::GameOverDisplayDelay},
    {"FinalCamPosition", &Constants::FinalCamPosition},
    {"FinalCamRotation", &Constants::FinalCamRotation},
    {"FinalCamAnimDuration", &Constants::FinalCamAnimDuration},
    {"CamBaseSpeed", &Constants::CamBaseSpeed},
    {"BallsDistance", &Constants::BallsDistance},
    {"BallsHeigthDistance", &Constants::BallsHeigthDistance},
    {"BallInitWeigth", &Constants::BallInitWeigth},
    {"BallInitLength", &Constants::BallInitLength},
    {"BallInitHeigth", &Constants::BallInitHeigth},
    {"BallFinalBumpForce", &Constants::BallFinalBumpForce},
    {"BallBumpForce", &Constants::BallBumpForce},
    {"BallShapeSwitchDuration", &Constants::BallShapeSwitchDuration},
    {"BallsFlagMoveSinTime", &Constants::BallsFlagMoveSinTime},
    {"BallsFlagMoveSinCoeff", &Constants::BallsFlagMoveSinCoeff},
    {"BallColors", &Constants::BallColors, Check::PALETTE},
    {"BallColorDistance", &Constants::BallColorDistance, Check::POSITIVE},
    {"BallColorCollectableDistance", &Constants::BallColorCollectableDistance, Check::POSITIVE},
    {"BallJumpCamEffectValue", &Constants::BallJumpCamEffectValue},
    {"BallJumpCamPosition", &Constants::BallJumpCamPosition},
    {"BallJumpCamRotation", &Constants::BallJumpCamRotation},
    {"BallJumpCamAnimDuration", &Constants::BallJumpCamAnimDuration},
    {"BallJumpCamBumpAnimDuration", &Constants::BallJumpCamBumpAnimDuration},
    {"BallJumpCamReplaceAnimDuration", &Constants::BallJumpCamReplaceAnimDuration},
    {"BallSpawnGapInit", &Constants::BallSpawnGapInit},
    {"BallSpawnGapMin", &Constants::BallSpawnGapMin, Check::POSITIVE},
    {"BallSpawnGapMax", &Constants::BallSpawnGapMax},
    {"BallSpawnOffsetMin", &Constants::BallSpawnOffsetMin},
    {"BallSpawnOffsetMax", &Constants::BallSpawnOffsetMax},
    {"BallCollectableScale", &Constants::BallCollectableScale},
    {"BallAnimAmplitude", &Constants::BallAnimAmplitude},
    {"BallAnimDuration", &Constants::BallAnimDuration},
    {"BallSpawnLineCountMin", &Constants::BallSpawnLineCountMin},
    {"BallSpawnLineCountMax", &Constants::BallSpawnLineCountMax},
    {"BallSpawnLineGapMin", &Constants::BallSpawnLineGapMin},
    {"BallSpawnLineGapMax", &Constants::BallSpawnLineGapMax},
    {"ObstacleSpawnGapInit", &Constants::ObstacleSpawnGapInit},
    {"ObstacleSpawnGapMin", &Constants::ObstacleSpawnGapMin, Check::POSITIVE},
    {"ObstacleSpawnGapMax", &Constants::ObstacleSpawnGapMax},
    {"ObstacleReplaceDelay", &Constants::ObstacleReplaceDelay},
    {"JumpRandomCoeff", &Constants::JumpRandomCoeff},
    {"JumpGravityCoeff", &Constants::JumpGravityCoeff},
    {"JumpGravityOffset", &Constants::JumpGravityOffset},
    {"MapXSize", &Constants::MapXSize},
    {"MapZSize", &Constants::MapZSize},
};

// A reason about one value; the caller adds the file and the field (or element) name.
struct Bad {
    std::string where;  // "" for the field itself, "[2]" for an element
    std::string reason;
};

std::string Got(const json& v) {
    if (v.is_number()) return v.dump();
    if (v.is_string()) return "a string " + v.dump();
    if (v.is_array()) return "an array of " + std::to_string(v.size());
    if (v.is_object()) return "an object";
    return v.type_name();  // "boolean", "null"
}

float ReadFloat(const json& v, const std::string& where) {
    if (!v.is_number()) throw Bad{where, "must be a number, got " + Got(v)};
    const double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > FLT_MAX) throw Bad{where, "must fit a 32-bit float, got " + v.dump()};
    return static_cast<float>(d);
}

int ReadInt(const json& v, const std::string& where) {
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT_MAX))
        throw Bad{where, "must be a 32-bit integer, got " + v.dump()};
    if (!v.is_number_integer()) throw Bad{where, "must be an integer, got " + Got(v)};
    const int64_t i = v.get<int64_t>();
    if (i < INT_MIN || i > INT_MAX) throw Bad{where, "must be a 32-bit integer, got " + v.dump()};
    return static_cast<int>(i);
}

template <int N>
glm::vec<N, float> ReadVec(const json& v, const std::string& where) {
    const char* shape = N == 3 ? "must be an array of 3 numbers [x, y, z], got "
                               : "must be a colour: an array of 4 numbers [r, g, b, a], got ";
    if (!v.is_array() || v.size() != static_cast<size_t>(N)) throw Bad{where, shape + Got(v)};
    glm::vec<N, float> out(0.0f);
    for (int i = 0; i < N; ++i) {
        if (!v[i].is_number()) throw Bad{where, shape + std::string("an array holding ") + Got(v[i])};
        out[i] = ReadFloat(v[i], where);
    }
    return out;
}

template <typename T, typename Read>
std::optional<std::vector<T>> ReadList(const json& v, Read read) {
    if (v.is_null()) return std::nullopt;  // written-out "none"
    if (!v.is_array()) throw Bad{"", "must be an array, got " + Got(v)};
    std::vector<T> out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        // Built by appending: GCC 12 warns falsely on a literal + string at -O3.
        std::string where = "[";
        where += std::to_string(i);
        where += ']';
        out.push_back(read(v[i], where));
    }
    return out;
}

void Read(Constants& c, const Field& f, const json& v) {
    std::visit(
        [&](auto member) {
            using T = std::remove_reference_t<decltype(c.*member)>;
            if constexpr (std::is_same_v<T, float>)
                c.*member = ReadFloat(v, "");
            else if constexpr (std::is_same_v<T, int>)
                c.*member = ReadInt(v, "");
            else if constexpr (std::is_same_v<T, glm::vec3>)
                c.*member = ReadVec<3>(v, "");
            else if constexpr (std::is_same_v<T, glm::vec4>)
                c.*member = ReadVec<4>(v, "");
            else if constexpr (std::is_same_v<T, IntList>)
                c.*member = ReadList<int>(v, ReadInt);
            else
                c.*member = ReadList<glm::vec4>(v, ReadVec<4>);
        },
        f.member);
}

std::string Number(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

// Empty when the value is one the game can run with.
std::string Validate(const Constants& c, const Field& f) {
    switch (f.check) {
        case Check::NONE:
            return "";
        case Check::POSITIVE: {
            const float v = c.*std::get<float Constants::*>(f.member);
            return v > 0.0f ? "" : "must be > 0, got " + Number(v);
        }
        case Check::PALETTE: {
            const ColorList& list = c.*std::get<ColorList Constants::*>(f.member);
            if (!list) return "missing: the game needs a palette of at least one colour";
            return list->empty() ? "must hold at least one colour, got an empty array" : "";
        }
    }
    return "";
}

// "line 3, column 12: <nlohmann's reason>" from a parse error, whose message spells the place
// inside a prefix we do not want to show.
std::string SyntaxMessage(const json::parse_error& e, const std::string& text) {
    const size_t end = std::min<size_t>(e.byte > 0 ? e.byte - 1 : 0, text.size());
    size_t line = 1, column = 1;
    for (size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    std::string reason = e.what();
    const size_t at = reason.find("column ");
    if (at != std::string::npos) {
        const size_t colon = reason.find(": ", at);
        if (colon != std::string::npos) reason = reason.substr(colon + 2);
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + reason;
}

// A number beyond the range of a double ("1e999") is not a syntax error to nlohmann: it raises
// out_of_range without a position. Its message quotes the literal, which locates it well enough.
std::string OverflowMessage(const json::out_of_range& e, const std::string& text) {
    std::string reason = e.what();
    if (const size_t close = reason.find("] "); close != std::string::npos) reason = reason.substr(close + 2);
    const size_t open = reason.find('\'');
    const size_t end = open == std::string::npos ? open : reason.find('\'', open + 1);
    if (end == std::string::npos) return reason;
    const size_t at = text.find(reason.substr(open + 1, end - open - 1));
    if (at == std::string::npos) return reason;
    size_t line = 1, column = 1;
    for (size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + reason;
}

}  // namespace

Constants Constants::LoadText(const std::string& text, const std::string& name) {
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        throw ConstantsError(name + ": " + SyntaxMessage(e, text));
    } catch (const json::out_of_range& e) {
        throw ConstantsError(name + ": " + OverflowMessage(e, text));
    }
    if (!doc.is_object()) throw ConstantsError(name + ": must be a JSON object of tuning fields, got " + Got(doc));

    Constants c;
    for (const auto& [key, value] : doc.items()) {
        const Field* field = nullptr;
        for (const Field& f : kFields)
            if (key == f.name) field = &f;
        if (field == nullptr) throw ConstantsError(name + ": " + key + ": unknown field");
        try {
            Read(c, *field, value);
        } catch (const Bad& bad) {
            throw ConstantsError(name + ": " + key + bad.where + ": " + bad.reason);
        }
    }
    for (const Field& f : kFields) {
        const std::string reason = Validate(c, f);
        if (!reason.empty()) throw ConstantsError(name + ": " + f.name + ": " + reason);
    }
    return c;
}

Constants Constants::LoadFile(const std::string& path) {
    std::string text, error;
    if (!engine::Files::ReadText(path, text, error)) throw ConstantsError(path + ": cannot read: " + error);
    return LoadText(text, path);
}

Constants Constants::LoadDefaultFile() { return LoadFile(engine::Files::AssetPath("tuning.json")); }

std::vector<std::string> Constants::FieldNames() {
    std::vector<std::string> names;
    for (const Field& f : kFields) names.push_back(f.name);
    return names;
}
