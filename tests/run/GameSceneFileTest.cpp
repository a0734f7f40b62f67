// The gameplay components as a scene file names them: every type, field and reference of a small
// game scene loads, validates and runs (the crowd starts and steers on a press, the gate row is
// dealt, the hole labelled), and a broken reference names its JSON path.
#include <gtest/gtest.h>

#include "course/Hole.h"
#include "engine/Files.h"
#include "crowd/Gate.h"
#include "crowd/Gates.h"
#include "support/GameScene.h"

using namespace gametest;

namespace {

const std::string kScene = std::string(CROWD_SOURCE_DIR) + "/tests/scenes/mini_game.json";

class GameSceneFileTest : public GameScene {
protected:
    void SetUp() override {
        GameScene::SetUp();
        engine::Assets::Set<Constants>("tuning", tuning);
    }
    void TearDown() override { engine::Assets::Clear(); }
};

TEST_F(GameSceneFileTest, MiniSceneLoadsAndPlays) {
    auto file = engine::SceneFile::Load(kScene);
    file->Validate();
    scene.AddSceneToList("mini", [file](engine::Scene& s) { file->BuildInto(s); });
    scene.LoadSceneNow(0);
    Step();

    GameManager* game = GameManager::Instance.Get();
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(GameManager::Constants, tuning);
    ASSERT_NE(game->Player(), nullptr);
    EXPECT_EQ(game->Player()->LeaderBalls().size(), 1u);
    EXPECT_EQ(game->State(), STATES::HOME);
    EXPECT_EQ(UIManager::Instance->References.TextScore->GetText(), "0");
    EXPECT_EQ(UIManager::Instance->References.TextBestScore->GetText(), "scene text");

    Gates* row = scene.FindObjectOfType<Gates>();
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->GateList().size(), 2u);
    EXPECT_NE(row->GateList()[0]->Shape(), row->GateList()[1]->Shape());
    for (const engine::Ref<Gate>& gate : row->GateList())
        EXPECT_EQ(gate->Color(), gate->Shape() == SHAPES::FLAG ? glm::vec4(1, 0.5f, 0.2f, 1) : glm::vec4(0.3f, 0.8f, 1, 1))
            << "each gate glows in the authored colour of the formation it gives";

    Hole* hole = scene.FindObjectOfType<Hole>();
    ASSERT_NE(hole, nullptr);
    EXPECT_EQ(hole->Label()->GetText(), "x6");
    EXPECT_EQ(hole->Label()->GetNode().LocalScale(), glm::vec3(2.0f));

    ObjectPool* pool = PoolManager::Instance->References.BallPool.Get();
    EXPECT_EQ(pool->PoolSize(), 8);

    engine::Input::Post({engine::PointerEvent::Kind::MOUSE_DOWN, {300, 300}, 0});
    const float z0 = game->Player()->GetNode().Position().z;
    Step(10);
    EXPECT_EQ(game->State(), STATES::GAME);
    EXPECT_GT(game->Player()->GetNode().Position().z, z0);
    EXPECT_EQ(scene.Find("/CamContainer")->Position().z, game->Player()->GetNode().Position().z);

    const engine::Ref<GameManager> before(game);
    game->Reset();
    Step();
    EXPECT_EQ(GameManager::Instance->State(), STATES::HOME);
    // The allocator may hand the new one the old address; the old one's Ref tells them apart.
    EXPECT_FALSE(before) << "every component was created again";
    EXPECT_TRUE(GameManager::Instance);
}

TEST_F(GameSceneFileTest, WrongComponentAtAReferenceNamesItsPath) {
    std::string text, error;
    ASSERT_TRUE(engine::Files::ReadText(kScene, text, error)) << error;
    const std::string good = "\"Player\": \"/Crowd\"";
    ASSERT_NE(text.find(good), std::string::npos);
    text.replace(text.find(good), good.size(), "\"Player\": \"/UI\"");
    try {
        auto file = engine::SceneFile::Parse(text, "mini_game.json");
        engine::Scene s;
        file->BuildInto(s);
        FAIL() << "a reference to a node without the component must not load";
    } catch (const engine::AssetError& e) {
        EXPECT_EQ(e.JsonPath(), "/nodes/0/components/0/References/Player");
        EXPECT_NE(e.Reason().find("Player"), std::string::npos) << e.what();
    }
}

// The course width the tuning asks for must fit the scene it is played in: the final ramp must
// meet the crowd wherever it is steered, and the grounds must hold it and its thrown balls. The
// limit comes from the scene's own pieces (their size, scale and place), measured about the final
// area's own x, where the game puts it on the centre line.
TEST_F(GameSceneFileTest, CourseWiderThanTheSceneIsRefusedNamingTheTuningField) {
    std::string text, error;
    ASSERT_TRUE(engine::Files::ReadText(kScene, text, error)) << error;
    struct Case {
        const char* name;
        float courseGround, rampWidth, rampX, finalGround, finalAreaX;
        float mapXSize;
        const char* refusal;  // nullptr: loads
    };
    const Case cases[] = {
        {"fits", 26, 30, 0, 30, 0, 12, nullptr},
        {"exactly the ground", 26, 30, 0, 30, 0, 13, nullptr},
        {"wider than the ground", 26, 30, 0, 30, 0, 25,
         "MapXSize: must be at most 13 for this scene (the course's ground /Ground spans x = -13 to 13), got 25"},
        {"narrow ramp", 40, 20, 0, 30, 0, 12, "MapXSize: must be at most 10 for this scene (the final ramp /FinalJump/FinalRamp"},
        {"ramp off the centre", 40, 30, 5, 30, 0, 12, "MapXSize: must be at most 10 for this scene (the final ramp"},
        {"narrow final ground", 40, 30, 0, 22, 0, 12,
         "MapXSize: must be at most 11 for this scene (the final area's ground /FinalJump/Ground"},
        {"final area authored aside", 26, 30, 0, 30, 40, 13, nullptr},
    };
    auto box = [](float size) { return nlohmann::json{{"type", "BoxCollider"}, {"size", {size, 1, 1}}}; };
    for (const Case& c : cases) {
        nlohmann::json doc = nlohmann::json::parse(text);
        doc["templates"]["Block"] = {{"name", "Block"}, {"components", {{{"type", "Obstacle"}}}}};
        doc["templates"]["Ramp"] = {{"name", "Ramp"}};
        doc["nodes"].push_back({{"name", "Ground"}, {"tag", "Ground"}, {"scale", {c.courseGround, 1, 500}},
                                {"components", {box(1)}}});
        nlohmann::json ramp = box(c.rampWidth);
        ramp["isTrigger"] = true;
        doc["nodes"].push_back(
            {{"name", "FinalJump"},
             {"position", {c.finalAreaX, 0, 0}},
             {"children",
              {{{"name", "FinalRamp"}, {"tag", "FinalJump"}, {"position", {c.rampX, 0, 0}}, {"components", {ramp}}},
               {{"name", "Ground"}, {"tag", "Ground"}, {"scale", {c.finalGround, 1, 100}}, {"components", {box(1)}}}}}});
        doc["nodes"].push_back({{"name", "SpawnManager"},
                                {"components",
                                 {{{"type", "SpawnManager"},
                                   {"References",
                                    {{"ObstaclePrefabs", {"@Block"}},
                                     {"GatesPrefab", "@Gates"},
                                     {"JumpPrefab", "@Ramp"},
                                     {"FinalJump", "/FinalJump"}}}}}}});
        tuning->MapXSize = c.mapXSize;
        try {
            engine::SceneFile::Parse(doc.dump(), "game.json");
            EXPECT_EQ(c.refusal, nullptr) << c.name << ": loaded";
        } catch (const engine::AssetError& e) {
            ASSERT_NE(c.refusal, nullptr) << c.name << ": " << e.what();
            EXPECT_NE(e.Reason().find(c.refusal), std::string::npos) << c.name << ": " << e.what();
            EXPECT_EQ(e.JsonPath(), "/nodes/" + std::to_string(doc["nodes"].size() - 1) + "/components/0") << c.name;
        }
    }
}

}  // namespace
