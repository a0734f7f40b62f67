// Loader of the tuning record. Each field is listed once in kFields (file name and member, plus
// the check the game needs), and that one table drives reading, validation and messages.
#include "run/Constants.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <variant>

#include "engine/Files.h"

namespace {

using nlohmann::json;
using IntList = std::optional<std::vector<int>>;
using ColorList = std::optional<std::vector<glm::vec4>>;

constexpr double kAny = std::numeric_limits<double>::infinity();

// One field: its file name and member, and the values the game can run with. lo..hi (both
// included) bounds the value, each component of a vector or colour, and each list element;
// -kAny..kAny is "any value" (fields nothing reads). Lists also bound their length. The
// reasons for each bound are written down in docs/tuning.md, whose table a test compares
// with this one.
struct Field {
    const char* name;
    std::variant<int Constants::*, float Constants::*, glm::vec3 Constants::*, glm::vec4 Constants::*,
                 IntList Constants::*, ColorList Constants::*>
        member;
    double lo = -kAny;
    double hi = kAny;
    size_t minCount = 0;  // lists only
    size_t maxCount = 0;
};

constexpr size_t kMaxList = 256;

const Field kFields[] = {
    {"HoleMultiplierValues", &Constants::HoleMultiplierValues, -kAny, kAny, 0, kMaxList},
    {"HoleTextColorOrange", &Constants::HoleTextColorOrange, 0, 1},
    {"HoleTextColorPink", &Constants::HoleTextColorPink, 0, 1},
    {"HoleTextColorPurple", &Constants::HoleTextColorPurple, 0, 1},
    {"HoleAnimDuration", &Constants::HoleAnimDuration, 0, 60},
    {"ControlMoveCoeff", &Constants::ControlMoveCoeff, 0, 10},
    {"ControlMoveMin", &Constants::ControlMoveMin},
    {"ControlMoveMax", &Constants::ControlMoveMax},
    {"ControlRotateCoeff", &Constants::ControlRotateCoeff, 0, 100},
    {"ControlAngleMax", &Constants::ControlAngleMax, 0, 90},
    {"ControlShapeCoeff", &Constants::ControlShapeCoeff},
    {"BaseRotationSpeed", &Constants::BaseRotationSpeed, 0, 3600},
    {"BaseSpeed", &Constants::BaseSpeed, 0.5, 100},
    {"FinalOffset", &Constants::FinalOffset, 0, 1000},
    {"FinalCamOffset", &Constants::FinalCamOffset, 0, 1000},
    {"FinalBallSpeed", &Constants::FinalBallSpeed, 0.5, 100},
    {"FinalBallOffset", &Constants::FinalBallOffset, 0, 10000},
    {"GameOverDisplayDelay", &Constants::GameOverDisplayDelay, 0, 60},
    {"FinalCamPosition", &Constants::FinalCamPosition, -1000, 1000},
    {"FinalCamRotation", &Constants::FinalCamRotation, -360, 360},
    {"FinalCamAnimDuration", &Constants::FinalCamAnimDuration, 0, 60},
    {"CamBaseSpeed", &Constants::CamBaseSpeed},
    {"BallsDistance", &Constants::BallsDistance, 0.05, 20},
    {"BallsHeigthDistance", &Constants::BallsHeigthDistance},
    {"BallInitWeigth", &Constants::BallInitWeigth},
    {"BallInitLength", &Constants::BallInitLength},
    {"BallInitHeigth", &Constants::BallInitHeigth},
    {"BallFinalBumpForce", &Constants::BallFinalBumpForce, 0, 1000},
    {"BallBumpForce", &Constants::BallBumpForce, 0, 200},
    {"BallShapeSwitchDuration", &Constants::BallShapeSwitchDuration, 0, 10},
    {"BallsFlagMoveSinTime", &Constants::BallsFlagMoveSinTime, 0, 100},
    {"BallsFlagMoveSinCoeff", &Constants::BallsFlagMoveSinCoeff, 0, 10},
    {"BallColors", &Constants::BallColors, 0, 1, 1, kMaxList},
    {"BallColorDistance", &Constants::BallColorDistance, 0.01, 10000},
    {"BallColorCollectableDistance", &Constants::BallColorCollectableDistance, 0.01, 10000},
    {"BallJumpCamEffectValue", &Constants::BallJumpCamEffectValue},
    {"BallJumpCamPosition", &Constants::BallJumpCamPosition, -1000, 1000},
    {"BallJumpCamRotation", &Constants::BallJumpCamRotation, -360, 360},
    {"BallJumpCamAnimDuration", &Constants::BallJumpCamAnimDuration, 0, 60},
    {"BallJumpCamBumpAnimDuration", &Constants::BallJumpCamBumpAnimDuration},
    {"BallJumpCamReplaceAnimDuration", &Constants::BallJumpCamReplaceAnimDuration},
    {"BallSpawnGapInit", &Constants::BallSpawnGapInit},
    {"BallSpawnGapMin", &Constants::BallSpawnGapMin, 0.1, 10000},
    {"BallSpawnGapMax", &Constants::BallSpawnGapMax, 0.1, 10000},
    {"BallSpawnOffsetMin", &Constants::BallSpawnOffsetMin, 0, 10000},
    {"BallSpawnOffsetMax", &Constants::BallSpawnOffsetMax, 0, 10000},
    {"BallCollectableScale", &Constants::BallCollectableScale, 0.05, 20},
    {"BallAnimAmplitude", &Constants::BallAnimAmplitude, 0, 1000},
    {"BallAnimDuration", &Constants::BallAnimDuration, 0, 10},
    {"BallSpawnLineCountMin", &Constants::BallSpawnLineCountMin, 0, 100},
    {"BallSpawnLineCountMax", &Constants::BallSpawnLineCountMax, 0, 100},
    {"BallSpawnLineGapMin", &Constants::BallSpawnLineGapMin, 0.1, 100},
    {"BallSpawnLineGapMax", &Constants::BallSpawnLineGapMax, 0.1, 100},
    {"ObstacleSpawnGapInit", &Constants::ObstacleSpawnGapInit, 0, 100000},
    {"ObstacleSpawnGapMin", &Constants::ObstacleSpawnGapMin, 1, 10000},
    {"ObstacleSpawnGapMax", &Constants::ObstacleSpawnGapMax, 1, 10000},
    {"ObstacleReplaceDelay", &Constants::ObstacleReplaceDelay, 0, 10},
    {"JumpRandomCoeff", &Constants::JumpRandomCoeff, 0, 10},
    {"JumpGravityCoeff", &Constants::JumpGravityCoeff, 0, 10},
    {"JumpGravityOffset", &Constants::JumpGravityOffset, -1000, 1000},
    {"MapXSize", &Constants::MapXSize, 0.5, 1000},
    {"MapZSize", &Constants::MapZSize, 1, 100000},
};

// Pairs whose Max may not lie below their Min (a random draw between them needs both ends in
// order; an upper bound that is exclusive may equal its lower bound).
struct Pair {
    const char* min;
    const char* max;
};
const Pair kPairs[] = {
    {"ControlMoveMin", "ControlMoveMax"},           {"BallSpawnGapMin", "BallSpawnGapMax"},
    {"BallSpawnOffsetMin", "BallSpawnOffsetMax"},   {"BallSpawnLineCountMin", "BallSpawnLineCountMax"},
    {"BallSpawnLineGapMin", "BallSpawnLineGapMax"}, {"ObstacleSpawnGapMin", "ObstacleSpawnGapMax"},
};

// The course is laid out in the first frame; these bound what that frame builds, so loading
// stays well under a second and its memory bounded (measured here: a course of 999 elements
// loads in 0.1 s, and one whose worst case is 10,000 balls, about 5,200 placed, in 0.3 s).
constexpr double kMaxCourseElements = 1000;
constexpr double kMaxCollectableBalls = 10000;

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

bool IsAny(const Field& f) { return f.lo == -kAny && f.hi == kAny; }

std::string Bound(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string Span(const Field& f) { return IsAny(f) ? "any" : Bound(f.lo) + " to " + Bound(f.hi); }

// "" when v lies in the field's range, else the reason. Float fields meet their bounds as
// floats, so an authored 0.01 is not refused for lying a rounding step below 0.01.
std::string OutOfRange(const Field& f, double v, bool isFloat) {
    const double lo = isFloat ? static_cast<float>(f.lo) : f.lo;
    const double hi = isFloat ? static_cast<float>(f.hi) : f.hi;
    if (v >= lo && v <= hi) return "";
    return "must be " + Span(f) + ", got " + Bound(v);
}

// The first value outside the field's range, as "<where>: <reason>" ("" for none).
Bad Validate(const Constants& c, const Field& f) {
    Bad bad;
    const bool isFloat =
        !std::holds_alternative<int Constants::*>(f.member) && !std::holds_alternative<IntList Constants::*>(f.member);
    auto check = [&](double v, const std::string& where) {
        if (!bad.reason.empty()) return;
        bad.reason = OutOfRange(f, v, isFloat);
        if (!bad.reason.empty()) bad.where = where;
    };
    auto index = [](size_t i) { return "[" + std::to_string(i) + "]"; };
    std::visit(
        [&](auto member) {
            using T = std::remove_cv_t<std::remove_reference_t<decltype(c.*member)>>;
            const T& value = c.*member;
            if constexpr (std::is_same_v<T, float> || std::is_same_v<T, int>) {
                check(value, "");
            } else if constexpr (std::is_same_v<T, glm::vec3> || std::is_same_v<T, glm::vec4>) {
                for (int i = 0; i < T::length(); ++i) check(value[i], index(static_cast<size_t>(i)));
            } else {
                const bool colours = std::is_same_v<T, ColorList>;
                const char* what = colours ? " colours" : " values";
                if (!value) {
                    if (f.minCount > 0) bad.reason = "missing: the game needs a palette of at least one colour";
                    return;
                }
                if (value->empty() && f.minCount > 0) {
                    bad.reason = "must hold at least one colour, got an empty array";
                    return;
                }
                if (value->size() < f.minCount || value->size() > f.maxCount) {
                    bad.reason = "must hold " + std::to_string(f.minCount) + " to " + std::to_string(f.maxCount) +
                                 what + ", got " + std::to_string(value->size());
                    return;
                }
                for (size_t i = 0; i < value->size(); ++i) {
                    if constexpr (std::is_same_v<T, ColorList>) {
                        for (int k = 0; k < 4; ++k) check((*value)[i][k], index(i) + index(static_cast<size_t>(k)));
                    } else {
                        check((*value)[i], index(i));
                    }
                }
            }
        },
        f.member);
    return bad;
}

const Field& FieldNamed(const char* name) {
    for (const Field& f : kFields)
        if (std::string(f.name) == name) return f;
    throw std::logic_error(std::string("no tuning field ") + name);
}

double Scalar(const Constants& c, const Field& f) {
    if (auto m = std::get_if<float Constants::*>(&f.member)) return c.**m;
    return c.*std::get<int Constants::*>(f.member);
}

// Reasons that involve several fields, as "<fields>: <reason>", or "".
std::string ValidateTogether(const Constants& c) {
    for (const Pair& p : kPairs) {
        const double lo = Scalar(c, FieldNamed(p.min)), hi = Scalar(c, FieldNamed(p.max));
        if (hi < lo)
            return std::string(p.max) + ": must be at least " + p.min + " (" + Bound(lo) + "), got " + Bound(hi);
    }
    // Worst cases of the layout: every gap at its smallest, every stretch at its longest,
    // every group a full row or column.
    const double length = static_cast<double>(c.MapZSize) - 20.0 - c.ObstacleSpawnGapInit;
    const double elements = length > 0 ? std::floor(length / c.ObstacleSpawnGapMin) + 1 : 0;
    if (elements > kMaxCourseElements)
        return "MapZSize, ObstacleSpawnGapInit, ObstacleSpawnGapMin: the course would hold up to " + Bound(elements) +
               " elements (MapZSize " + Bound(c.MapZSize) + " - 20 - ObstacleSpawnGapInit " +
               Bound(c.ObstacleSpawnGapInit) + ", every ObstacleSpawnGapMin " + Bound(c.ObstacleSpawnGapMin) +
               "); at most " + Bound(kMaxCourseElements) + " can be laid out";
    const double stretch = std::max(0.0, static_cast<double>(c.ObstacleSpawnGapMax) - 2.0 * c.BallSpawnOffsetMin);
    const double groups = std::floor(stretch / c.BallSpawnGapMin) + 1;
    const double perGroup = 1.0 + std::max(c.BallSpawnLineCountMin, c.BallSpawnLineCountMax - 1);
    const double balls = elements * groups * perGroup;
    if (balls > kMaxCollectableBalls)
        return "ObstacleSpawnGapMax, BallSpawnOffsetMin, BallSpawnGapMin, BallSpawnLineCountMax: the course could "
               "hold up to " +
               Bound(balls) + " collectable balls (" + Bound(elements) + " elements, " + Bound(groups) +
               " groups after each, " + Bound(perGroup) + " balls a group); at most " + Bound(kMaxCollectableBalls) +
               " can be placed";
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

// A tuning record is a few kilobytes; a larger file is no record, and parsing one costs about
// twenty times its size in memory.
constexpr size_t kMaxFileBytes = 1 << 20;

std::string TooLarge() {
    return "larger than " + std::to_string(kMaxFileBytes) + " bytes (1 MiB); a tuning record needs a few kilobytes";
}

}  // namespace

Constants Constants::LoadText(const std::string& text, const std::string& name) {
    if (text.size() > kMaxFileBytes) throw ConstantsError(name + ": " + TooLarge());
    json doc;
    // nlohmann keeps the last of two equal keys without a word; the first repeated field of the
    // record is noted here and refused once the text has parsed.
    std::vector<std::set<std::string>> objects;
    std::string repeated;
    const json::parser_callback_t noteKeys = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) objects.emplace_back();
        if (event == json::parse_event_t::object_end && !objects.empty()) objects.pop_back();
        if (event == json::parse_event_t::key && objects.size() == 1 && repeated.empty() &&
            !objects.back().insert(parsed.get<std::string>()).second)
            repeated = parsed.get<std::string>();
        return true;
    };
    try {
        doc = json::parse(text, noteKeys);
    } catch (const json::parse_error& e) {
        throw ConstantsError(name + ": " + engine::Files::Printable(SyntaxMessage(e, text)));
    } catch (const json::out_of_range& e) {
        throw ConstantsError(name + ": " + engine::Files::Printable(OverflowMessage(e, text)));
    }
    if (!doc.is_object()) throw ConstantsError(name + ": must be a JSON object of tuning fields, got " + Got(doc));
    if (!repeated.empty())
        throw ConstantsError(name + ": " + engine::Files::Printable(repeated) +
                             ": set more than once; each field may appear once");

    Constants c;
    for (const auto& [key, value] : doc.items()) {
        const Field* field = nullptr;
        for (const Field& f : kFields)
            if (key == f.name) field = &f;
        if (field == nullptr) throw ConstantsError(name + ": " + engine::Files::Printable(key) + ": unknown field");
        try {
            Read(c, *field, value);
        } catch (const Bad& bad) {
            throw ConstantsError(name + ": " + key + bad.where + ": " + bad.reason);
        }
    }
    for (const Field& f : kFields) {
        const Bad bad = Validate(c, f);
        if (!bad.reason.empty()) throw ConstantsError(name + ": " + f.name + bad.where + ": " + bad.reason);
    }
    if (const std::string reason = ValidateTogether(c); !reason.empty()) throw ConstantsError(name + ": " + reason);
    return c;
}

Constants Constants::LoadFile(const std::string& path) {
    std::string text, error;
    // Read no further than the cap: the path may name a huge file or an endless device.
    if (!engine::Files::ReadText(path, text, error, kMaxFileBytes))
        throw ConstantsError(path + ": " + (error.rfind("larger than", 0) == 0 ? TooLarge() : "cannot read: " + error));
    return LoadText(text, path);
}

Constants Constants::LoadDefaultFile() { return LoadFile(engine::Files::AssetPath("tuning.json")); }

std::vector<Constants::FieldRange> Constants::Ranges() {
    std::vector<FieldRange> ranges;
    for (const Field& f : kFields) {
        std::string text;
        if (f.maxCount > 0) {
            const bool colours = std::holds_alternative<ColorList Constants::*>(f.member);
            text = (f.minCount > 0 ? std::to_string(f.minCount) + " to " : std::string("at most ")) +
                   std::to_string(f.maxCount) + (colours ? " colours, each channel " : " values, each ") + Span(f);
        } else if (std::holds_alternative<glm::vec4 Constants::*>(f.member)) {
            text = "each channel " + Span(f);
        } else if (std::holds_alternative<glm::vec3 Constants::*>(f.member)) {
            text = IsAny(f) ? "any" : "each component " + Span(f);
        } else {
            text = Span(f);
        }
        ranges.push_back({f.name, text});
    }
    return ranges;
}

std::vector<std::string> Constants::FieldNames() {
    std::vector<std::string> names;
    for (const Field& f : kFields) names.push_back(f.name);
    return names;
}
