// The one-shot launch-count migration, on a store with and without the old marker, run twice.
#include <gtest/gtest.h>

#include "engine/Prefs.h"
#include "engine/Scene.h"
#include "template/Migration.h"

using namespace engine;

namespace {
// Runs the migration by adding its component to a scene and reads the store straight after, with
// no frame step. The store is shared state, so each test starts and ends with an empty one in
// memory. The marker key decides everything: without it the count stays, with it the count becomes
// 2 and the marker goes.
class MigrationFixture : public ::testing::Test {
protected:
    void SetUp() override { Prefs::OpenInMemory(); }
    void TearDown() override { Prefs::OpenInMemory(); }
    void RunMigration() { scene.CreateNode("Migration").AddComponent<Migration>(); }
    Scene scene;
};
}  // namespace

TEST_F(MigrationFixture, StoreWithoutMarkerIsLeftAlone) {
    Prefs::SetInt("Pelinor_AppLaunchCount", 7);
    RunMigration();
    EXPECT_EQ(Prefs::GetInt("Pelinor_AppLaunchCount", -1), 7);
    EXPECT_FALSE(Prefs::HasKey("first_launch"));
}

TEST_F(MigrationFixture, MarkerBecomesLaunchCountTwoOnceOnly) {
    Prefs::SetString("first_launch", "yes");
    RunMigration();
    EXPECT_EQ(Prefs::GetInt("Pelinor_AppLaunchCount", -1), 2);
    EXPECT_FALSE(Prefs::HasKey("first_launch"));

    Prefs::SetInt("Pelinor_AppLaunchCount", 3);  // the app counted on since
    // The first run removed the marker, so this one finds nothing to act on and must keep the 3.
    RunMigration();
    EXPECT_EQ(Prefs::GetInt("Pelinor_AppLaunchCount", -1), 3) << "a second start changes nothing";
}
