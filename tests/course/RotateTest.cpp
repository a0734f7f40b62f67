// Fixed spin about an axis of the node's own frame.
#include "course/Rotate.h"

#include "SceneryFixture.h"

namespace {
class RotateTest : public SceneryFixture {};

TEST_F(RotateTest, SpinsAboutTheOwnAxisAtSpeedDegreesPerSecond) {
    engine::Node* node = nullptr;
    Build<Rotate>({0, 0, 0}, [](Rotate& r, engine::Node& n) {
        r.speed = 90;
        r.eulerAngles = {2, 0, 0};  // own x, whatever its length
        n.SetEulerAngles({0, 90, 0});  // own x lies along world -z
    }, &node);
    const glm::vec3 right = node->Right();
    Frames(30);
    EXPECT_TRUE(Near(node->Right(), right));
    EXPECT_TRUE(Near(node->Forward(), glm::normalize(glm::vec3(1, -1, 0)), 1e-3f)) << "45 degrees after 0.5 s";
}

TEST_F(RotateTest, ZeroAxisLeavesTheRotationAlone) {
    engine::Node* node = nullptr;
    Build<Rotate>({0, 0, 0}, [](Rotate& r, engine::Node& n) {
        r.speed = 90;
        n.SetEulerAngles({10, 20, 30});
    }, &node);
    const glm::quat before = node->Rotation();
    Frames(10);
    EXPECT_EQ(node->Rotation(), before);
}
}  // namespace
