// Singleton look-ups: nothing found, one, two (one warning), a stale instance after a scene
// reload, the write accessor, and a look-up re-entered from inside the warning.
#include <gtest/gtest.h>

#include "engine/Log.h"
#include "engine/Scene.h"
#include "template/SingletonMB.h"

using namespace engine;

namespace {
// Exercises the look-up that finds a component in the scene and remembers it. The first call to
// Instance searches, warns if there are several candidates and stores its find; later calls return
// the stored one without searching or counting. Storing null by hand makes the next call search
// again. The tests tell the cases apart by the address returned, by the captured log lines and by
// the id of each Manager.
const std::string kWarning = "Il y a plusieurs managers du meme type sur la scène : ";

int& NextId() {
    static int id = 0;
    return id;
}

// Each object takes a fresh id, because after a reload a new object may get the address of the old
// one and addresses alone would not tell them apart.
class Manager : public SingletonMB<Manager> {
public:
    int id = ++NextId();
    // Shared by all tests and never reset, so a test has to compare it with a value taken
    // beforehand.
    static inline int destroyedSpecific = 0;

protected:
    void OnDestroySpecific() override { ++destroyedSpecific; }
};

namespace deep::er {
// Sits in nested namespaces so that the name in the warning can be checked for leftovers of them.
class Spaced : public SingletonMB<Spaced> {};
}  // namespace deep::er

class SingletonFixture : public ::testing::Test {
protected:
    Manager& AddManager(const std::string& name) {
        return scene.CreateNode(name).AddComponent<Manager>();
    }
    Scene scene;
};
}  // namespace

TEST_F(SingletonFixture, EmptySceneGivesNothingSilentlyAndSearchesAgain) {
    LogCapture log;
    EXPECT_EQ(Manager::Instance(), nullptr);
    EXPECT_TRUE(log.Lines().empty());
    Manager& m = AddManager("late");
    EXPECT_EQ(Manager::Instance(), &m) << "a read after a miss searches the scene again";
}

TEST_F(SingletonFixture, OneInstanceIsFoundWithoutWarning) {
    Manager& m = AddManager("one");
    LogCapture log;
    EXPECT_EQ(Manager::Instance(), &m);
    EXPECT_EQ(Manager::Instance(), &m);
    EXPECT_EQ(log.Count(kWarning), 0);
}

TEST_F(SingletonFixture, TwoInstancesWarnOnceWithTheSimpleClassName) {
    Manager& a = AddManager("a");
    Manager& b = AddManager("b");
    LogCapture log;
    Manager* first = Manager::Instance();
    // Which of the two is found is left open; only staying with that choice is required.
    ASSERT_TRUE(first == &a || first == &b);
    EXPECT_EQ(log.Count(kWarning + "Manager"), 1);
    EXPECT_EQ(Manager::Instance(), first);
    EXPECT_EQ(log.Count(kWarning), 1) << "a stored instance is returned without counting";

    scene.CreateNode("s1").AddComponent<deep::er::Spaced>();
    scene.CreateNode("s2").AddComponent<deep::er::Spaced>();
    // Each class keeps its own instance and gives its own warning, so this adds a second line to
    // the log.
    deep::er::Spaced::Instance();
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_EQ(log.Lines().back().text, kWarning + "Spaced") << "namespaces are left out";
    EXPECT_EQ(log.Lines().back().level, LogLevel::WARNING);
}

TEST_F(SingletonFixture, InactiveAndDestroyedInstancesDoNotCount) {
    Manager& off = AddManager("off");
    // An inactive object is passed over by the search, so the active one is the sole candidate and
    // no warning is due.
    off.GetNode().SetActive(false);
    Manager& on = AddManager("on");
    LogCapture log;
    EXPECT_EQ(Manager::Instance(), &on);
    EXPECT_EQ(log.Count(kWarning), 0);

    const int destroyedBefore = Manager::destroyedSpecific;
    // The instance must read as null as soon as the node is marked, before the flush below carries
    // out the destruction.
    scene.Destroy(on.GetNode());
    EXPECT_EQ(Manager::Instance(), nullptr) << "a node being destroyed no longer holds the instance";
    scene.FlushDestroyed();
    EXPECT_EQ(Manager::destroyedSpecific, destroyedBefore + 1) << "destruction reaches OnDestroySpecific";
}

TEST_F(SingletonFixture, SceneReloadFindsTheNewScenesInstance) {
    scene.AddSceneToList("level", [](Scene& s) { s.CreateNode("manager").AddComponent<Manager>(); });
    scene.LoadSceneNow(0);
    Manager* before = Manager::Instance();
    ASSERT_NE(before, nullptr);
    // The id is copied now because the reload destroys the object that the pointer refers to.
    const int idBefore = before->id;
    scene.LoadSceneNow(0);
    Manager* after = Manager::Instance();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after->id, idBefore);
    EXPECT_EQ(after, scene.FindObjectOfType<Manager>());
}

TEST_F(SingletonFixture, WriteAccessorAndSetActive) {
    Manager& a = AddManager("a");
    Manager& b = AddManager("b");
    // Choosing an instance by hand skips the search, so two candidates cause no warning here.
    Manager::Instance(&b);
    LogCapture log;
    EXPECT_EQ(Manager::Instance(), &b);
    EXPECT_EQ(log.Count(kWarning), 0);
    Manager::SetActive(false);
    EXPECT_FALSE(b.GetNode().ActiveSelf());
    EXPECT_TRUE(a.GetNode().ActiveSelf());
    // Forgetting b forces a new search, and b was switched off above, so only a can be found.
    Manager::Instance(nullptr);
    Manager::SetActive(false);  // found again: a is the only active one now
    EXPECT_FALSE(a.GetNode().ActiveSelf());
    Manager::SetActive(true);
    EXPECT_TRUE(a.GetNode().ActiveSelf()) << "a stored instance stays the instance while inactive";
    Manager::SetActive(false);
    // With a switched off as well and nothing stored, the search comes back empty and the call has
    // to throw.
    Manager::Instance(nullptr);
    EXPECT_THROW(Manager::SetActive(true), std::logic_error) << "no active instance is left to switch";
}

TEST_F(SingletonFixture, QuitIsRemembered) {
    AddManager("a");
    EXPECT_FALSE(Manager::IsQuitting());
    scene.SendApplicationQuit();
    EXPECT_TRUE(Manager::IsQuitting());
}

TEST_F(SingletonFixture, LookUpMayBeReenteredFromTheWarning) {
    AddManager("a");
    AddManager("b");
    Manager* inner = nullptr;
    // The sink runs in the middle of the outer look-up. If the instance were stored only after
    // warning, this inner call would search and warn again, and so on without end.
    Log::SetSink([&](LogLevel, const std::string&) { inner = Manager::Instance(); });
    Manager* outer = Manager::Instance();
    // The sink refers to a local variable, so it must be removed before the test returns.
    Log::SetSink({});
    EXPECT_NE(outer, nullptr);
    EXPECT_EQ(inner, outer);
}
