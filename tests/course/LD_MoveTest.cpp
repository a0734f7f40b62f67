// Back-and-forth motion: the chance to move, the bounds and the turning frame, a zero amplitude.
#include "course/LD_Move.h"

#include <algorithm>

#include "SceneryFixture.h"

namespace {
// Drives LD_Move through the fixture: Build sets the fields before the component wakes, and Frames
// advances it in steps of 1/60 s. The tests then compare the node's position with its start and
// read Speed, Way and WaySwitched. Setting equal speed bounds removes the random draw, which makes
// the turning frame exact.
class LD_MoveTest : public SceneryFixture {};

TEST_F(LD_MoveTest, MoveCoeffDecidesWhetherACopyMoves) {
    for (int copy = 0; copy < 50; ++copy) {
        engine::Node* still = nullptr;
        LD_Move& frozen = Build<LD_Move>({0, 0, 0}, [](LD_Move& m, engine::Node&) {
            m.MoveAmplitude = {5, 0, 0};
            m.MoveSpeedMin = 2;
            m.MoveSpeedMax = 4;
            // A coefficient of 0 has to give speed 0 in each of the 50 copies; the other node
            // keeps the default coefficient and has to move each time.
            m.MoveCoeff = 0;
        }, &still);
        LD_Move& moving = Build<LD_Move>({0, 0, 0}, [](LD_Move& m, engine::Node&) {
            m.MoveAmplitude = {5, 0, 0};
            m.MoveSpeedMin = 2;
            m.MoveSpeedMax = 4;
        });
        EXPECT_EQ(frozen.Speed(), 0.0f);
        EXPECT_GE(moving.Speed(), 2.0f);
        EXPECT_LE(moving.Speed(), 4.0f);
        Frames(3);
        EXPECT_TRUE(Near(still->Position(), {0, 0, 0}));
        EXPECT_GT(moving.GetNode().Position().x, 0.0f);
    }
}

TEST_F(LD_MoveTest, StaysWithinTheAmplitudeAndTurnsInTheFirstFrameWithin025) {
    const glm::vec3 start{3, 1, 7};
    engine::Node* node = nullptr;
    LD_Move& move = Build<LD_Move>(start, [](LD_Move& m, engine::Node&) {
        m.MoveAmplitude = {5, 0, 0};
        m.MoveSpeedMin = m.MoveSpeedMax = 10;
    }, &node);
    std::vector<float> xs;
    std::vector<int> ways;
    for (int f = 0; f < 400; ++f) {
        Frames(1);
        xs.push_back(node->Position().x - start.x);
        ways.push_back(move.Way());
        ASSERT_TRUE(Near(node->Position() - glm::vec3(xs.back(), 0, 0), start));
    }
    const float hi = *std::max_element(xs.begin(), xs.end());
    const float lo = *std::min_element(xs.begin(), xs.end());
    // At speed 10 a frame moves 1/6. After 28 frames x is 4.667, still 0.333 short of 5; after 29
    // it is 4.833, only 0.167 short, so the turn comes there.
    EXPECT_NEAR(hi, 29.0f / 6.0f, 1e-3f) << "about 4.83, the first step closer than 0.25 to +5";
    EXPECT_NEAR(lo, -29.0f / 6.0f, 1e-3f);
    // The turn is taken in the frame that reaches 4.83: the way flips there, and x falls next frame.
    const size_t peak = static_cast<size_t>(std::max_element(xs.begin(), xs.end()) - xs.begin());
    // Index 28 is the 29th frame, because xs starts with the position after the first one.
    EXPECT_EQ(peak, 28u);
    EXPECT_EQ(ways[peak - 1], 1);
    EXPECT_EQ(ways[peak], -1);
    EXPECT_LT(xs[peak + 1], xs[peak]);
}

TEST_F(LD_MoveTest, ZeroAmplitudeStaysPutAndReversesOnce) {
    engine::Node* node = nullptr;
    LD_Move& move = Build<LD_Move>({1, 2, 3}, [](LD_Move& m, engine::Node&) {
        m.MoveSpeedMin = m.MoveSpeedMax = 10;
    }, &node);
    // With no amplitude the node is within 0.25 of its bound from the outset, so the first frame
    // turns it; WaySwitched stays true and no later frame turns it back.
    Frames(1);
    EXPECT_EQ(move.Way(), -1);
    EXPECT_TRUE(move.WaySwitched());
    Frames(10);
    EXPECT_EQ(move.Way(), -1);
    EXPECT_TRUE(move.WaySwitched());
    EXPECT_TRUE(Near(node->Position(), {1, 2, 3}));
}
}  // namespace
