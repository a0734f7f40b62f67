// The ball and effect pools: allocation on start or on first use, the triangular probe order,
// growth filling the new slots from the last one back, the one-pass search, and the refusal of a
// pool that could never grow.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "balls/ObjectPool.h"
#include "engine/Scene.h"
#include "engine/SceneFile.h"
#include "engine/Template.h"
#include "engine/Time.h"

using engine::Node;

namespace {

// Counts its wakes and enables, for the fill's lifecycle.
class Member : public engine::Component {
public:
    static inline int awoken = 0, enabled = 0, disabled = 0;
    void Awake() override { ++awoken; }
    void OnEnable() override { ++enabled; }
    void OnDisable() override { ++disabled; }
};

class MemberTemplate : public engine::Template {
public:
    MemberTemplate() : Template("Member") {}
    Node& Build(engine::Scene& scene, Node* parent) const override {
        Node& n = scene.CreateNode("Member", parent);
        n.SetLocalPosition({1, 2, 3});
        n.AddComponent<Member>();
        return n;
    }
};

class PoolFixture : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Time::Reset();
        Member::awoken = Member::enabled = Member::disabled = 0;
    }
    ObjectPool& MakePool(int initial, int growth) {
        Node& node = scene.CreateNode("Pool");
        node.SetPosition({100, 0, 0});
        ObjectPool& pool = node.AddComponent<ObjectPool>();
        pool.prefab = &tpl;
        pool.initialSize = initial;
        pool.reallocationSize = growth;
        return pool;
    }
    int SlotOf(const ObjectPool& pool, const Node& n) {
        for (size_t i = 0; i < pool.pool().size(); ++i)
            if (pool.pool()[i].Get() == &n) return static_cast<int>(i);
        return -1;
    }
    MemberTemplate tpl;
    engine::Scene scene;
};

TEST_F(PoolFixture, StartFillsInactiveChildrenWithTemplateLocalPose) {
    ObjectPool& pool = MakePool(24, 24);
    scene.Step(1.0f / 60.0f);
    ASSERT_EQ(pool.PoolSize(), 24);
    ASSERT_EQ(pool.GetNode().ChildCount(), 24u);
    for (size_t i = 0; i < 24; ++i) {
        Node* member = pool.pool()[i].Get();
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->Parent(), &pool.GetNode());
        EXPECT_FALSE(member->ActiveSelf());
        EXPECT_EQ(member->LocalPosition(), glm::vec3(1, 2, 3)) << "local pose comes from the template";
    }
    EXPECT_EQ(SlotOf(pool, pool.GetNext()), 0);
}

// Members wake when they are made, as they always did, but only one taken is enabled: a fill that
// enabled and disabled every member gave each a body, a collider and a renderer for nothing.
TEST_F(PoolFixture, FillWakesEveryMemberAndEnablesOnlyTheOnesTaken) {
    ObjectPool& pool = MakePool(24, 24);
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(Member::awoken, 24);
    EXPECT_EQ(Member::enabled, 0);
    EXPECT_EQ(Member::disabled, 0);
    pool.GetNext();
    pool.GetNext();
    EXPECT_EQ(Member::enabled, 2);
    pool.Reallocate();
    EXPECT_EQ(Member::awoken, 48);
    EXPECT_EQ(Member::enabled, 2);
}

TEST_F(PoolFixture, ProbesFollowTriangularNumbersFromTheCursor) {
    ObjectPool& pool = MakePool(24, 24);
    scene.Step(1.0f / 60.0f);
    // From the fresh cursor -1 the probes examine 0, 2, 5, 9: with only slot 9 idle, it is found
    // on the fourth probe and the cursor stays there.
    for (size_t i = 0; i < 24; ++i) pool.pool()[i]->SetActive(i != 9);
    EXPECT_EQ(SlotOf(pool, pool.GetNext()), 9);
    EXPECT_EQ(pool.Index(), 9);
    pool.ResetAll();

    // Each call starts again at probe 1 from where the cursor stands: 10, 11, 12.
    std::vector<int> slots;
    for (int k = 0; k < 3; ++k) slots.push_back(SlotOf(pool, pool.GetNext()));
    EXPECT_EQ(slots, (std::vector<int>{10, 11, 12}));
    pool.ResetAll();
    for (int i = 0; i <= 3; ++i) pool.pool()[static_cast<size_t>(i)]->SetActive(true);
    pool.GetNextWhithoutReallocate();  // cursor 12 -> 13
    for (size_t i = 0; i < 24; ++i) pool.pool()[i]->SetActive(false);
    pool.pool()[13]->SetActive(true);
    pool.pool()[14]->SetActive(true);
    pool.GetNext();  // cursor 13: probes 14 (busy), 16
    EXPECT_EQ(pool.Index(), 16);
}

TEST_F(PoolFixture, GetNextBeforeStartAllocatesItselfAndStartOnlyRefreshes) {
    ObjectPool& pool = MakePool(5, 3);
    EXPECT_EQ(pool.pool().size(), 0u);
    Node& first = pool.GetNext();
    EXPECT_EQ(SlotOf(pool, first), 0);
    EXPECT_EQ(pool.pool().size(), 5u);
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(pool.pool().size(), 5u) << "start must not allocate a second time";
    EXPECT_EQ(pool.GetNode().ChildCount(), 5u);
}

TEST_F(PoolFixture, FullPoolGrowsBy24FillingSlots47DownTo24) {
    ObjectPool& pool = MakePool(24, 24);
    scene.Step(1.0f / 60.0f);
    for (auto& member : pool.pool()) member->SetActive(true);
    std::vector<Node*> old;
    for (auto& member : pool.pool()) old.push_back(member.Get());

    Node& got = pool.GetNext();
    ASSERT_EQ(pool.PoolSize(), 48);
    for (size_t i = 0; i < 24; ++i) EXPECT_EQ(pool.pool()[i].Get(), old[i]) << "existing members keep their slots";
    // Children are appended in creation order: the 25th child is slot 47, the last is slot 24.
    Node& pnode = pool.GetNode();
    for (int k = 0; k < 24; ++k) EXPECT_EQ(&pnode.Child(24 + static_cast<size_t>(k)), pool.pool()[47 - k].Get());
    EXPECT_GE(SlotOf(pool, got), 24);
    int active = 0;
    for (size_t i = 24; i < 48; ++i) active += pool.pool()[i]->ActiveSelf() ? 1 : 0;
    EXPECT_EQ(active, 1) << "only the member handed out is active";
}

// A reserve grows the pool ahead of need, one block a frame from the frame after the start (the
// start frame lays out the course), to the block that reaches it, with the slots as growth on
// demand fills them; without one the pool stays as it started.
TEST_F(PoolFixture, ReserveGrowsOneBlockAFrameAfterTheStartFrameUpToIt) {
    ObjectPool& pool = MakePool(4, 3);
    pool.reserveSize = 11;
    ObjectPool& plain = MakePool(4, 3);
    const int sizes[] = {4, 7, 10, 13, 13, 13};
    for (int expected : sizes) {
        scene.Step(1.0f / 60.0f);
        EXPECT_EQ(pool.PoolSize(), expected);
        EXPECT_EQ(plain.PoolSize(), 4);
    }
    // Children appended in creation order, each block filled from its last slot back.
    Node& pnode = pool.GetNode();
    EXPECT_EQ(&pnode.Child(4), pool.pool()[6].Get());
    EXPECT_EQ(&pnode.Child(12), pool.pool()[10].Get());
    for (const auto& member : pool.pool()) EXPECT_FALSE(member->ActiveSelf()) << "reserved members wait idle";
}

TEST_F(PoolFixture, SizeOnePoolGrowsBeforeAnyProbe) {
    ObjectPool& pool = MakePool(1, 4);
    scene.Step(1.0f / 60.0f);
    ASSERT_FALSE(pool.pool()[0]->ActiveSelf());
    Node& got = pool.GetNext();
    EXPECT_EQ(pool.PoolSize(), 5) << "a pool of one makes no probe, so it grows first even with an idle member";
    EXPECT_NE(SlotOf(pool, got), -1);
}

TEST_F(PoolFixture, OneIdleMemberSkippedByTheProbeSequenceStillGrowsThePool) {
    // Pool of 4 from cursor 0: the pass probes 1, 3, 2 and never examines slot 0, so with slot 0
    // the only idle member the pool still grows.
    ObjectPool& pool = MakePool(4, 2);
    scene.Step(1.0f / 60.0f);
    pool.GetNext();  // slot 0, cursor 0
    for (int i = 1; i < 4; ++i) pool.pool()[static_cast<size_t>(i)]->SetActive(true);
    pool.pool()[0]->SetActive(false);
    pool.GetNext();
    EXPECT_EQ(pool.PoolSize(), 6);
}

TEST_F(PoolFixture, OnePassSearchReportsExhaustionWithoutGrowing) {
    ObjectPool& pool = MakePool(6, 6);
    scene.Step(1.0f / 60.0f);
    for (auto& member : pool.pool()) member->SetActive(true);
    const int before = pool.Index();
    EXPECT_EQ(pool.GetNextWhithoutReallocate(), nullptr);
    EXPECT_EQ(pool.PoolSize(), 6);
    EXPECT_NE(pool.Index(), before) << "the cursor has moved";
    pool.pool()[2]->SetActive(false);
    pool.ResetAll();
    for (auto& member : pool.pool()) EXPECT_FALSE(member->ActiveSelf());
}

TEST_F(PoolFixture, FullPoolThatCannotGrowFailsInsteadOfHanging) {
    ObjectPool& pool = MakePool(2, 0);
    scene.Step(1.0f / 60.0f);
    for (auto& member : pool.pool()) member->SetActive(true);
    EXPECT_THROW(pool.GetNext(), std::logic_error);
}

std::string PoolFile(const std::string& initialSize, const std::string& reallocationSize) {
    return R"({
      "templates": {"Thing": {"name": "Thing"}},
      "nodes": [{"name": "Pool", "components": [
        {"type": "ObjectPool", "prefab": "@Thing", "initialSize": )" +
           initialSize + R"(, "reallocationSize": )" + reallocationSize + "}]}]}";
}

TEST(ObjectPoolSceneFile, SizesOutsideTheirRangeAreRefusedWhenTheSceneLoads) {
    struct Case {
        const char* initialSize;
        const char* reallocationSize;
        const char* field;   // the one refused
        const char* reason;  // start of the reason
    };
    const Case cases[] = {
        {"4", "0", "reallocationSize", "reallocationSize must be 1 to 10000 (got 0): "},  // could never grow
        {"4", "2147483647", "reallocationSize", "reallocationSize must be 1 to 10000 (got 2147483647): "},
        {"-5", "24", "initialSize", "initialSize must be 0 to 10000 (got -5): "},  // vector larger than max_size()
        {"2147483647", "24", "initialSize", "initialSize must be 0 to 10000 (got 2147483647): "},  // bad_alloc
    };
    for (const Case& c : cases) {
        try {
            auto file = engine::SceneFile::Parse(PoolFile(c.initialSize, c.reallocationSize), "pools.json");
            engine::Scene scene;
            file->BuildInto(scene);
            ADD_FAILURE() << "loaded " << c.field;
        } catch (const engine::AssetError& e) {
            EXPECT_EQ(e.File(), "pools.json");
            EXPECT_EQ(e.JsonPath(), std::string("/nodes/0/components/0/") + c.field);
            EXPECT_EQ(e.Reason().rfind(c.reason, 0), 0u) << e.what();
        }
    }

    // The ends of the ranges load: an empty pool grows on its first GetNext.
    auto empty = engine::SceneFile::Parse(PoolFile("0", "10000"), "pools.json");
    engine::Scene emptyScene;
    empty->BuildInto(emptyScene);
    emptyScene.Step(1.0f / 60.0f);
    ObjectPool* emptyPool = emptyScene.FindObjectOfType<ObjectPool>();
    ASSERT_NE(emptyPool, nullptr);
    EXPECT_EQ(emptyPool->PoolSize(), 0);
    emptyPool->GetNext();
    EXPECT_EQ(emptyPool->PoolSize(), 10000);

    auto file = engine::SceneFile::Parse(PoolFile("3", "1"), "pools.json");
    engine::Scene scene;
    file->BuildInto(scene);
    scene.Step(1.0f / 60.0f);
    ObjectPool* pool = scene.FindObjectOfType<ObjectPool>();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->PoolSize(), 3);
}

}  // namespace
