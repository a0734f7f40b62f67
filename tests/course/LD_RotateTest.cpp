// Random-speed rotation: the chance to rotate and the step taken in the node's own frame.
#include "course/LD_Rotate.h"

#include "SceneryFixture.h"

namespace {
class LD_RotateTest : public SceneryFixture {};

TEST_F(LD_RotateTest, RotateCoeffZeroNeverRotatesAndTheDefaultAlwaysDoes) {
    for (int copy = 0; copy < 50; ++copy) {
        LD_Rotate& still = Build<LD_Rotate>({0, 0, 0}, [](LD_Rotate& r, engine::Node&) {
            r.RotateDirection = {0, 1, 0};
            r.RotateSpeedMin = 10;
            r.RotateSpeedMax = 20;
            r.RotateCoeff = 0;
        });
        LD_Rotate& turning = Build<LD_Rotate>({0, 0, 0}, [](LD_Rotate& r, engine::Node&) {
            r.RotateDirection = {0, 1, 0};
            r.RotateSpeedMin = 10;
            r.RotateSpeedMax = 20;
        });
        EXPECT_EQ(still.Speed(), 0.0f);
        EXPECT_GE(turning.Speed(), 10.0f);
        EXPECT_LE(turning.Speed(), 20.0f);
    }
    Frames(5);
    // Only the default copies have turned.
    int turned = 0;
    for (engine::Node* n : scene.Roots()) turned += n->Forward().x > 1e-3f;
    EXPECT_EQ(turned, 50);
}

TEST_F(LD_RotateTest, TurnsAboutItsOwnAxesAtDirectionTimesSpeed) {
    engine::Node* node = nullptr;
    Build<LD_Rotate>({0, 0, 0}, [](LD_Rotate& r, engine::Node& n) {
        r.RotateDirection = {0, 2, 0};
        r.RotateSpeedMin = r.RotateSpeedMax = 45;  // 90 degrees a second about the own y axis
        n.SetEulerAngles({0, 0, 90});              // own y now lies along world -x
    }, &node);
    const glm::vec3 up = node->Up();
    Frames(60);
    EXPECT_TRUE(Near(node->Up(), up)) << "the own y axis does not move";
    EXPECT_TRUE(Near(node->Forward(), glm::vec3(0, 1, 0), 1e-3f));
}
}  // namespace
