// Score holes: label text and colour band per value, and a label size that does not depend on
// the hole's width.
#include "course/Hole.h"
#include "support/AllocationCounter.h"
#include "support/GameScene.h"

using namespace gametest;

namespace {

// Checks how a Hole shows its Value and how it reacts to landing balls. Both tests create their
// holes inside the Build callback, keep plain pointers to them and read the results after Step has
// let the components run. The first walks a table of values and widths. The second calls
// OnBallLanded by hand and follows the pops from showing through rising to hidden, so each block
// relies on the frames stepped before it.
class HoleTest : public GameScene {};

TEST_F(HoleTest, LabelsAndBands) {
    struct Case {
        int value;
        float xScale;
        const char* label;
        // A pointer to member: the table names the band, and (*tuning).*c.band reads the colour
        // from the scene's own constants when it is compared.
        glm::vec4 Constants::*band;
        // Expected scale on all three axes, 4 divided by xScale: a width of 2 gives 2, 0.5 gives 8
        // and 4 gives 1, so label scale times hole width stays 4.
        float labelScale;
    };
    // The values sit on both sides of each band edge: 4 and 5 part orange from pink, 7 and 8 part
    // pink from purple. Zero and negative values fall in the lowest band.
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
            // The label is not linked to the hole here; Label() has to come up with it from the
            // hole's children, hence the null check below.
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

// Each ball that scores pops the hole's multiplier above it and plays the landing note, higher
// for a higher multiplier; pops are the hole's own labels, reused in turn and hidden again.
TEST_F(HoleTest, LandingPopsTheMultiplierAndPitchesTheNote) {
    std::vector<Hole*> holes;
    Build([&](engine::Scene& s) {
        for (int value : {2, 5, 10}) {
            engine::Node& n = s.CreateNode("Hole");
            Hole& h = n.AddComponent<Hole>();
            h.Value = value;
            h.HoleInside = &s.CreateNode("Inside", &n).AddComponent<engine::MeshRenderer>();
            s.CreateNode("Label", &n).AddComponent<engine::TextMesh>();
            for (int i = 0; i < 2; ++i) {
                engine::Node& pop = s.CreateNode("Pop", &n);
                pop.AddComponent<engine::TextMesh>();
                pop.SetActive(false);
                h.Pops.push_back(&pop);
            }
            engine::Node& sound = s.CreateNode("Land", &n);
            auto& source = sound.AddComponent<engine::AudioSource>();
            source.SetClip(engine::AudioClip::Builtin("land"));
            h.LandSound = &source;
            holes.push_back(&h);
        }
    });
    Step();
    // The count before the landings is the base, so the four plays are the three holes once each
    // plus the second landing on holes[1].
    const int64_t plays = Plays("land");
    for (Hole* h : holes) h->OnBallLanded();
    holes[1]->OnBallLanded();
    EXPECT_EQ(Plays("land"), plays + 4);
    EXPECT_LT(holes[0]->LandSound->Pitch(), holes[1]->LandSound->Pitch());
    EXPECT_LT(holes[1]->LandSound->Pitch(), holes[2]->LandSound->Pitch());
    EXPECT_FLOAT_EQ(Hole::LandPitch(1), 1.0f);
    for (Hole* h : holes) {
        engine::Node& pop = *h->Pops[0];
        EXPECT_TRUE(pop.ActiveSelf());
        EXPECT_EQ(pop.GetComponent<engine::TextMesh>()->GetText(), h->Label()->GetText());
    }
    EXPECT_TRUE(holes[1]->Pops[1]->ActiveSelf()) << "a second landing takes the next pop";
    EXPECT_FALSE(holes[0]->Pops[1]->ActiveSelf());
    // A few frames are enough to see the pop above the label while it is still showing; the 60
    // after them outlast its fade.
    Step(6);
    EXPECT_GT(holes[2]->Pops[0]->LocalPosition().y, holes[2]->Label()->GetNode().LocalPosition().y) << "it rises";
    Step(60);
    for (Hole* h : holes)
        for (const auto& pop : h->Pops) EXPECT_FALSE(pop->ActiveSelf()) << "hidden once it has faded";
    // The payout lands balls every frame: once each pop has run once, landing again (the pitched
    // note, the pop's rise and fade) takes nothing from the heap.
    if (test_support::AllocationCountingAvailable()) {
        test_support::StartCountingAllocations();
        for (Hole* h : holes) h->OnBallLanded();
        Step();
        EXPECT_EQ(test_support::StopCountingAllocations(), 0) << "a warm landing allocates";
        // holes[0] has landed one ball before this, so its turn has moved on from Pops[0] to
        // Pops[1].
        EXPECT_TRUE(holes[0]->Pops[1]->ActiveSelf()) << "the warm landing still pops";
    }
}

}  // namespace
