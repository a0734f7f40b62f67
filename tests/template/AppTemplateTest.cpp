// Start-up components: the first AppTemplate survives loads and a later one dies on creation;
// the run flags move one way; the restart callback reloads the active scene by name.
#include <gtest/gtest.h>

#include "engine/Input.h"
#include "engine/Scene.h"
#include "engine/Time.h"
#include "template/AppTemplate.h"
#include "template/GameManagerTemplate.h"
#include "template/Snippets.h"

using namespace engine;

namespace {
// Drives the start-up components through real scene loads. The fixture registers two scenes that
// differ only in the frame rate of their AppTemplate, so the rate that takes effect, 45 or 20,
// tells which one won. Tests load a scene, step frames and then read the static instances, Time
// and Input. LoadSceneNow swaps the scene at once, while LoadScene takes effect at the end of the
// next Step, so a test that uses it has to step before it looks. Time and Input outlive a scene,
// hence the resets before each test.
constexpr float kDt = 1.0f / 60.0f;

// Collects from every root into one vector, so it relies on the search appending to it. Nodes
// already marked destroyed are skipped: they may still hang in the tree without counting as
// survivors.
int CountAppTemplates(const Scene& scene) {
    std::vector<AppTemplate*> found;
    for (Node* root : scene.Roots()) root->GetComponentsInChildren<AppTemplate>(found, true);
    int n = 0;
    for (AppTemplate* a : found)
        if (!a->GetNode().IsDestroyed()) ++n;
    return n;
}

class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        Time::Reset();
        // No scene here asks for -1, so a rate of 45 read later can only come from a component
        // that has started.
        Time::SetTargetFrameRate(-1);
        Input::Reset();
        auto withApp = [](int fps) {
            // The frame rate is captured by value because the builder runs at load time, after
            // SetUp has returned.
            return [fps](Scene& s) {
                s.CreateNode("App").AddComponent<AppTemplate>().targetFPS = fps;
                s.CreateNode("Game").AddComponent<GameManagerTemplate>();
            };
        };
        scene.AddSceneToList("first", withApp(45));
        scene.AddSceneToList("second", withApp(20));
    }
    Scene scene;
};
}  // namespace

TEST_F(StartUp, FirstAppTemplateSurvivesAndLaterOnesAreDestroyed) {
    scene.LoadSceneNow(0);
    AppTemplate* first = AppTemplate::Instance.Get();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->GetNode().DontDestroyOnLoad());
    EXPECT_TRUE(Input::MultiTouchEnabled());
    // Creation alone has claimed the instance; the frame rate and the touch setting follow only
    // when the first frame starts the component.
    scene.Step(kDt);
    EXPECT_EQ(Time::TargetFrameRate(), 45);
    EXPECT_FALSE(Input::MultiTouchEnabled());

    scene.LoadScene("second");
    scene.Step(kDt);  // the load runs at the end of this frame
    // One more frame gives anything in the second scene the chance to start, so a rate still at 45
    // is meaningful.
    scene.Step(kDt);
    EXPECT_EQ(AppTemplate::Instance.Get(), first);
    EXPECT_EQ(CountAppTemplates(scene), 1);
    EXPECT_EQ(scene.Find("/App"), &first->GetNode()) << "the newcomer's whole node is gone";
    EXPECT_EQ(Time::TargetFrameRate(), 45) << "the newcomer never starts";
}

TEST_F(StartUp, SurvivorHandsOverOnceDestroyed) {
    scene.LoadSceneNow(0);
    AppTemplate* first = AppTemplate::Instance.Get();
    // No frame passes between the destruction and the load, so the hand-over must not depend on a
    // step.
    scene.Destroy(first->GetNode());
    scene.LoadSceneNow(1);
    ASSERT_NE(AppTemplate::Instance.Get(), nullptr);
    EXPECT_EQ(AppTemplate::Instance->targetFPS, 20) << "with the survivor gone, the next one takes over";
}

TEST_F(StartUp, GameFlagsMoveOneWayAndInitHappensOnce) {
    scene.LoadSceneNow(0);
    GameManagerTemplate* gm = GameManagerTemplate::Instance.Get();
    ASSERT_NE(gm, nullptr);
    EXPECT_FALSE(gm->HasGameInit);
    scene.Step(kDt);
    EXPECT_TRUE(gm->HasGameInit);
    EXPECT_FALSE(gm->HasGameStarted);
    gm->GameStart();
    gm->GameInit();
    EXPECT_TRUE(gm->HasGameStarted) << "a second GameInit must not clear the run";
    gm->GameEnd();
    // A start after the end leaves both flags set: neither call takes back what the other
    // recorded.
    gm->GameStart();
    EXPECT_TRUE(gm->HasGameEnded);
    EXPECT_TRUE(gm->HasGameStarted);

    // The flags belong to the object, so a reload clears them by replacing it. No step follows,
    // which is why even HasGameInit is still false.
    scene.LoadSceneNow(0);
    GameManagerTemplate* fresh = GameManagerTemplate::Instance.Get();
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->HasGameStarted || fresh->HasGameEnded || fresh->HasGameInit);
}

TEST_F(StartUp, RestartCallbackReloadsTheActiveSceneByName) {
    // Starts from the second scene, so a restart that just loaded the first in the list would be
    // noticed.
    scene.LoadSceneNow(1);
    const int loads = scene.LoadCount();
    GameManagerTemplate* before = GameManagerTemplate::Instance.Get();
    before->GameStart();
    Snippets snippets;
    snippets.Init();
    EXPECT_EQ(Snippets::Instance, &snippets);
    Snippets::Instance->CALLBACK_BUTTON_RestartGame();
    EXPECT_TRUE(GameManagerTemplate::Instance.Get() == before) << "the reload waits for the end of the frame";
    scene.Step(kDt);
    EXPECT_EQ(scene.LoadCount(), loads + 1);
    EXPECT_EQ(scene.ActiveSceneName(), "second");
    ASSERT_NE(GameManagerTemplate::Instance.Get(), nullptr);
    EXPECT_FALSE(GameManagerTemplate::Instance->HasGameStarted);
    // The instance is a local object, so the static pointer must be cleared before it goes out of
    // scope.
    Snippets::Instance = nullptr;
}
