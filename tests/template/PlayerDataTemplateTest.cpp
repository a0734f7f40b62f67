// Stored player data: defaults on an empty store, one instance across uses and scene reloads,
// values read once, and writes only when the app goes to the background or quits.
#include <gtest/gtest.h>

#include "engine/Prefs.h"
#include "engine/Scene.h"
#include "template/PlayerDataTemplate.h"

using namespace engine;

namespace {
// Follows player data between memory and the store. The first call to Instance creates a node of
// its own and reads the stored values; later calls return the same object, which survives scene
// loads. Key "0" holds the nickname and key "1" the best score. Tests make memory and store differ
// on purpose, so that each read shows which side a value came from.
class PlayerData : public ::testing::Test {
protected:
    void SetUp() override {
        Prefs::OpenInMemory();
        scene.AddSceneToList("level", [](Scene& s) { s.CreateNode("Level"); });
        scene.LoadSceneNow(0);
    }
    void TearDown() override { Prefs::OpenInMemory(); }
    Scene scene;
};
}  // namespace

TEST_F(PlayerData, FirstUseOnEmptyStoreGivesDefaultsOnItsOwnNode) {
    PlayerDataTemplate& data = PlayerDataTemplate::Instance();
    EXPECT_EQ(data.Nickname, "Player");
    EXPECT_EQ(data.BestScore, 0);
    Node* node = scene.Find("/[PLAYER_DATA]");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetComponent<PlayerDataTemplate>(), &data);
    EXPECT_FALSE(Prefs::HasKey("0")) << "reading writes nothing";
}

TEST_F(PlayerData, LoadsStoredValuesOnceAndKeepsOneInstanceAcrossReloads) {
    Prefs::SetString("0", "Zoe");
    Prefs::SetInt("1", 17);
    PlayerDataTemplate& data = PlayerDataTemplate::Instance();
    EXPECT_EQ(data.Nickname, "Zoe");
    EXPECT_EQ(data.BestScore, 17);

    data.BestScore = 99;  // unsaved
    // Memory now holds 99 and the store 5, so either a fresh read or a new object would show up as
    // 5.
    Prefs::SetInt("1", 5);
    EXPECT_EQ(&PlayerDataTemplate::Instance(), &data);
    EXPECT_EQ(data.BestScore, 99) << "a second use does not reload";

    // Nothing was saved before this load, so the 99 can only survive inside the object itself.
    scene.LoadSceneNow(0);
    EXPECT_EQ(&PlayerDataTemplate::Instance(), &data);
    EXPECT_EQ(data.BestScore, 99);
    EXPECT_EQ(scene.Find("/Level") != nullptr, true);
    int nodes = 0;
    // Each comparison adds 0 or 1; a total of 1 rules out both a lost node and a second one made
    // by the reload.
    for (Node* root : scene.Roots()) nodes += root->Name() == "[PLAYER_DATA]";
    EXPECT_EQ(nodes, 1);
}

TEST_F(PlayerData, SavesOnPauseAndQuitOnly) {
    PlayerDataTemplate& data = PlayerDataTemplate::Instance();
    data.BestScore = 42;
    data.Nickname = "Max";
    EXPECT_FALSE(Prefs::HasKey("1")) << "nothing is written before a pause";

    scene.SendApplicationPause(true);
    EXPECT_EQ(Prefs::GetInt("1", -1), 42);
    EXPECT_EQ(Prefs::GetString("0", ""), "Max");

    // The store still holds 42, so a write on resume would be seen as 50. The quit below then has
    // a fresh value to save.
    data.BestScore = 50;
    scene.SendApplicationPause(false);
    EXPECT_EQ(Prefs::GetInt("1", -1), 42) << "coming back writes nothing";

    scene.SendApplicationQuit();
    EXPECT_EQ(Prefs::GetInt("1", -1), 50);
}
