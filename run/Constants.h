// The tuning record: every tuning value of the game with its default, and its loader from the
// authored JSON file, which overrides the defaults. Published read-only by the game manager;
// nothing writes to it during a run. No behaviour lives here.
#pragma once
#include <glm/glm.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Raised by the loader; the message names the file, the field and the reason.
class ConstantsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Constants {
    // Vectors are (x across, y up, z along the course); colours (r, g, b, a) in 0..1. An array
    // left at nullopt is "none": no array at all, which differs from an empty one.
    std::optional<std::vector<int>> HoleMultiplierValues;
    glm::vec4 HoleTextColorOrange = glm::vec4(0.0f);
    glm::vec4 HoleTextColorPink = glm::vec4(0.0f);
    glm::vec4 HoleTextColorPurple = glm::vec4(0.0f);
    float HoleAnimDuration = 0.0f;
    float ControlMoveCoeff = 0.1f;
    float ControlMoveMin = 50.0f;
    float ControlMoveMax = 400.0f;
    float ControlRotateCoeff = 1.0f;
    float ControlAngleMax = 25.0f;
    float ControlShapeCoeff = 0.25f;
    float BaseRotationSpeed = 25.0f;
    float BaseSpeed = 11.0f;
    float FinalOffset = 10.0f;
    float FinalCamOffset = 25.0f;
    float FinalBallSpeed = 10.0f;
    float FinalBallOffset = 150.0f;
    float GameOverDisplayDelay = 2.0f;
    glm::vec3 FinalCamPosition = glm::vec3(0.0f);
    glm::vec3 FinalCamRotation = glm::vec3(0.0f);
    float FinalCamAnimDuration = 0.0f;
    float CamBaseSpeed = 5.0f;
    float BallsDistance = 1.0f;
    float BallsHeigthDistance = 0.5f;
    int BallInitWeigth = 5;
    int BallInitLength = 10;
    int BallInitHeigth = 5;
    float BallFinalBumpForce = 25.0f;
    float BallBumpForce = 25.0f;
    float BallShapeSwitchDuration = 0.35f;
    float BallsFlagMoveSinTime = 5.0f;
    float BallsFlagMoveSinCoeff = 0.25f;
    std::optional<std::vector<glm::vec4>> BallColors;
    float BallColorDistance = 1.0f;
    float BallColorCollectableDistance = 20.0f;
    float BallJumpCamEffectValue = 2.0f;
    glm::vec3 BallJumpCamPosition = glm::vec3(0.0f);
    glm::vec3 BallJumpCamRotation = glm::vec3(0.0f);
    float BallJumpCamAnimDuration = 0.5f;
    float BallJumpCamBumpAnimDuration = 0.15f;
    float BallJumpCamReplaceAnimDuration = 0.5f;
    float BallSpawnGapInit = 30.0f;
    float BallSpawnGapMin = 5.0f;
    float BallSpawnGapMax = 25.0f;
    float BallSpawnOffsetMin = 10.0f;
    float BallSpawnOffsetMax = 20.0f;
    float BallCollectableScale = 1.5f;
    float BallAnimAmplitude = 25.0f;
    float BallAnimDuration = 0.5f;
    int BallSpawnLineCountMin = 2;
    int BallSpawnLineCountMax = 5;
    float BallSpawnLineGapMin = 1.5f;
    float BallSpawnLineGapMax = 2.5f;
    float ObstacleSpawnGapInit = 20.0f;
    float ObstacleSpawnGapMin = 25.0f;
    float ObstacleSpawnGapMax = 50.0f;
    float ObstacleReplaceDelay = 0.5f;
    float JumpRandomCoeff = 0.2f;
    float JumpGravityCoeff = 0.45f;
    float JumpGravityOffset = 2.5f;
    float MapXSize = 25.0f;
    float MapZSize = 500.0f;

    // The defaults overridden by the file's fields. Throws ConstantsError on an unreadable file,
    // a syntax error (with line and column), an unknown field, a wrong type, or a value the game
    // cannot run with: no palette, a value outside its field's range, a Max below its Min, or a
    // course too large to lay out at load.
    static Constants LoadFile(const std::string& path);
    // The same on text already read; nameForMessages stands for the file in messages.
    static Constants LoadText(const std::string& text, const std::string& nameForMessages);
    // The record of the shipped assets/tuning.json.
    static Constants LoadDefaultFile();

    // Field names in declaration order, as the file spells them.
    static std::vector<std::string> FieldNames();
    // The values each field may take, in declaration order, as docs/tuning.md writes them
    // ("0.5 to 100", "any", "each channel 0 to 1", "1 to 256 colours, each channel 0 to 1").
    struct FieldRange {
        std::string name;
        std::string text;
    };
    static std::vector<FieldRange> Ranges();
};
