// Bulk destroy: nodes marked in list order, the list emptied, and a null entry stopping it
// half-way with the list untouched.
#include "utils/ListUtils.h"

#include <gtest/gtest.h>

#include "engine/Scene.h"
#include "utils/Errors.h"

namespace {
// Builds nodes that carry a Marker in the fixture's scene and hands lists of component pointers or
// Refs to ListUtils::ClearAndDestroy. The call only marks nodes as destroyed; they leave the scene
// at FlushDestroyed, after which a Ref to them reads as null. The marks must therefore be checked
// before the flush.
class Marker : public engine::Component {};

class ListUtilsFixture : public ::testing::Test {
protected:
    Marker* Make(const char* name) { return &scene.CreateNode(name).AddComponent<Marker>(); }
    engine::Scene scene;
};

TEST_F(ListUtilsFixture, DestroysTheNodesAndEmptiesTheList) {
    std::vector<Marker*> list{Make("a"), Make("b"), Make("c")};
    std::vector<engine::Ref<engine::Node>> nodes;
    for (Marker* m : list) nodes.emplace_back(m->GetNode());
    const std::vector<Marker*>* same = &list;
    ListUtils::ClearAndDestroy(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(same, &list);
    for (auto& n : nodes) EXPECT_TRUE(n->IsDestroyed());
    scene.FlushDestroyed();
    for (auto& n : nodes) EXPECT_FALSE(n);

    std::vector<Marker*> empty;
    ListUtils::ClearAndDestroy(empty);
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(scene.NodeCount(), 0u);
}

TEST_F(ListUtilsFixture, NullEntryStopsTheWalkAndKeepsTheList) {
    Marker* a = Make("a");
    Marker* c = Make("c");
    std::vector<Marker*> list{a, nullptr, c};
    EXPECT_THROW(ListUtils::ClearAndDestroy(list), NullReferenceError);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_TRUE(a->GetNode().IsDestroyed());
    EXPECT_FALSE(c->GetNode().IsDestroyed());

    // A Ref to a destroyed component counts as null.
    Marker* d = Make("d");
    std::vector<engine::Ref<Marker>> refs{engine::Ref<Marker>(c), engine::Ref<Marker>(a)};
    // The flush has to come before the call: it turns the Ref to a, marked by the first walk, into
    // a null. The second walk then destroys c, stops at a and never reaches d.
    scene.FlushDestroyed();
    refs.push_back(d);
    EXPECT_THROW(ListUtils::ClearAndDestroy(refs), NullReferenceError);
    EXPECT_TRUE(c->GetNode().IsDestroyed());
    EXPECT_FALSE(d->GetNode().IsDestroyed());
}

}  // namespace
