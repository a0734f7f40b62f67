// Gate rows: dealing both formations through the shuffle, the nearest visible gate with ties to
// the first, the flash from white back to the glow colour, and the crowd entering a row.
#include "crowd/Gate.h"
#include "crowd/Gates.h"
#include "engine/SceneFile.h"
#include "support/AllocationCounter.h"
#include "support/GameScene.h"

using namespace gametest;

namespace {

class GatesTest : public GameScene {
protected:
    struct Row {
        Gates* gates;
        std::vector<Gate*> gate;
    };
    Row MakeRow(engine::Scene& s, const std::vector<float>& xs, const std::vector<bool>& hidden = {}) {
        s.BeginBatch();
        engine::Node& rowNode = s.CreateNode("Gates");
        rowNode.SetTag("Gates");
        rowNode.AddComponent<engine::BoxCollider>().SetIsTrigger(true);
        Row row{&rowNode.AddComponent<Gates>(), {}};
        for (size_t i = 0; i < xs.size(); ++i) {
            engine::Node& g = s.CreateNode("Gate", &rowNode);
            g.SetLocalPosition({xs[i], 0, 0});
            Gate& gate = g.AddComponent<Gate>();
            auto& glow = s.CreateNode("Glow", &g).AddComponent<engine::SpriteRenderer>();
            glow.SetColor({0.2f, 0.3f, 0.9f, 1.0f});
            gate.References.Glow = &glow;
            engine::Node& arrow = s.CreateNode("Arrow", &g);
            arrow.AddComponent<engine::SpriteRenderer>();
            s.CreateNode("Tip", &arrow).AddComponent<engine::SpriteRenderer>();
            gate.References.Arrow = &arrow;
            if (i < hidden.size() && hidden[i]) gate.*GateFields::Hidden() = true;
            row.gate.push_back(&gate);
        }
        s.EndBatch();
        return row;
    }
};

TEST_F(GatesTest, EachRowDealsBothShapesAndEitherOrderAboutHalfTheTime) {
    Build();
    int flagFirst = 0;
    const int rows = 400;
    for (int i = 0; i < rows; ++i) {
        Row row = MakeRow(scene, {-5, 5});
        const SHAPES a = row.gate[0]->Shape(), b = row.gate[1]->Shape();
        ASSERT_NE(a, b);
        flagFirst += a == SHAPES::FLAG;
        for (Gate* g : row.gate) {
            const float z = g->References.Arrow->LocalEulerAngles().z;
            EXPECT_NEAR(z, g->Shape() == SHAPES::FLAT ? 90.0f : 0.0f, 1e-3f);
            EXPECT_EQ(g->Color(), g->Shape() == SHAPES::FLAT ? g->FlatColor : g->FlagColor);
        }
    }
    EXPECT_GT(flagFirst, rows * 40 / 100);
    EXPECT_LT(flagFirst, rows * 60 / 100);
    int lone[2] = {0, 0};
    for (int i = 0; i < 200; ++i) ++lone[static_cast<int>(MakeRow(scene, {0}).gate[0]->Shape())];
    EXPECT_GT(lone[0], 0);
    EXPECT_GT(lone[1], 0);
}

// The colour and the sign belong to the formation, never to the side of the row: a wall looks the
// same on the left and on the right, and differs from a carpet on either side.
struct LookCase {
    size_t side;  // 0 left, 1 right
    SHAPES shape;
};
class GateLooks : public GatesTest, public ::testing::WithParamInterface<LookCase> {};

TEST_P(GateLooks, ColourAndSignFollowTheShape) {
    Build();
    const LookCase c = GetParam();
    Row row = MakeRow(scene, {-6.5f, 6.5f});
    Gate& gate = *row.gate[c.side];
    gate.FlagColor = {1.0f, 0.35f, 0.72f, 0.55f};
    gate.FlatColor = {0.15f, 0.72f, 1.0f, 0.55f};
    gate.Init(c.shape);
    const glm::vec4 expected = c.shape == SHAPES::FLAT ? gate.FlatColor : gate.FlagColor;
    EXPECT_EQ(gate.References.Glow->GetColor(), expected);
    EXPECT_EQ(gate.Color(), expected);
    // The sign is a column of balls; the carpet shows it turned a quarter turn into a row.
    EXPECT_NEAR(gate.References.Arrow->LocalEulerAngles().z, c.shape == SHAPES::FLAT ? 90.0f : 0.0f, 1e-3f);
    gate.Flash();
    for (int i = 0; i < 60; ++i) Step();
    std::vector<engine::SpriteRenderer*> sprites;
    gate.References.Arrow->GetComponentsInChildren<engine::SpriteRenderer>(sprites, true);
    for (engine::SpriteRenderer* sprite : sprites) EXPECT_EQ(sprite->GetColor(), expected);
}

INSTANTIATE_TEST_SUITE_P(Gates, GateLooks,
                         ::testing::Values(LookCase{0, SHAPES::FLAG}, LookCase{0, SHAPES::FLAT},
                                           LookCase{1, SHAPES::FLAG}, LookCase{1, SHAPES::FLAT}));

TEST_F(GatesTest, NearestVisibleGateWinsAndTiesGoToTheFirst) {
    Build();
    Row row = MakeRow(scene, {-5, 5});
    struct Case {
        glm::vec3 at;
        int expect;
    };
    const Case cases[] = {{{-4, 0, 0}, 0}, {{6, 0, 1}, 1}, {{0, 0, 0}, 0}, {{0, 3, -2}, 0}};
    for (const Case& c : cases) EXPECT_EQ(row.gates->GetCloserGateShape(c.at), row.gate[c.expect]->Shape());

    Row hidden = MakeRow(scene, {-5, 5}, {true, false});
    EXPECT_EQ(hidden.gates->GetCloserGateShape({-5, 0, 0}), hidden.gate[1]->Shape())
        << "a hidden gate is never chosen, even right in front of it";
}

TEST_F(GatesTest, FlashGoesWhiteThenBackToTheGlowColour) {
    Build();
    Row row = MakeRow(scene, {-5, 5});
    Gate& g = *row.gate[0];
    std::vector<engine::SpriteRenderer*> sprites;
    g.References.Arrow->GetComponentsInChildren<engine::SpriteRenderer>(sprites);
    ASSERT_EQ(sprites.size(), 2u);
    g.Flash();
    for (auto* s : sprites) EXPECT_EQ(s->GetColor(), glm::vec4(1.0f));
    RunUntil(engine::Time::GameTime() + 0.09f);
    for (auto* s : sprites) EXPECT_EQ(s->GetColor(), glm::vec4(1.0f)) << "waits 0.1 s";
    RunUntil(engine::Time::GameTime() + 0.15f);
    g.Flash();  // again, half way through the fade
    for (auto* s : sprites) EXPECT_EQ(s->GetColor(), glm::vec4(1.0f));
    RunUntil(engine::Time::GameTime() + 0.09f);
    for (auto* s : sprites) EXPECT_EQ(s->GetColor(), glm::vec4(1.0f)) << "the first fade no longer writes";
    RunUntil(engine::Time::GameTime() + 0.3f);
    for (auto* s : sprites) EXPECT_EQ(s->GetColor(), g.Color());
}

// A run flashes one gate at every row the crowd enters, in the frame of the switch; once the
// first flash has filled the tween pools, the next gates' flashes take nothing from the heap.
TEST_F(GatesTest, FlashesAfterTheFirstAllocateNothing) {
    if (!test_support::AllocationCountingAvailable()) GTEST_SKIP() << "operator new is the sanitizer's here";
    Build();
    std::vector<Row> rows;
    for (int i = 0; i < 3; ++i) rows.push_back(MakeRow(scene, {-5, 5}));
    rows[0].gate[0]->Flash();
    RunUntil(engine::Time::GameTime() + 0.5f);
    for (int i = 1; i < 3; ++i) {
        Gate& gate = *rows[i].gate[i % 2];
        test_support::StartCountingAllocations();
        gate.Flash();
        EXPECT_EQ(test_support::StopCountingAllocations(), 0) << "row " << i;
        RunUntil(engine::Time::GameTime() + 0.5f);
        std::vector<engine::SpriteRenderer*> sprites;
        gate.References.Arrow->GetComponentsInChildren<engine::SpriteRenderer>(sprites, true);
        for (engine::SpriteRenderer* sprite : sprites) EXPECT_EQ(sprite->GetColor(), gate.Color());
    }
}

TEST_F(GatesTest, CrowdEnteringARowTakesTheNearerGatesShape) {
    Build();
    Step();
    Row row = MakeRow(scene, {-5, 5});
    const int idx = row.gate[0]->Shape() == SHAPES::FLAG ? 0 : 1;  // the FLAG gate
    crowd->SetPosition(row.gate[static_cast<size_t>(idx)]->GetNode().Position() + glm::vec3(0.5f, 0, 0));
    player->OnTriggerEnter(*row.gates->GetComponent<engine::Collider>());
    EXPECT_EQ(player->Shape(), SHAPES::FLAG);
}

// A row is checked when the scene file loads: the crowd could not take a shape from a row
// with no visible gate, and a third gate has no shape to be dealt.
std::string RowFile(const std::vector<bool>& hidden) {
    std::string gates;
    for (size_t i = 0; i < hidden.size(); ++i) {
        const std::string name = "G" + std::to_string(i);
        if (i > 0) gates += ", ";
        gates += R"({"name": ")" + name + R"(", "components": [{"type": "Gate", "Hidden": )" +
                 (hidden[i] ? "true" : "false") + R"(, "References": {"Glow": ")" + name + R"(/Glow", "Arrow": ")" +
                 name + R"(/Arrow"}}], "children": [{"name": "Glow", "components": [{"type": "SpriteRenderer"}]},
                 {"name": "Arrow"}]})";
    }
    return R"({"templates": {"Row": {"name": "Row", "components": [{"type": "Gates"}], "children": [)" + gates +
           "]}}}";
}

TEST(GatesSceneFile, RowsOfOneOrTwoGatesWithOneVisibleLoadAndOthersAreRefused) {
    struct Case {
        std::vector<bool> hidden;  // one entry per gate
        const char* error;         // nullptr when the row loads
    };
    const Case cases[] = {
        {{false}, nullptr},
        {{false, false}, nullptr},
        {{true, false}, nullptr},
        {{}, "a gate row needs one or two gates (one per shape); found 0"},
        {{false, false, false}, "a gate row needs one or two gates (one per shape); found 3"},
        {{true}, "a gate row needs at least one visible gate; all 1 are hidden"},
        {{true, true}, "a gate row needs at least one visible gate; all 2 are hidden"},
    };
    for (const Case& c : cases) {
        const std::string text = RowFile(c.hidden);
        if (c.error == nullptr) {
            EXPECT_NO_THROW(engine::SceneFile::Parse(text, "rows.json")) << text;
            continue;
        }
        try {
            engine::SceneFile::Parse(text, "rows.json");
            ADD_FAILURE() << "loaded: " << text;
        } catch (const engine::AssetError& e) {
            EXPECT_EQ(e.File(), "rows.json");
            EXPECT_EQ(e.JsonPath(), "/templates/Row/components/0");
            EXPECT_EQ(e.Reason(), c.error);
        }
    }
}

// The crowd's node meets a row through each of its colliders (its body and its sensor), one
// contact each, and not always in the same frame: the row is chosen once, where the crowd was
// when it first touched the row, however far it has steered before the second contact.
TEST_F(GatesTest, EachRowReachesTheCrowdOnce) {
    Build();
    Step();
    Row row = MakeRow(scene, {-5, 5});
    const int flag = row.gate[0]->Shape() == SHAPES::FLAG ? 0 : 1;
    engine::Collider& trigger = *row.gates->GetComponent<engine::Collider>();
    crowd->SetPosition(row.gate[static_cast<size_t>(flag)]->GetNode().Position());
    player->OnTriggerEnter(trigger);
    ASSERT_EQ(player->Shape(), SHAPES::FLAG);
    const int64_t switches = Plays("switch");
    crowd->SetPosition(row.gate[static_cast<size_t>(1 - flag)]->GetNode().Position());
    player->OnTriggerEnter(trigger);
    EXPECT_EQ(player->Shape(), SHAPES::FLAG);
    EXPECT_EQ(Plays("switch"), switches);

    Row next = MakeRow(scene, {-5, 5});
    const int flat = next.gate[0]->Shape() == SHAPES::FLAT ? 0 : 1;
    crowd->SetPosition(next.gate[static_cast<size_t>(flat)]->GetNode().Position());
    player->OnTriggerEnter(*next.gates->GetComponent<engine::Collider>());
    EXPECT_EQ(player->Shape(), SHAPES::FLAT) << "the next row is a row of its own";
}

}  // namespace
