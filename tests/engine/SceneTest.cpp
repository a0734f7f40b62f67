// Object model and frame order: lifecycle calls, Ref after destruction, transforms, timed calls
// and routines on the right frame at fixed dt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/epsilon.hpp>

#include "engine/Scene.h"
#include "engine/Template.h"
#include "engine/Time.h"

using namespace engine;

namespace {
constexpr float kDt = 1.0f / 60.0f;

std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

class Probe : public Component {
public:
    explicit Probe(std::string id = "p", int order = 0) : _id(std::move(id)), _order(order) {}
    int ExecutionOrder() const override { return _order; }
    void Awake() override { Calls().push_back(_id + ".Awake"); }
    void OnEnable() override { Calls().push_back(_id + ".OnEnable"); }
    void Start() override { Calls().push_back(_id + ".Start"); }
    void Update() override { Calls().push_back(_id + ".Update"); }
    void LateUpdate() override { Calls().push_back(_id + ".LateUpdate"); }
    void OnDisable() override { Calls().push_back(_id + ".OnDisable"); }
    void OnDestroy() override { Calls().push_back(_id + ".OnDestroy"); }

private:
    std::string _id;
    int _order;
};

class SceneFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Time::Reset();
        Calls().clear();
    }
    Scene scene;
};

void ExpectNear(const glm::vec3& a, const glm::vec3& b) {
    EXPECT_TRUE(glm::all(glm::epsilonEqual(a, b, 1e-4f))) << a.x << "," << a.y << "," << a.z << " vs " << b.x
                                                          << "," << b.y << "," << b.z;
}
}  // namespace

TEST_F(SceneFixture, BatchAwakensInExecutionOrderThenStartsBeforeFirstUpdate) {
    scene.BeginBatch();
    Node& a = scene.CreateNode("a");
    a.AddComponent<Probe>("late", 5);
    a.AddComponent<Probe>("first", -100);
    a.AddComponent<Probe>("mid", 0);
    EXPECT_TRUE(Calls().empty()) << "construction and binding come before any Awake";
    scene.EndBatch();
    scene.Step(kDt);
    const std::vector<std::string> expected{
        "first.Awake", "first.OnEnable", "mid.Awake",  "mid.OnEnable", "late.Awake", "late.OnEnable",
        "late.Start",  "first.Start",    "mid.Start",  "late.Update",  "first.Update", "mid.Update",
        "late.LateUpdate", "first.LateUpdate", "mid.LateUpdate"};
    EXPECT_EQ(Calls(), expected);
}

// An Awake that builds a batch of its own (a pool filled on waking): that batch wakes at once and
// whole, then the outer one goes on where it was.
class Nester : public Component {
public:
    int ExecutionOrder() const override { return 1; }
    void Awake() override {
        Calls().push_back("nester.Awake");
        GetScene().BeginBatch();
        Node& inner = GetScene().CreateNode("inner");
        inner.AddComponent<Probe>("i1", 2);
        inner.AddComponent<Probe>("i0", 0);
        GetScene().EndBatch();
    }
};

// Many with the same order wake in creation order, as a stable sort would have them.
TEST_F(SceneFixture, BatchWakesTiesInCreationOrderAndANestedBatchInsideIt) {
    scene.BeginBatch();
    Node& a = scene.CreateNode("a");
    std::vector<std::string> expected[3];
    for (int i = 0; i < 40; ++i) {
        const int order = (i * 7) % 3;
        const std::string id = "p" + std::to_string(i);
        a.AddComponent<Probe>(id, order);
        expected[order].push_back(id + ".Awake");
    }
    a.AddComponent<Nester>();
    scene.EndBatch();
    std::vector<std::string> want = expected[0];
    want.push_back("nester.Awake");
    want.insert(want.end(), {"i0.Awake", "i1.Awake"});
    want.insert(want.end(), expected[2].begin(), expected[2].end());
    want.insert(want.begin() + static_cast<std::ptrdiff_t>(expected[0].size()), expected[1].begin(), expected[1].end());
    std::vector<std::string> awakes;
    for (const std::string& c : Calls())
        if (c.ends_with(".Awake")) awakes.push_back(c);
    EXPECT_EQ(awakes, want);
}

// A pool member's shape: probes of several orders on the root, one on a child, and one on a child
// authored inactive, which must not wake with the rest.
class ProbeTemplate : public Template {
public:
    ProbeTemplate() : Template("Probes") {}
    Node& Build(Scene& scene, Node* parent) const override {
        Node& root = scene.CreateNode("member", parent);
        root.AddComponent<Probe>("late", 5);
        root.AddComponent<Probe>("first", -100);
        scene.CreateNode("child", &root).AddComponent<Probe>("child", 0);
        Node& asleep = scene.CreateNode("asleep", &root);
        asleep.AddComponent<Probe>("asleep", 0);
        asleep.SetActive(false);
        return root;
    }
};

// An idle clone built without being switched on and off must be one the game cannot tell from an
// Instantiate followed by SetActive(false), apart from the OnEnable and OnDisable between: the same
// Awakes in the same order at the same time, the same calls when it is taken and in the frame after,
// and, inside an open batch, no Awake either way.
TEST_F(SceneFixture, InstantiateInactiveIsInstantiateThenSwitchOffWithoutTheEnablingBetween) {
    const ProbeTemplate tpl;
    struct Record {
        std::vector<std::string> fill, take;
    };
    const auto play = [&](bool inactive, bool inBatch) {
        Scene s;
        Time::Reset();
        Calls().clear();
        Record r;
        if (inBatch) s.BeginBatch();
        Node* member = nullptr;
        if (inactive) {
            member = &s.InstantiateInactive(tpl);
        } else {
            member = &s.Instantiate(tpl);
            member->SetActive(false);
        }
        if (inBatch) s.EndBatch();
        EXPECT_FALSE(member->ActiveSelf());
        EXPECT_FALSE(member->Child(0).ActiveInHierarchy());
        r.fill = Calls();
        Calls().clear();
        s.Step(kDt);  // an idle member starts nothing
        member->SetActive(true);
        s.Step(kDt);
        r.take = Calls();
        return r;
    };
    for (bool inBatch : {false, true}) {
        SCOPED_TRACE(inBatch ? "inside an open batch" : "outside a batch");
        const Record pair = play(false, inBatch), idle = play(true, inBatch);
        std::vector<std::string> awakes;
        for (const std::string& c : pair.fill)
            if (c.ends_with(".Awake")) awakes.push_back(c);
        EXPECT_EQ(idle.fill, awakes);
        EXPECT_EQ(idle.take, pair.take);
        if (inBatch) {
            EXPECT_TRUE(pair.fill.empty()) << "a clone switched off inside a batch wakes when it is taken";
        } else {
            EXPECT_EQ(idle.fill, (std::vector<std::string>{"first.Awake", "child.Awake", "late.Awake"}));
            EXPECT_NE(pair.fill, awakes) << "the pair enables and disables in between";
        }
        EXPECT_NE(std::find(idle.take.begin(), idle.take.end(), "late.Start"), idle.take.end());
    }
}

// A Start that enables or creates components: one further on in creation order starts in the same
// phase, one already passed or just created starts in the next frame's, before its first update.
class Starter : public Component {
public:
    void Start() override {
        Calls().push_back("starter.Start");
        for (Component* c : enable) c->SetEnabled(true);
        GetNode().AddComponent<Probe>("created");
    }
    std::vector<Component*> enable;
};

// "before" and "after" disabled around a Starter that enables both and creates "created".
void AddStarterBetweenDisabledProbes(Scene& s) {
    Node& n = s.CreateNode("n");
    Probe& before = n.AddComponent<Probe>("before");
    before.SetEnabled(false);
    Starter& starter = n.AddComponent<Starter>();
    Probe& after = n.AddComponent<Probe>("after");
    after.SetEnabled(false);
    starter.enable = {&before, &after};
}

// The Start and Update calls recorded since the last call, which clears the record.
std::vector<std::string> TakeStartsAndUpdates() {
    std::vector<std::string> out;
    for (const std::string& c : Calls())
        if (c.ends_with(".Start") || c.ends_with(".Update")) out.push_back(c);
    Calls().clear();
    return out;
}

TEST_F(SceneFixture, StartPhaseReachesComponentsEnabledAheadOfItOnly) {
    AddStarterBetweenDisabledProbes(scene);
    scene.Step(kDt);
    EXPECT_EQ(TakeStartsAndUpdates(), (std::vector<std::string>{"starter.Start", "after.Start", "after.Update"}));
    scene.Step(kDt);
    EXPECT_EQ(TakeStartsAndUpdates(), (std::vector<std::string>{"before.Start", "created.Start", "before.Update",
                                                                "after.Update", "created.Update"}));
}

// One woken by a Start ahead of the walk but behind others still waiting takes its place among
// them: the phase starts every one of them in creation order, none is put off to the next frame.
class Activator : public Component {
public:
    void Start() override {
        Calls().push_back("activator.Start");
        if (target) target->SetActive(true);
        for (Node* t : more) t->SetActive(true);
    }
    Node* target = nullptr;
    std::vector<Node*> more;
};

TEST_F(SceneFixture, StartPhaseSlotsAComponentWokenBehindWaitingOnesIntoCreationOrder) {
    Node& n = scene.CreateNode("n");
    Node& sleeping = scene.CreateNode("sleeping");
    sleeping.SetActive(false);
    n.AddComponent<Activator>().target = &sleeping;
    n.AddComponent<Probe>("second");
    sleeping.AddComponent<Probe>("third");
    n.AddComponent<Probe>("fourth");
    scene.Step(kDt);
    std::vector<std::string> starts;
    for (const std::string& c : Calls())
        if (c.ends_with(".Start")) starts.push_back(c);
    EXPECT_EQ(starts, (std::vector<std::string>{"activator.Start", "second.Start", "third.Start", "fourth.Start"}));
}

// The update phases skip members whose OnEnable has not run without reading them, by marks kept
// beside their lists: an Update that turns later members off and on, after earlier members were
// removed from the lists, still reaches exactly the ones enabled when their turn comes.
class Toggler : public Component {
public:
    void Update() override {
        if (act) act();
    }
    std::function<void()> act;
};

TEST_F(SceneFixture, UpdatePhasesReachExactlyWhatIsEnabledWhenItsTurnComes) {
    Node& n = scene.CreateNode("n");
    Toggler& toggler = n.AddComponent<Toggler>();
    Node& gone = scene.CreateNode("gone");
    gone.AddComponent<Probe>("gone");
    Probe& a = n.AddComponent<Probe>("a");
    Probe& b = n.AddComponent<Probe>("b");
    Probe& c = n.AddComponent<Probe>("c");
    auto updates = [] {
        std::vector<std::string> out;
        for (const std::string& call : Calls())
            if (call.ends_with("Update")) out.push_back(call);
        Calls().clear();
        return out;
    };
    scene.Step(kDt);
    updates();
    scene.Destroy(gone);  // the lists lose a member ahead of the rest at the end of this frame
    b.SetEnabled(false);
    scene.Step(kDt);
    EXPECT_EQ(updates(), (std::vector<std::string>{"a.Update", "c.Update", "a.LateUpdate", "c.LateUpdate"}));
    toggler.act = [&] {
        a.SetEnabled(false);
        b.SetEnabled(true);
    };
    scene.Step(kDt);
    EXPECT_EQ(updates(), (std::vector<std::string>{"b.Update", "c.Update", "b.LateUpdate", "c.LateUpdate"}));
    toggler.act = [&] { c.SetEnabled(false); };
    a.SetEnabled(true);
    scene.Step(kDt);
    EXPECT_EQ(updates(), (std::vector<std::string>{"a.Update", "b.Update", "a.LateUpdate", "b.LateUpdate"}));
}

// Several woken at once, latest first, each lands in its own place among those waiting.
TEST_F(SceneFixture, StartPhaseSlotsSeveralWokenInAnyOrderIntoCreationOrder) {
    Node& n = scene.CreateNode("n");
    Node& a = scene.CreateNode("a");
    Node& b = scene.CreateNode("b");
    a.SetActive(false);
    b.SetActive(false);
    Activator& activator = n.AddComponent<Activator>();
    activator.more = {&b, &a};
    n.AddComponent<Probe>("w1");
    a.AddComponent<Probe>("a");
    n.AddComponent<Probe>("w2");
    b.AddComponent<Probe>("b");
    n.AddComponent<Probe>("w3");
    scene.Step(kDt);
    std::vector<std::string> starts;
    for (const std::string& c : Calls())
        if (c.ends_with(".Start")) starts.push_back(c);
    EXPECT_EQ(starts, (std::vector<std::string>{"activator.Start", "w1.Start", "a.Start", "w2.Start", "b.Start",
                                                "w3.Start"}));
}

// A start that fills a pool and then hands out its members, as the first frame of a run does:
// what it created, switched off and on again in any order, starts in the next frame, in creation
// order, once each.
class Filler : public Component {
public:
    void Start() override {
        Calls().push_back("filler.Start");
        std::vector<Node*> members;
        for (int i = 0; i < 4; ++i) {
            Node& m = GetScene().CreateNode("m" + std::to_string(i));
            m.AddComponent<Probe>("m" + std::to_string(i));
            m.SetActive(false);
            members.push_back(&m);
        }
        for (int i : {2, 0, 3, 0}) {
            members[static_cast<size_t>(i)]->SetActive(true);
            if (i == 0) members[0]->SetActive(false);
        }
        members[0]->SetActive(true);
    }
};

TEST_F(SceneFixture, StartPhasePutsWhatAStartCreatedAndWokeOffToTheNextFrameInCreationOrder) {
    Node& n = scene.CreateNode("n");
    n.AddComponent<Filler>();
    n.AddComponent<Probe>("after");
    scene.Step(kDt);
    EXPECT_EQ(TakeStartsAndUpdates(), (std::vector<std::string>{"filler.Start", "after.Start", "after.Update"}));
    scene.Step(kDt);
    EXPECT_EQ(TakeStartsAndUpdates(), (std::vector<std::string>{"m0.Start", "m2.Start", "m3.Start", "after.Update",
                                                                "m0.Update", "m2.Update", "m3.Update"}));
}

// The start phase run while the program loads stands in for the first frame's: that frame starts
// nothing and what the starts created or enabled behind them starts in the frame after, as it
// did when the first frame ran the phase; a load after it starts its content in the next frame.
TEST_F(SceneFixture, StartPendingRunsTheFirstFramesStartsAndLeavesTheRestWhereTheyWere) {
    scene.AddSceneToList("main", AddStarterBetweenDisabledProbes);
    auto starts = TakeStartsAndUpdates;
    scene.LoadSceneNow(0);
    scene.StartPending();
    EXPECT_EQ(starts(), (std::vector<std::string>{"starter.Start", "after.Start"}));
    scene.Step(kDt);
    EXPECT_EQ(starts(), (std::vector<std::string>{"after.Update"}));
    scene.Step(kDt);
    EXPECT_EQ(starts(), (std::vector<std::string>{"before.Start", "created.Start", "before.Update", "after.Update",
                                                  "created.Update"}));

    scene.StartPending();  // nothing waits
    scene.LoadSceneNow(0);
    scene.Step(kDt);
    EXPECT_EQ(starts(), (std::vector<std::string>{"starter.Start", "after.Start", "after.Update"}));
}

TEST_F(SceneFixture, DeactivationDisablesAndDestroyIsDeferred) {
    Node& parent = scene.CreateNode("parent");
    Node& child = scene.CreateNode("child", &parent);
    Probe& probe = child.AddComponent<Probe>("c");
    Ref<Probe> ref(probe);
    Ref<Node> nodeRef(child);
    scene.Step(kDt);
    Calls().clear();

    parent.SetActive(false);
    EXPECT_FALSE(child.ActiveInHierarchy());
    EXPECT_TRUE(child.ActiveSelf());
    scene.Step(kDt);
    EXPECT_EQ(Calls(), std::vector<std::string>{"c.OnDisable"});

    parent.SetActive(true);
    Calls().clear();
    scene.Destroy(parent);
    EXPECT_TRUE(ref) << "destruction waits for the end of the frame";
    scene.Step(kDt);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"c.OnDisable", "c.OnDestroy"}));
    EXPECT_FALSE(ref);
    EXPECT_FALSE(nodeRef);
    EXPECT_EQ(scene.NodeCount(), 0u);
}

TEST_F(SceneFixture, InactiveNodeAwakensOnlyWhenActivated) {
    Node& n = scene.CreateNode("n");
    n.SetActive(false);
    n.AddComponent<Probe>("x");
    EXPECT_TRUE(Calls().empty());
    n.SetActive(true);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"x.Awake", "x.OnEnable"}));
}

// Children leave their parent's list from where they were put (a crowd moves thousands in and
// out of its pool's list); the others keep their order, and every node is found in its place.
TEST_F(SceneFixture, ChildrenLeaveFromAnywhereAndTheRestKeepTheirOrder) {
    Node& pool = scene.CreateNode("pool");
    Node& other = scene.CreateNode("other");
    std::vector<Node*> kids;
    for (int i = 0; i < 8; ++i) kids.push_back(&scene.CreateNode(std::to_string(i), &pool));
    auto names = [](const Node& parent) {
        std::string out;
        for (const Node* c : parent.Children()) out += c->Name();
        return out;
    };
    for (int i : {1, 6, 3}) kids[static_cast<size_t>(i)]->SetParent(&other);
    EXPECT_EQ(names(pool), "02457");
    EXPECT_EQ(names(other), "163");
    kids[1]->SetParent(&pool);
    kids[7]->SetParent(&other);
    EXPECT_EQ(names(pool), "02451");
    EXPECT_EQ(names(other), "637");
    for (size_t i = 0; i < pool.ChildCount(); ++i) EXPECT_EQ(pool.Child(i).SiblingIndex(), static_cast<int>(i));
    for (size_t i = 0; i < other.ChildCount(); ++i) EXPECT_EQ(other.Child(i).SiblingIndex(), static_cast<int>(i));
    scene.Destroy(*kids[4]);
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(names(pool), "0251");
    for (Node* k : {kids[0], kids[2], kids[5], kids[1]}) k->SetParent(nullptr);
    EXPECT_EQ(pool.ChildCount(), 0u);
    EXPECT_EQ(scene.Roots().back(), kids[1]);
}

// Thousands of moves between parents with the lists read only now and then, so that many
// leavers pile up between reads: each read gives the order that erasing every leaver at once
// gives, each child's SiblingIndex is its place, and a parent moved in between still moves every
// child it has (its list holding the leavers' places at the time).
TEST_F(SceneFixture, ChildOrderAfterManyMovesIsWhatErasingEachLeaverGives) {
    std::vector<Node*> parents{&scene.CreateNode("a"), &scene.CreateNode("b"), &scene.CreateNode("c")};
    std::vector<std::vector<Node*>> model(parents.size());
    std::vector<Node*> kids;
    std::vector<size_t> home;
    for (int i = 0; i < 96; ++i) {
        const size_t p = static_cast<size_t>(i) % 2;  // c starts empty
        kids.push_back(&scene.CreateNode(std::to_string(i), parents[p]));
        model[p].push_back(kids.back());
        home.push_back(p);
    }
    std::mt19937 rng(11);
    for (int step = 1; step <= 3000; ++step) {
        const size_t k = rng() % kids.size();
        // Mostly towards c, so a and b are left with many holes before they are read again.
        const size_t to = rng() % 4 == 0 ? rng() % 2 : 2;
        if (to != home[k]) {
            auto& from = model[home[k]];
            from.erase(std::find(from.begin(), from.end(), kids[k]));
            model[to].push_back(kids[k]);
            home[k] = to;
        }
        kids[k]->SetParent(parents[to], false);
        if (step % 10 == 0) {
            // Moved before any read of the list: every child of the parent follows.
            Node& moved = *parents[rng() % parents.size()];
            const glm::vec3 at(static_cast<float>(step), 0.0f, 0.0f);
            moved.SetPosition(at);
            for (size_t i = 0; i < kids.size(); ++i) {
                if (parents[home[i]] == &moved) {
                    ASSERT_EQ(kids[i]->Position(), at) << step;
                }
            }
        }
        if (step % 97 == 0 || step == 3000) {
            for (size_t p = 0; p < parents.size(); ++p) {
                ASSERT_EQ(parents[p]->Children(), model[p]) << "parent " << p << " after " << step << " moves";
                for (size_t i = 0; i < model[p].size(); ++i) ASSERT_EQ(model[p][i]->SiblingIndex(), static_cast<int>(i));
            }
        }
    }
    // Hierarchy lookups walk the same order.
    ASSERT_FALSE(model[2].empty());
    EXPECT_EQ(parents[2]->Find(model[2].front()->Name()), model[2].front());
    EXPECT_EQ(&parents[2]->Child(parents[2]->ChildCount() - 1), model[2].back());
}

TEST_F(SceneFixture, ReparentKeepsWorldPoseOrLocalPose) {
    Node& parent = scene.CreateNode("parent");
    parent.SetLocalPosition({10, 0, 0});
    parent.SetLocalEulerAngles({0, 90, 0});
    parent.SetLocalScale(glm::vec3(2.0f));
    Node& child = scene.CreateNode("child");
    child.SetLocalPosition({0, 0, 1});

    child.SetParent(&parent, true);
    ExpectNear(child.Position(), {0, 0, 1});
    ExpectNear(child.LocalPosition(), {-0.5f, 0, -5});

    Node& other = scene.CreateNode("other");
    other.SetLocalPosition({0, 0, 1});
    other.SetParent(&parent, false);
    ExpectNear(other.LocalPosition(), {0, 0, 1});
    // Yaw 90 turns +z into +x; scale 2 doubles the offset.
    ExpectNear(other.Position(), {12, 0, 0});
}

TEST_F(SceneFixture, EulerAppliesZThenXThenYAndReadsIn0To360) {
    Node& n = scene.CreateNode("n");
    n.SetLocalEulerAngles({90, 90, 0});
    // x 90 pitches forward down; then y 90 yaws: forward ends pointing down.
    ExpectNear(n.Forward(), {0, -1, 0});
    n.SetLocalEulerAngles({0, 0, 90});
    n.SetParent(nullptr);
    Node& m = scene.CreateNode("m");
    m.SetLocalEulerAngles({30, 45, 60});
    ExpectNear(m.LocalEulerAngles(), {30, 45, 60});
    m.SetLocalEulerAngles({-10, -20, 0});
    ExpectNear(m.LocalEulerAngles(), {350, 340, 0});
    // z first, then x: a z roll of 90 followed by x 90 maps up (0,1,0) to (-1,0,0)... checked by matrix.
    m.SetLocalEulerAngles({90, 0, 90});
    ExpectNear(m.Up(), glm::vec3(EulerToQuat({0, 0, 0}) * glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0)) *
                                 glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1)) * glm::vec3(0, 1, 0)));
}

TEST_F(SceneFixture, LookupsFollowHierarchyOrder) {
    Node& root = scene.CreateNode("root");
    Node& a = scene.CreateNode("a", &root);
    Node& b = scene.CreateNode("b", &root);
    Node& a1 = scene.CreateNode("a1", &a);
    Probe& pa1 = a1.AddComponent<Probe>("a1");
    Probe& pb = b.AddComponent<Probe>("b");
    EXPECT_EQ(root.GetComponentInChildren<Probe>(), &pa1);
    a.SetActive(false);
    EXPECT_EQ(root.GetComponentInChildren<Probe>(), &pb);
    EXPECT_EQ(root.GetComponentInChildren<Probe>(true), &pa1);
    std::vector<Probe*> all;
    root.GetComponentsInChildren(all, true);
    EXPECT_EQ(all, (std::vector<Probe*>{&pa1, &pb}));
    EXPECT_EQ(a1.GetComponentInParent<Probe>(), &pa1);
    EXPECT_EQ(scene.Find("/root/a/a1"), &a1);
    EXPECT_EQ(root.Find("a/a1"), &a1);
}

namespace {
class Timed : public Component {
public:
    std::vector<int64_t> fired;
    std::vector<int64_t> resumed;
    void Fire() { fired.push_back(Time::FrameCount()); }
    Routine Wait(float seconds) {
        resumed.push_back(Time::FrameCount());
        co_await WaitForSeconds{seconds};
        resumed.push_back(Time::FrameCount());
        co_await NextFrame{};
        resumed.push_back(Time::FrameCount());
    }
};
}  // namespace

TEST_F(SceneFixture, TimedCallsAndRoutinesFireOnTheDueFrame) {
    Node& n = scene.CreateNode("n");
    Timed& t = n.AddComponent<Timed>();
    scene.Step(kDt);  // frame 1, time 1/60
    t.Invoke("fire", 0.5f, [&t] { t.Fire(); });
    t.StartCoroutine(t.Wait(0.5f));
    EXPECT_TRUE(t.IsInvoking("fire"));
    for (int i = 0; i < 40; ++i) scene.Step(kDt);
    // Scheduled at frame 1 for +0.5 s = 30 frames later.
    EXPECT_EQ(t.fired, std::vector<int64_t>{31});
    EXPECT_EQ(t.resumed, (std::vector<int64_t>{1, 31, 32}));
    EXPECT_FALSE(t.IsInvoking("fire"));
}

TEST_F(SceneFixture, CancelledCallAndStoppedRoutinesNeverRun) {
    Node& n = scene.CreateNode("n");
    Timed& t = n.AddComponent<Timed>();
    t.Invoke("fire", 0.1f, [&t] { t.Fire(); });
    t.CancelInvoke("fire");
    t.StartCoroutine(t.Wait(0.1f));
    n.SetActive(false);  // deactivating the node stops its routines
    n.SetActive(true);
    for (int i = 0; i < 20; ++i) scene.Step(kDt);
    EXPECT_TRUE(t.fired.empty());
    EXPECT_EQ(t.resumed.size(), 1u);
    t.StartCoroutine(t.Wait(0.1f));
    t.StopAllCoroutines();
    for (int i = 0; i < 20; ++i) scene.Step(kDt);
    EXPECT_EQ(t.resumed.size(), 2u);
    EXPECT_EQ(scene.RoutineCount(), 0u);
}

// A component keeps count of its running routines so that deactivating one without any looks
// through nothing; the count must follow routines that end on their own and ones stopped.
TEST_F(SceneFixture, DeactivationStopsTheRoutinesLeftAfterOthersEnded) {
    Node& n = scene.CreateNode("n");
    Timed& t = n.AddComponent<Timed>();
    t.StartCoroutine(t.Wait(0.05f));  // ends within a few frames
    t.StartCoroutine(t.Wait(1.0f));
    RoutineHandle stopped = t.StartCoroutine(t.Wait(1.0f));
    t.StopCoroutine(stopped);
    for (int i = 0; i < 10; ++i) scene.Step(kDt);
    ASSERT_EQ(t.resumed.size(), 5u) << "two starts, the short one's two resumes, the stopped one's start";
    ASSERT_EQ(scene.RoutineCount(), 1u);
    n.SetActive(false);
    n.SetActive(true);
    for (int i = 0; i < 80; ++i) scene.Step(kDt);
    EXPECT_EQ(t.resumed.size(), 5u) << "the long routine was stopped with its node";
    EXPECT_EQ(scene.RoutineCount(), 0u);
}

TEST_F(SceneFixture, LoadSceneRebuildsAllButKeptNodes) {
    int builds = 0;
    scene.AddSceneToList("main", [&builds](Scene& s) {
        ++builds;
        s.CreateNode("level").AddComponent<Probe>("level");
    });
    scene.AddSceneToList("other", [](Scene& s) { s.CreateNode("other"); });
    scene.LoadSceneNow(0);
    Node& keep = scene.CreateNode("keep");
    keep.SetDontDestroyOnLoad(true);
    Ref<Node> level(scene.Find("level"));
    scene.LoadScene("main");
    scene.Step(kDt);
    EXPECT_EQ(builds, 2);
    EXPECT_FALSE(level);
    EXPECT_NE(scene.Find("level"), nullptr);
    EXPECT_EQ(scene.Find("keep"), &keep);
    EXPECT_THROW(scene.LoadScene("missing"), std::invalid_argument);
    scene.LoadScene(1);
    scene.Step(kDt);
    EXPECT_EQ(scene.ActiveSceneName(), "other");
    EXPECT_EQ(scene.Find("level"), nullptr);
}

namespace {
class SelfStopper : public Component {
public:
    int after = 0;
    Routine HideSelf() {
        co_await NextFrame{};
        GetNode().SetActive(false);  // stops this very routine while it runs
        ++after;
    }
    Routine HideNow() {
        GetNode().SetActive(false);  // before its first wait, inside the routine that started it
        ++after;
        co_return;
    }
    Routine Nested(Routine inner) {
        StartCoroutine(std::move(inner));
        ++after;
        co_await NextFrame{};
        ++after;
    }
};
}  // namespace

TEST_F(SceneFixture, RoutineMayStopItselfWhileRunning) {
    Node& n = scene.CreateNode("n");
    SelfStopper& s = n.AddComponent<SelfStopper>();
    s.StartCoroutine(s.HideSelf());
    for (int i = 0; i < 3; ++i) scene.Step(kDt);
    EXPECT_FALSE(n.ActiveSelf());
    EXPECT_EQ(s.after, 1) << "the rest of the step runs; the routine is released once it ends";
    EXPECT_EQ(scene.RoutineCount(), 0u);

    n.SetActive(true);
    s.after = 0;
    s.StartCoroutine(s.Nested(s.HideNow()));
    EXPECT_FALSE(n.ActiveSelf());
    for (int i = 0; i < 3; ++i) scene.Step(kDt);
    EXPECT_EQ(s.after, 2) << "the outer routine finished its step and was then released";
    EXPECT_EQ(scene.RoutineCount(), 0u);
}

// MoveTo stands in for SetPosition on the crowd's hot path: the pose it leaves must be the very
// bits SetPosition and a later read give, or a run would drift from what it was.
TEST_F(SceneFixture, MoveToLeavesTheBitsSetPositionGives) {
    struct Case {
        const char* name;
        bool parented;
        bool readFirst;  // a clean pose is written in place, a dirty one recomputed
    };
    const Case cases[] = {
        {"root, clean", false, true},
        {"root, dirty", false, false},
        {"turned scaled parent, clean", true, true},
        {"turned scaled parent, dirty", true, false},
    };
    Node& grand = scene.CreateNode("grand");
    grand.SetLocalPosition({3.3f, -1.7f, 12.9f});
    grand.SetLocalEulerAngles({0.0f, 37.0f, 0.0f});
    Node& parent = scene.CreateNode("parent");
    parent.SetParent(&grand, false);
    parent.SetLocalPosition({-0.37f, 0.11f, 5.03f});
    parent.SetLocalEulerAngles({11.0f, 0.0f, 4.0f});
    parent.SetLocalScale({1.3f, 0.7f, 1.1f});
    const glm::vec3 targets[] = {{0.1f, 0.2f, 0.3f}, {-7.77f, 0.5f, 1234.567f}, {1e-3f, -3.0f, -0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node& moved = scene.CreateNode("moved");
        Node& set = scene.CreateNode("set");
        Node& movedChild = scene.CreateNode("movedChild");
        Node& setChild = scene.CreateNode("setChild");
        for (Node* n : {&moved, &set}) {
            if (c.parented) n->SetParent(&parent, false);
            n->SetLocalPosition({0.4f, -0.2f, 9.0f});
            n->SetLocalEulerAngles({0.0f, 20.0f, 0.0f});
        }
        movedChild.SetParent(&moved, false);
        setChild.SetParent(&set, false);
        movedChild.SetLocalPosition({0.0f, 0.3f, -0.5f});
        setChild.SetLocalPosition({0.0f, 0.3f, -0.5f});
        for (const glm::vec3& p : targets) {
            if (c.readFirst) {
                moved.Position();
                movedChild.Position();
            }
            const uint64_t before = moved.PoseVersion();
            const glm::vec3 got = moved.MoveTo(p);
            set.SetPosition(p);
            const glm::vec3 want = set.Position();
            EXPECT_NE(moved.PoseVersion(), before);
            EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
            EXPECT_EQ(std::memcmp(&moved.LocalPosition(), &set.LocalPosition(), sizeof(glm::vec3)), 0);
            EXPECT_EQ(std::memcmp(&moved.LocalToWorld(), &set.LocalToWorld(), sizeof(glm::mat4)), 0);
            EXPECT_EQ(std::memcmp(&movedChild.LocalToWorld(), &setChild.LocalToWorld(), sizeof(glm::mat4)), 0);
            EXPECT_EQ(moved.Rotation(), set.Rotation());
            EXPECT_EQ(moved.LossyScale(), set.LossyScale());
        }
        // Moves in a row with the child unread in between (its marks are not walked again).
        for (const glm::vec3& p : targets) {
            moved.MoveTo(p);
            set.SetPosition(p);
        }
        EXPECT_EQ(std::memcmp(&movedChild.LocalToWorld(), &setChild.LocalToWorld(), sizeof(glm::mat4)), 0);
        // The parent moving later still carries the moved node and its child along.
        grand.SetLocalPosition(grand.LocalPosition() + glm::vec3(1.0f, 0.0f, 0.0f));
        EXPECT_EQ(std::memcmp(&movedChild.LocalToWorld(), &setChild.LocalToWorld(), sizeof(glm::mat4)), 0);
        EXPECT_EQ(std::memcmp(&moved.WorldToLocal(), &set.WorldToLocal(), sizeof(glm::mat4)), 0);
    }
}

// A sync that skips re-reading the turn and scale while BasisVersion stays must never miss a
// change of either, from the node itself or from above; a move leaves both, and the version.
TEST_F(SceneFixture, BasisVersionChangesWithEveryTurnOrScaleAndNotWithAMove) {
    Node& grand = scene.CreateNode("grand");
    Node& parent = scene.CreateNode("parent");
    parent.SetParent(&grand, false);
    parent.SetLocalPosition({1.0f, 2.0f, 3.0f});
    Node& node = scene.CreateNode("node");
    node.SetParent(&parent, false);
    Node& other = scene.CreateNode("other");
    other.SetLocalEulerAngles({0.0f, 10.0f, 0.0f});
    struct Step {
        const char* name;
        std::function<void()> act;
        bool move;  // only moves the node: the basis must stay
    };
    const Step steps[] = {
        {"move", [&] { node.MoveTo({0.5f, 0.0f, 7.0f}); }, true},
        {"move again", [&] { node.MoveTo({0.6f, 0.1f, 7.5f}); }, true},
        {"turn", [&] { node.SetLocalEulerAngles({0.0f, 30.0f, 0.0f}); }, false},
        {"move after the turn", [&] { node.MoveTo({0.7f, 0.1f, 8.0f}); }, true},
        {"scale", [&] { node.SetLocalScale(glm::vec3(1.5f)); }, false},
        {"parent turned", [&] { parent.SetLocalEulerAngles({5.0f, 0.0f, 0.0f}); }, false},
        {"grandparent scaled", [&] { grand.SetLocalScale({2.0f, 1.0f, 1.0f}); }, false},
        {"move under a scaled parent", [&] { node.MoveTo({-3.0f, 0.0f, 2.0f}); }, true},
        {"re-parented keeping the world pose", [&] { node.SetParent(&other, true); }, false},
        {"world turn set", [&] { node.SetRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f)); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const uint64_t basis = node.BasisVersion(), pose = node.PoseVersion();
        const glm::quat rotation = node.Rotation();
        const glm::vec3 scale = node.LossyScale();
        step.act();
        const glm::quat rotationNow = node.Rotation();
        const glm::vec3 scaleNow = node.LossyScale();
        const bool changed = std::memcmp(&rotation, &rotationNow, sizeof rotation) != 0 ||
                             std::memcmp(&scale, &scaleNow, sizeof scale) != 0;
        EXPECT_NE(node.PoseVersion(), pose);
        if (changed) {
            EXPECT_NE(node.BasisVersion(), basis);
        }
        if (step.move) {
            EXPECT_FALSE(changed);
            EXPECT_EQ(node.BasisVersion(), basis);
        }
    }
}

namespace {
int& Freed() {
    static int freed = 0;
    return freed;
}
class Counted : public Component {
public:
    ~Counted() override { ++Freed(); }
    void OnDestroy() override { ++destroyed; }
    static inline int destroyed = 0;
};
}  // namespace

// A node's pose is laid out by cache line, so its memory must start on one whichever way the heap
// hands it out: between blocks of other sizes, and again once freed nodes' memory is reused.
TEST_F(SceneFixture, NodesStartOnTheirAlignmentWhateverTheHeapHandsOut) {
    std::vector<std::string> between;
    for (int round = 0; round < 2; ++round) {
        std::vector<Node*> made;
        for (int i = 0; i < 500; ++i) {
            Node& n = scene.CreateNode(std::string(static_cast<size_t>(i % 40), 'n'), made.empty() ? nullptr : made.back());
            n.AddComponent<Probe>();
            between.emplace_back(static_cast<size_t>(i % 97), 'x');
            made.push_back(&n);
        }
        for (Node* n : made) ASSERT_EQ(reinterpret_cast<uintptr_t>(n) % alignof(Node), 0u) << "round " << round;
        scene.Destroy(*made.front());
        for (int f = 0; f < 8; ++f) scene.Step(kDt);
    }
}

TEST_F(SceneFixture, DestroyedObjectsDieAtOnceAndTheirMemoryGoesOverTheNextFrames) {
    constexpr int kNodes = 3000;
    Freed() = 0;
    Counted::destroyed = 0;
    std::vector<Ref<Node>> nodes;
    std::vector<Ref<Counted>> comps;
    for (int i = 0; i < kNodes; ++i) {
        Node& n = scene.CreateNode("n" + std::to_string(i));
        Node& child = scene.CreateNode("child", &n);
        comps.emplace_back(child.AddComponent<Counted>());
        nodes.emplace_back(child);
    }
    Node& keep = scene.CreateNode("keep");
    Counted& alone = keep.AddComponent<Counted>();
    Ref<Counted> aloneRef(alone);
    scene.Step(kDt);

    for (Node* root : std::vector<Node*>(scene.Roots()))
        if (root != &keep) scene.Destroy(*root);
    scene.Destroy(alone);
    scene.Step(kDt);
    EXPECT_EQ(Counted::destroyed, kNodes + 1) << "every OnDestroy runs in the frame it always did";
    EXPECT_EQ(scene.NodeCount(), 1u);
    EXPECT_TRUE(keep.Components().empty());
    EXPECT_FALSE(aloneRef);
    for (int i = 0; i < kNodes; ++i) {
        ASSERT_FALSE(nodes[static_cast<size_t>(i)]) << i;
        ASSERT_FALSE(comps[static_cast<size_t>(i)]) << i;
    }
    EXPECT_LT(Freed(), kNodes) << "a whole course is not freed inside one frame";

    int frames = 0;
    while (Freed() < kNodes + 1 && frames < 1000) {
        scene.Step(kDt);
        ++frames;
    }
    EXPECT_EQ(Freed(), kNodes + 1);
    EXPECT_GT(frames, 1);

    // A scene that goes away frees what it still holds.
    Freed() = 0;
    {
        Scene inner;
        for (int i = 0; i < 500; ++i) inner.CreateNode("m").AddComponent<Counted>();
        inner.Step(kDt);
        for (Node* root : std::vector<Node*>(inner.Roots())) inner.Destroy(*root);
        inner.Step(kDt);
    }
    EXPECT_EQ(Freed(), 500);
}

namespace {
class Tagged : public Component {
public:
    Tagged() : Component(ComponentKind::RIGID_BODY) {}
};
struct Heard {
    std::vector<const Component*> enabled, disabled;
};
class BodyListener : public Subsystem {
public:
    explicit BodyListener(Scene&) { HearOnly(KindBit(ComponentKind::RIGID_BODY)); }
    void OnComponentEnabled(Component& c) override { heard.enabled.push_back(&c); }
    void OnComponentDisabled(Component& c) override { heard.disabled.push_back(&c); }
    Heard heard;
};
class AllListener : public Subsystem {
public:
    explicit AllListener(Scene&) {}
    void OnComponentEnabled(Component& c) override { heard.enabled.push_back(&c); }
    void OnComponentDisabled(Component& c) override { heard.disabled.push_back(&c); }
    Heard heard;
};
}  // namespace

TEST_F(SceneFixture, SubsystemsHearOnlyTheKindsTheyAskFor) {
    Heard& bodies = scene.Get<BodyListener>().heard;
    Heard& all = scene.Get<AllListener>().heard;
    Node& a = scene.CreateNode("a");
    Tagged& tagged = a.AddComponent<Tagged>();
    Probe& probe = a.AddComponent<Probe>();
    Node& b = scene.CreateNode("b");
    Tagged& other = b.AddComponent<Tagged>();
    scene.Step(kDt);
    EXPECT_EQ(tagged.Kind(), ComponentKind::RIGID_BODY);
    EXPECT_EQ(probe.Kind(), ComponentKind::OTHER);

    other.SetEnabled(false);  // disabled
    scene.Destroy(a);         // destroyed with its node
    scene.Step(kDt);
    EXPECT_EQ(bodies.enabled, (std::vector<const Component*>{&tagged, &other}));
    EXPECT_EQ(bodies.disabled, (std::vector<const Component*>{&other, &tagged}));
    EXPECT_EQ(all.enabled, (std::vector<const Component*>{&tagged, &probe, &other}));
    EXPECT_EQ(all.disabled, (std::vector<const Component*>{&other, &tagged, &probe}));
}

namespace {
// Subsystems that override the activation hook, joined around one that does not: each records
// into a shared log, so the order in which they hear a node (and hear it after its components'
// disabling) is checked across them.
std::vector<std::string>* g_activationLog = nullptr;
class ActivationFirst : public Subsystem {
public:
    explicit ActivationFirst(Scene&) {}
    void OnComponentDisabled(Component&) override { Log("disabled"); }
    void OnNodeActivationChanged(Node& n) override { Log("first " + n.Name()); }

protected:
    static void Log(std::string line) {
        if (g_activationLog) g_activationLog->push_back(std::move(line));  // not while the scene is torn down
    }
};
class ActivationSecond : public ActivationFirst {
public:
    using ActivationFirst::ActivationFirst;
    void OnComponentDisabled(Component&) override {}
    void OnNodeActivationChanged(Node& n) override { Log("second " + n.Name()); }
};
// Inherits ActivationFirst's hook without declaring one of its own: still a listener.
class ActivationInherited : public ActivationFirst {
public:
    using ActivationFirst::ActivationFirst;
    void OnComponentDisabled(Component&) override {}
};
}  // namespace

TEST_F(SceneFixture, NodeActivationIsHeardBySubsystemsThatOverrideItInTheOrderTheyJoined) {
    std::vector<std::string> log;
    g_activationLog = &log;
    scene.Get<ActivationSecond>();
    scene.Get<AllListener>();  // no activation hook of its own
    scene.Get<ActivationFirst>();
    scene.Get<ActivationInherited>();
    Node& parent = scene.CreateNode("parent");
    Node& child = scene.CreateNode("child");
    child.SetParent(&parent, false);
    Node& off = scene.CreateNode("off");
    off.SetParent(&parent, false);
    off.SetActive(false);
    parent.AddComponent<Tagged>();
    scene.Step(kDt);
    log.clear();

    parent.SetActive(false);  // "off" was already off: it is not heard again
    EXPECT_EQ(log, (std::vector<std::string>{"disabled", "second parent", "first parent", "first parent",
                                             "second child", "first child", "first child"}));
    log.clear();
    parent.SetActive(true);
    EXPECT_EQ(log, (std::vector<std::string>{"second parent", "first parent", "first parent", "second child",
                                             "first child", "first child"}));
    g_activationLog = nullptr;
}

namespace {
// Everything the scene tells subsystems, in one log with the components' own calls.
class HookLog : public Subsystem {
public:
    explicit HookLog(Scene&) {}
    void OnComponentEnabled(Component& c) override { Calls().push_back("heard on " + c.GetNode().Name()); }
    void OnComponentDisabled(Component& c) override { Calls().push_back("heard off " + c.GetNode().Name()); }
    void OnNodeActivationChanged(Node& n) override { Calls().push_back("heard active " + n.Name()); }
    void OnNodeLayerChanged(Node& n) override { Calls().push_back("heard layer " + n.Name()); }
};

// Hears only the body kind, and only its disabling, as the physics world hears of the rest of a
// scene's teardown: nothing.
class BodyOffLog : public Subsystem {
public:
    explicit BodyOffLog(Scene&) { HearOnly(KindBit(ComponentKind::RIGID_BODY)); }
    void OnComponentDisabled(Component& c) override { Calls().push_back("body off " + c.GetNode().Name()); }
};

// Notes the node its build found at a path, the way a scene file's references are resolved.
class Finder : public Component {
public:
    Ref<Node> found;
};

// Three roots: the second looks up a node of the first by path, the third has an inactive child
// with a late-waking component and changes its layer after its components exist.
void BuildRoot(Scene& s, int i) {
    if (i == 0) {
        Node& level = s.CreateNode("level");
        level.AddComponent<Probe>("level", 2);
        level.AddComponent<Tagged>();
        s.CreateNode("target", &level).AddComponent<Probe>("target");
    } else if (i == 1) {
        Node& hud = s.CreateNode("hud");
        hud.AddComponent<Probe>("hud", -1);
        hud.AddComponent<Finder>().found = s.Find("/level/target");
    } else {
        Node& panel = s.CreateNode("panel");
        Node& inner = s.CreateNode("inner", &panel);
        inner.AddComponent<Probe>("inner", -5);
        inner.SetActive(false);
        panel.AddComponent<Probe>("panel");
        panel.SetLayer(3);
    }
}

class StepsOfRoots : public StagedBuild {
public:
    explicit StepsOfRoots(int failAt = -1) : _failAt(failAt) {}
    bool Step(Scene& s) override {
        if (_next == _failAt) throw std::runtime_error("step failed");
        BuildRoot(s, _next++);
        return _next == 3;
    }
    void Settle(Scene&) override { Calls().push_back("settle"); }

private:
    int _next = 0, _failAt;
};

// A scene with that content loaded once, and its update order read back.
struct LoadedTwice {
    std::unique_ptr<Scene> scene = std::make_unique<Scene>();
    // With a listener to every kind of component, or (bodiesOnly) to one kind alone.
    explicit LoadedTwice(int failAt = -1, bool bodiesOnly = false) {
        if (bodiesOnly)
            scene->Get<BodyOffLog>();
        else
            scene->Get<HookLog>();
        scene->AddSceneToList(
            "main",
            [](Scene& s) {
                Calls().push_back("settle");
                for (int i = 0; i < 3; ++i) BuildRoot(s, i);
            },
            [failAt] { return std::make_unique<StepsOfRoots>(failAt); });
        scene->LoadSceneNow(0);
        scene->Step(kDt);
    }
};
}  // namespace

// Content built aside over the frames before its load is invisible to the running scene, and
// once loaded gives exactly what a build at the load gives: the same calls, the same subsystem
// hooks, in the same order, with lookups made during the build resolved in the new content.
TEST_F(SceneFixture, ContentBuiltAheadIsUnseenUntilLoadedAndThenWakesAsABuildAtTheLoad) {
    std::vector<std::string> logs[2];
    for (int ahead = 0; ahead < 2; ++ahead) {
        LoadedTwice t;
        Scene& s = *t.scene;
        Node* oldTarget = s.Find("/level/target");
        const size_t nodes = s.NodeCount(), components = s.ComponentCount();
        Calls().clear();
        if (ahead) {
            s.PrebuildScene(0);
            s.Step(kDt);  // a root a frame
            s.Step(kDt);
            EXPECT_FALSE(s.PrebuiltReady(0));
            s.Step(kDt);
            EXPECT_TRUE(s.PrebuiltReady(0));
            EXPECT_EQ(s.NodeCount(), nodes);
            EXPECT_EQ(s.ComponentCount(), components);
            EXPECT_EQ(s.Find("/level/target"), oldTarget);
            EXPECT_EQ(s.Roots().size(), 3u);
            for (const std::string& call : Calls())
                EXPECT_TRUE(call.rfind("heard", 0) != 0 && call.find(".Awake") == std::string::npos) << call;
            Calls().clear();
        }
        s.LoadScene(0);
        s.Step(kDt);
        s.Step(kDt);
        Node* target = s.Find("/level/target");
        ASSERT_NE(target, nullptr);
        EXPECT_NE(target, oldTarget);
        Finder* finder = s.Find("/hud")->GetComponent<Finder>();
        ASSERT_NE(finder, nullptr);
        EXPECT_EQ(finder->found.Get(), target) << "a lookup during the build finds the new content";
        EXPECT_EQ(s.NodeCount(), nodes);
        EXPECT_EQ(s.ComponentCount(), components);
        EXPECT_FALSE(s.PrebuiltReady(0));
        logs[ahead] = Calls();
    }
    EXPECT_FALSE(logs[0].empty());
    EXPECT_EQ(logs[1], logs[0]);
}

// A build ahead that fails leaves nothing behind, and the load builds the ordinary way; a load
// that comes before the build ahead is done finishes it first.
TEST_F(SceneFixture, ContentBuiltAheadThatFailsOrIsUnfinishedStillLoadsAsABuildAtTheLoad) {
    std::vector<std::string> reference;
    {
        LoadedTwice t;
        Calls().clear();
        t.scene->LoadScene(0);
        t.scene->Step(kDt);
        t.scene->Step(kDt);
        reference = Calls();
    }
    for (const int failAt : {0, 2, -1}) {
        SCOPED_TRACE(failAt);
        LoadedTwice t(failAt);
        Scene& s = *t.scene;
        s.PrebuildScene(0);
        s.Step(kDt);
        s.Step(kDt);  // two of the three roots, or the failure
        EXPECT_FALSE(s.PrebuiltReady(0));
        EXPECT_EQ(s.Roots().size(), 3u) << "a failed build ahead leaves nothing";
        Calls().clear();
        s.LoadScene(0);
        s.Step(kDt);
        s.Step(kDt);
        EXPECT_EQ(Calls(), reference);
        EXPECT_EQ(s.Roots().size(), 3u);
    }
}

namespace {
// A pool member whose build the scene hears of in every way: components of several orders made
// after its layer is set, a child, and a child authored inactive. Each build is numbered, so the
// logs tell the members apart; one build can be made to fail half-way.
class MemberTemplate : public Template {
public:
    MemberTemplate() : Template("Member") {}
    Node& Build(Scene& scene, Node* parent) const override {
        const std::string id = "m" + std::to_string(built++);
        Node& root = scene.CreateNode(id, parent);
        root.SetLayer(4);
        root.AddComponent<Probe>(id + ".late", 5);
        root.AddComponent<Probe>(id + ".first", -100);
        Node& child = scene.CreateNode(id + "c", &root);
        if (built == failAt) throw std::runtime_error("build failed");
        child.AddComponent<Probe>(id + ".child");
        Node& asleep = scene.CreateNode(id + "a", &root);
        asleep.AddComponent<Probe>(id + ".asleep");
        asleep.SetActive(false);
        return root;
    }
    mutable int built = 0;
    int failAt = -1;  // the build number that throws
};

// Fills itself with clones at its start, as a pool does (or places them as roots, as a course
// layout does), and builds them ahead, one a frame, while its content waits for its load.
class AheadFiller : public Component {
public:
    static inline const MemberTemplate* tpl = nullptr;
    static inline AheadFiller* last = nullptr;
    static inline int count = 3, fillCount = 3;
    static inline bool roots = false;
    AheadFiller() { last = this; }
    void Start() override {
        for (int i = 0; i < fillCount; ++i)
            members.push_back(roots ? &GetScene().Instantiate(*tpl, glm::vec3(0, 0, i), glm::quat(1, 0, 0, 0))
                                    : &GetScene().InstantiateInactive(*tpl, &GetNode()));
    }
    bool BuildAhead() override {
        Scene& s = GetScene();
        Node* parent = roots ? nullptr : &GetNode();
        if (s.InactiveAheadCount(*tpl, parent) < static_cast<size_t>(count) && !s.BuildInactiveAhead(*tpl, parent))
            return true;
        return s.InactiveAheadCount(*tpl, parent) >= static_cast<size_t>(count);
    }
    std::vector<Node*> members;
};

// BuildRoot's three roots, then a pool.
class StepsOfRootsAndPool : public StagedBuild {
public:
    bool Step(Scene& s) override {
        if (_next < 3)
            BuildRoot(s, _next);
        else
            s.CreateNode("pool").AddComponent<AheadFiller>();
        return ++_next == 4;
    }
    void Settle(Scene&) override {}

private:
    int _next = 0;
};
}  // namespace

// A pool's clones built ahead with its content are taken by its fill as if the fill had built
// them: the same wakes, subsystem hooks, update order and count, whether all, some or none of them
// were built ahead, a build ahead failed half-way, or the fill took fewer than were built (the rest
// are dropped after the first frame). Nothing of them is seen before the load.
TEST_F(SceneFixture, ClonesBuiltAheadAreTakenByTheFillAsTheCloneItWouldHaveBuilt) {
    struct Row {
        int framesAhead, failAt, fillCount;
        size_t builtAhead;
        bool roots;
    };
    const Row rows[] = {{10, -1, 3, 3, false}, {5, -1, 3, 1, false}, {4, -1, 3, 0, false}, {10, 2, 3, 1, false},
                        {10, -1, 1, 3, false}, {10, -1, 3, 3, true},  {10, 2, 1, 1, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE("frames ahead " + std::to_string(row.framesAhead) + ", failing build " +
                     std::to_string(row.failAt) + ", fill " + std::to_string(row.fillCount) +
                     (row.roots ? ", roots" : ""));
        AheadFiller::roots = row.roots;
        std::vector<std::string> logs[2];
        for (int ahead = 0; ahead < 2; ++ahead) {
            MemberTemplate tpl;
            AheadFiller::tpl = &tpl;
            AheadFiller::fillCount = row.fillCount;
            Scene s;
            s.Get<HookLog>();
            s.AddSceneToList(
                "main",
                [](Scene& sc) {
                    for (int i = 0; i < 3; ++i) BuildRoot(sc, i);
                    sc.CreateNode("pool").AddComponent<AheadFiller>();
                },
                [] { return std::make_unique<StepsOfRootsAndPool>(); });
            s.LoadSceneNow(0);
            s.Step(kDt);
            tpl.built = 0;  // the next content's members are numbered alike either way
            tpl.failAt = ahead ? row.failAt : -1;
            const size_t nodes = s.NodeCount(), components = s.ComponentCount();
            Calls().clear();
            if (ahead) s.PrebuildScene(0);
            for (int i = 0; i < row.framesAhead; ++i) s.Step(kDt);
            if (ahead) {
                Node& aside = AheadFiller::last->GetNode();
                EXPECT_EQ(s.InactiveAheadCount(tpl, row.roots ? nullptr : &aside), row.builtAhead);
                EXPECT_EQ(aside.ChildCount(), 0u) << "clones wait out of their parent's list";
                EXPECT_EQ(s.Roots().size(), 4u + (row.roots ? static_cast<size_t>(row.fillCount) : 0u));
                EXPECT_EQ(s.NodeCount(), nodes);
                EXPECT_EQ(s.ComponentCount(), components);
                for (const std::string& call : Calls())
                    EXPECT_TRUE(call.rfind("heard", 0) != 0 && call.find(".Awake") == std::string::npos) << call;
            }
            tpl.built = static_cast<int>(ahead ? row.builtAhead : 0);
            tpl.failAt = -1;
            Calls().clear();
            s.LoadScene(0);
            s.Step(kDt);  // the load; the fill runs in the next frame's starts
            s.Step(kDt);
            AheadFiller& pool = *AheadFiller::last;
            EXPECT_EQ(pool.GetNode().ChildCount(), row.roots ? 0u : static_cast<size_t>(row.fillCount));
            EXPECT_EQ(s.Roots().size(), 4u + (row.roots ? static_cast<size_t>(row.fillCount) : 0u));
            EXPECT_EQ(s.InactiveAheadCount(tpl, row.roots ? nullptr : &pool.GetNode()), 0u)
                << "what the first frame did not take is dropped";
            for (Node* m : pool.members) m->SetActive(!m->ActiveSelf());
            s.Step(kDt);
            Calls().push_back("nodes " + std::to_string(s.NodeCount()) + ", components " +
                              std::to_string(s.ComponentCount()));
            tpl.built = 10;
            s.LoadScene(0);
            s.Step(kDt);
            s.Step(kDt);
            logs[ahead] = Calls();
        }
        EXPECT_NE(std::find(logs[0].begin(), logs[0].end(), "m0.first.Awake"), logs[0].end());
        EXPECT_EQ(logs[1], logs[0]);
    }
}

namespace {
// Tells when it is prepared ahead, and whether that came before its wake.
class AheadProbe : public Component {
public:
    explicit AheadProbe(std::string id = "q") : _id(std::move(id)) {}
    void BuiltAhead() override { Calls().push_back(_id + (_awoken ? ".BuiltAhead after Awake" : ".BuiltAhead")); }
    void Awake() override {
        _awoken = true;
        Calls().push_back(_id + ".Awake");
    }

private:
    std::string _id;
    bool _awoken = false;
};

class AheadProbeTemplate : public Template {
public:
    AheadProbeTemplate() : Template("AheadProbes") {}
    Node& Build(Scene& scene, Node* parent) const override {
        const std::string id = "m" + std::to_string(built++);
        Node& root = scene.CreateNode(id, parent);
        root.AddComponent<AheadProbe>(id + "r");
        scene.CreateNode(id + "c", &root).AddComponent<AheadProbe>(id + "c");
        Node& asleep = scene.CreateNode(id + "a", &root);
        asleep.AddComponent<AheadProbe>(id + "a");
        asleep.SetActive(false);
        return root;
    }
    mutable int built = 0;
};

// Two clones built ahead, three taken at the start: the third is a fresh build.
class PreparedFiller : public Component {
public:
    static inline const Template* tpl = nullptr;
    void Start() override {
        for (int i = 0; i < 3; ++i) GetScene().InstantiateInactive(*tpl, &GetNode());
    }
    bool BuildAhead() override {
        Scene& s = GetScene();
        if (s.InactiveAheadCount(*tpl, &GetNode()) < 2 && !s.BuildInactiveAhead(*tpl, &GetNode())) return true;
        return s.InactiveAheadCount(*tpl, &GetNode()) >= 2;
    }
};

class StepsOfPreparedPool : public StagedBuild {
public:
    bool Step(Scene& s) override {
        s.CreateNode("pool").AddComponent<PreparedFiller>();
        return true;
    }
    void Settle(Scene&) override {}
};
}  // namespace

// Every component of a clone built ahead, its sleeping child's too, is told once, right after
// the build and long before its wake; a clone built when it is needed is not told at all.
TEST_F(SceneFixture, ClonesBuiltAheadArePreparedOnceBeforeTheirWake) {
    AheadProbeTemplate tpl;
    PreparedFiller::tpl = &tpl;
    Scene s;
    s.AddSceneToList(
        "main", [](Scene& sc) { sc.CreateNode("pool").AddComponent<PreparedFiller>(); },
        [] { return std::make_unique<StepsOfPreparedPool>(); });
    s.LoadSceneNow(0);
    s.Step(kDt);
    tpl.built = 0;
    Calls().clear();
    s.PrebuildScene(0);
    for (int i = 0; i < 5; ++i) s.Step(kDt);
    std::vector<std::string> ahead = Calls();
    std::sort(ahead.begin(), ahead.end());
    EXPECT_EQ(ahead, (std::vector<std::string>{"m0a.BuiltAhead", "m0c.BuiltAhead", "m0r.BuiltAhead",
                                               "m1a.BuiltAhead", "m1c.BuiltAhead", "m1r.BuiltAhead"}));
    Calls().clear();
    s.LoadScene(0);
    s.Step(kDt);
    s.Step(kDt);  // the fill
    EXPECT_EQ(tpl.built, 3) << "the third member is built at the fill";
    const std::vector<std::string>& taken = Calls();
    EXPECT_EQ(std::count_if(taken.begin(), taken.end(),
                            [](const std::string& c) { return c.find("BuiltAhead") != std::string::npos; }),
              0);
    EXPECT_NE(std::find(taken.begin(), taken.end(), "m2r.Awake"), taken.end());
}

// What an unload tears down is gathered over the frames a build ahead waits in. The teardown from
// that list makes the same last calls and subsystem hooks, in the same order, as the walk of the
// tree, including after the tree changed since the gathering (in the frame of the load, or in one
// before it, when the list is gathered again).
TEST_F(SceneFixture, TeardownFromTheGatheredListIsTheTreeWalksEvenAfterTheTreeChanged) {
    const std::vector<std::function<void(Scene&)>> changes{
        [](Scene&) {},
        [](Scene& s) { s.CreateNode("late", s.Find("/level")).AddComponent<Probe>("late"); },
        [](Scene& s) { s.Find("/level/target")->SetParent(s.Find("/hud")); },
        [](Scene& s) { s.Destroy(*s.Find("/panel")); },
        [](Scene& s) { s.Find("/panel/inner")->AddComponent<Probe>("added"); },
        [](Scene& s) { s.Destroy(*s.Find("/hud")->GetComponent<Finder>()); },
        [](Scene& s) { s.CreateNode("loose").AddComponent<Probe>("loose", 1); },
    };
    for (size_t row = 0; row < changes.size(); ++row) {
        for (const int framesBetween : {0, 1}) {
            for (const bool bodiesOnly : {false, true}) {
                SCOPED_TRACE("change " + std::to_string(row) + ", frames between " + std::to_string(framesBetween) +
                             (bodiesOnly ? ", a listener to bodies alone" : ""));
                std::vector<std::string> logs[2];
                for (int ahead = 0; ahead < 2; ++ahead) {
                    LoadedTwice t(-1, bodiesOnly);
                    Scene& s = *t.scene;
                    Ref<Node> oldLevel(s.Find("/level"));
                    const size_t components = s.ComponentCount();
                    if (ahead) s.PrebuildScene(0);
                    for (int i = 0; i < 6; ++i) s.Step(kDt);  // built, and gathered
                    Calls().clear();
                    changes[row](s);
                    for (int i = 0; i < framesBetween; ++i) s.Step(kDt);
                    s.LoadScene(0);
                    s.Step(kDt);
                    EXPECT_FALSE(oldLevel);
                    EXPECT_EQ(s.NodeCount(), 5u);
                    EXPECT_EQ(s.Roots().size(), 3u);
                    EXPECT_EQ(s.ComponentCount(), components);
                    logs[ahead] = Calls();
                }
                EXPECT_NE(std::find(logs[0].begin(), logs[0].end(), "level.OnDestroy"), logs[0].end());
                if (bodiesOnly) {
                    EXPECT_NE(std::find(logs[0].begin(), logs[0].end(), "body off level"), logs[0].end());
                }
                EXPECT_EQ(logs[1], logs[0]);
            }
        }
    }
}

namespace {
// Runs a change to the tree from its last call, once: game code tearing down with the scene.
class ChangesInItsLastCall : public Component {
public:
    static inline std::function<void(Scene&)> change;
    void OnDestroy() override {
        Calls().push_back(GetNode().Name() + ".OnDestroy");
        if (auto f = std::exchange(change, nullptr)) f(GetScene());
    }
};

// Two roots; the first's last child, which has a child, is visited first, with its siblings (one
// with a child of its own) still waiting when its last call runs.
class ShapeWithSiblings : public StagedBuild {
public:
    static void Build(Scene& s) {
        Node& a = s.CreateNode("a");
        a.AddComponent<Probe>("a");
        s.CreateNode("a1", &a).AddComponent<Probe>("a1");
        Node& a2 = s.CreateNode("a2", &a);
        a2.AddComponent<Probe>("a2");
        s.CreateNode("a2x", &a2).AddComponent<Probe>("a2x");
        Node& a3 = s.CreateNode("a3", &a);
        a3.AddComponent<ChangesInItsLastCall>();
        a3.AddComponent<Probe>("a3");
        s.CreateNode("a3c", &a3).AddComponent<Probe>("a3c");
        Node& b = s.CreateNode("b");
        b.AddComponent<Probe>("b");
        s.CreateNode("b1", &b).AddComponent<Probe>("b1");
    }
    bool Step(Scene& s) override {
        Build(s);
        return true;
    }
    void Settle(Scene&) override {}
};
}  // namespace

// A last call that changes the tree in the middle of a teardown from the gathered list hands the
// rest of the walk over to the tree: the calls are those of the tree walk all along.
TEST_F(SceneFixture, TeardownFromTheGatheredListHandsOverWhenALastCallChangesTheTree) {
    // The nodes by name, found before the load: a teardown's lookups no longer see them.
    using Named = std::map<std::string, Node*>;
    const std::vector<std::function<void(Scene&, Named&)>> changes{
        [](Scene&, Named&) {},
        [](Scene& s, Named& n) { s.CreateNode("late", n["a2"]).AddComponent<Probe>("late"); },
        [](Scene& s, Named& n) { s.CreateNode("mine", n["a3"]).AddComponent<Probe>("mine"); },
        [](Scene&, Named& n) { n["a1"]->SetParent(n["b1"]); },
        [](Scene&, Named& n) { n["a2x"]->SetParent(n["a3"]); },
        [](Scene&, Named& n) { n["a3c"]->SetParent(n["b1"]); },
        [](Scene&, Named& n) { n["b"]->AddComponent<Probe>("added"); },
        [](Scene& s, Named&) { s.CreateNode("loose").AddComponent<Probe>("loose"); },
    };
    for (size_t row = 0; row < changes.size(); ++row) {
        SCOPED_TRACE("change " + std::to_string(row));
        std::vector<std::string> logs[2];
        for (int ahead = 0; ahead < 2; ++ahead) {
            Scene s;
            s.Get<HookLog>();
            s.AddSceneToList("main", &ShapeWithSiblings::Build, [] { return std::make_unique<ShapeWithSiblings>(); });
            s.LoadSceneNow(0);
            s.Step(kDt);
            if (ahead) s.PrebuildScene(0);
            for (int i = 0; i < 4; ++i) s.Step(kDt);  // built, and gathered
            Named named;
            for (const char* path : {"/a", "/a/a1", "/a/a2", "/a/a2/a2x", "/a/a3", "/a/a3/a3c", "/b", "/b/b1"}) {
                Node* node = s.Find(path);
                ASSERT_NE(node, nullptr) << path;
                named[node->Name()] = node;
            }
            Calls().clear();
            ChangesInItsLastCall::change = [&](Scene& at) { changes[row](at, named); };
            s.LoadScene(0);
            s.Step(kDt);
            EXPECT_FALSE(ChangesInItsLastCall::change);
            logs[ahead] = Calls();
        }
        EXPECT_NE(std::find(logs[0].begin(), logs[0].end(), "a1.OnDestroy"), logs[0].end());
        EXPECT_EQ(logs[1], logs[0]);
    }
}

// Children that moved away from the middle of a list leave holes there until it is next read: the
// activation walk reaches the others, and theirs, in order all the same. A child switched off and
// on again under an inactive parent stays quiet and comes on with the parent.
TEST_F(SceneFixture, ActivationWalksPastTheHolesOfChildrenThatLeftInOrder) {
    Node& parent = scene.CreateNode("parent");
    Node& elsewhere = scene.CreateNode("elsewhere");
    std::vector<Node*> kids;
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
        Node& kid = scene.CreateNode(name, &parent);
        kid.AddComponent<Probe>(name);
        kids.push_back(&kid);
    }
    scene.CreateNode("c1", kids[2]).AddComponent<Probe>("c1");
    scene.Step(kDt);
    kids[1]->SetParent(&elsewhere);  // holes at b and d; f, the last, simply goes
    kids[3]->SetParent(&elsewhere);
    kids[5]->SetParent(&elsewhere);

    struct Case {
        bool active;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {false, {"a.OnDisable", "c.OnDisable", "c1.OnDisable", "e.OnDisable"}},
        {true, {"a.OnEnable", "c.OnEnable", "c1.OnEnable", "e.OnEnable"}},
    };
    for (const Case& c : cases) {
        Calls().clear();
        parent.SetActive(c.active);
        EXPECT_EQ(Calls(), c.calls) << (c.active ? "on" : "off");
    }

    parent.SetActive(false);
    Calls().clear();
    kids[0]->SetActive(false);
    kids[0]->SetActive(true);
    EXPECT_TRUE(Calls().empty()) << "nothing changes under an inactive parent";
    EXPECT_TRUE(kids[0]->ActiveSelf());
    EXPECT_FALSE(kids[0]->ActiveInHierarchy());
    parent.SetActive(true);
    EXPECT_TRUE(kids[0]->ActiveInHierarchy());
    EXPECT_EQ(Calls().front(), "a.OnEnable");
    EXPECT_EQ(parent.ChildCount(), 3u);
}
