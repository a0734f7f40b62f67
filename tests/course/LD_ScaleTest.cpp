// One-time random scale and offset: multiplied into the authored pose, drawn x, y, z.
#include "course/LD_Position.h"
#include "course/LD_Scale.h"

#include "SceneryFixture.h"

namespace {
// Checks the one-time draws of LD_Scale and LD_Position. Equal bounds fix a draw, and reseeding
// lets the test take the same draws itself and compare. The scale can be read right after Build,
// while the position offset needs a frame first.
class LD_ScaleTest : public SceneryFixture {};

TEST_F(LD_ScaleTest, MultipliesTheAuthoredScale) {
    engine::Node* node = nullptr;
    Build<LD_Scale>({0, 0, 0}, [](LD_Scale& s, engine::Node& n) {
        s.ScaleAmplitudeMin = s.ScaleAmplitudeMax = {2, 1, 1};
        n.SetLocalScale({3, 4, 5});
    }, &node);
    EXPECT_TRUE(Near(node->LocalScale(), {6, 4, 5}));
}

TEST_F(LD_ScaleTest, DrawsXThenYThenZ) {
    engine::Random::Seed(77);
    const float x = engine::Random::Range(1.0f, 2.0f), y = engine::Random::Range(3.0f, 4.0f),
                z = engine::Random::Range(5.0f, 6.0f);
    // The same seed again, so the component repeats the three draws above. The ranges do not
    // overlap, so swapped axes would show at once.
    engine::Random::Seed(77);
    LD_Scale& scale = Build<LD_Scale>({0, 0, 0}, [](LD_Scale& s, engine::Node&) {
        s.ScaleAmplitudeMin = {1, 3, 5};
        s.ScaleAmplitudeMax = {2, 4, 6};
    });
    EXPECT_TRUE(Near(scale.Scale(), {x, y, z}, 1e-6f));
}

TEST_F(LD_ScaleTest, PositionOffsetIsAddedOnceWhenTheComponentStarts) {
    engine::Random::Seed(5);
    const float x = engine::Random::Range(-1.0f, 1.0f), y = engine::Random::Range(0.0f, 2.0f),
                z = engine::Random::Range(10.0f, 20.0f);
    engine::Random::Seed(5);
    engine::Node* node = nullptr;
    Build<LD_Position>({1, 1, 1}, [](LD_Position& p, engine::Node&) {
        p.MoveAmplitudeMin = {-1, 0, 10};
        p.MoveAmplitudeMax = {1, 2, 20};
    }, &node);
    EXPECT_TRUE(Near(node->Position(), {1, 1, 1})) << "nothing moves before the start";
    // Three frames rather than one: an offset added again in each frame would end up three times
    // too large.
    Frames(3);
    EXPECT_TRUE(Near(node->Position(), glm::vec3(1, 1, 1) + glm::vec3(x, y, z)));
}
}  // namespace
