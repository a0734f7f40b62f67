// Score holes: label text and colour band per value, and a label size that does not depend on
// the hole's width.
#include "course/Hole.h"
#include "support/GameScene.h"

using namespace gametest;

namespace {

class HoleTest : public GameScene {};

TEST_F(HoleTest, LabelsAndBands) {
    struct Case {
        int value;
        float xScale;
        const char* label;
        glm::vec4 Constants::*band;
        float labelScale;
    };
    const Case cases[] = {
        {4, 1.0f, "x4", &Constants::HoleTextColorOrange, 4.0f},
        {0, 1.0f, "x0", &Constants::HoleTextColorOrange, 4.0f},
        {-2, 1.0f, "x-2", &Constants::HoleTextColorOrange, 4.0f},
        {5, 2.0f, "x5", &Constants::HoleTextColorPink, 2.0f},
        {7, 0.5f, "x7", &Constants::HoleTextColorPink, 8.0f},
        {8, 1.0f, "x8", &Constants::HoleTextColorPurple, 4.0f},
        {10, 4.0f, "x10", &Constants::HoleTextColorPurple, 1.0f},
    };
    std::vector<Hole*> holes;
    Build([&](engine::Scene& s) {
        for (const Case& c : cases) {
            engine::Node& n = s.CreateNode("Hole");
            n.SetLocalScale({c.xScale, 1, 1});
            Hole& h = n.AddComponent<Hole>();
            h.Value = c.value;
            h.HoleInside = &s.CreateNode("Inside", &n).AddComponent<engine::MeshRenderer>();
            s.CreateNode("Label", &n).AddComponent<engine::TextMesh>();
            holes.push_back(&h);
        }
    });
    Step();
    for (size_t i = 0; i < holes.size(); ++i) {
        const Case& c = cases[i];
        engine::TextMesh* label = holes[i]->Label();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->GetText(), c.label);
        EXPECT_EQ(label->GetColor(), (*tuning).*c.band) << c.value;
        EXPECT_EQ(BaseColor(*holes[i]->HoleInside), (*tuning).*c.band) << c.value;
        EXPECT_EQ(label->GetNode().LocalScale(), glm::vec3(c.labelScale)) << c.value;
    }
}

}  // namespace
