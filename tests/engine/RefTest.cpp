// Handles that are re-pointed in place: they must read exactly what a freshly built handle reads,
// even when a new object takes a dead one's address.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "engine/Ref.h"

using engine::Object;
using engine::Ref;

namespace {
struct Thing : Object {};
}  // namespace

TEST(RefSet, ReadsWhatAFreshHandleReadsAndKeepsItsTokenWhenTheObjectStays) {
    Thing a, b;
    Ref<Thing> r;
    r.Set(&a);
    EXPECT_EQ(r.Get(), &a);
    const uint32_t held = a.LifeToken().Holders();
    r.Set(&a);  // same object: the token is neither copied again nor released
    EXPECT_EQ(a.LifeToken().Holders(), held);
    r.Set(&b);
    EXPECT_EQ(r.Get(), &b);
    EXPECT_EQ(a.LifeToken().Holders(), held - 1u);  // the old token is let go
    r.Set(nullptr);
    EXPECT_EQ(r.Get(), nullptr);
    EXPECT_EQ(b.LifeToken().Holders(), 1u);
}

TEST(RefSet, ANewObjectAtADeadOnesAddressIsTakenUpWithItsOwnToken) {
    alignas(Thing) unsigned char storage[sizeof(Thing)];
    Thing* first = new (storage) Thing;
    Ref<Thing> r;
    r.Set(first);
    first->~Thing();
    EXPECT_EQ(r.Get(), nullptr);
    Thing* second = new (storage) Thing;
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
    r.Set(second);  // a check on the address alone would keep the dead token
    EXPECT_EQ(r.Get(), second);
    second->~Thing();
    EXPECT_EQ(r.Get(), nullptr);
}

// The token's own count: it outlives its object while anything holds it and goes with the last
// holder (leaks and reads after the free are caught by the sanitizer build).
TEST(RefToken, OutlivesItsObjectWhileHeldAndIsFreedWithItsLastHolder) {
    using engine::Token;
    Thing* thing = new Thing;
    Ref<Thing> handle(thing);
    Ref<Object> widened(handle);
    Token kept = thing->LifeToken();
    EXPECT_EQ(kept.Holders(), 4u);  // the object, two handles, one token
    delete thing;
    EXPECT_EQ(handle.Get(), nullptr);
    EXPECT_EQ(widened.Get(), nullptr);
    EXPECT_FALSE(handle);
    EXPECT_FALSE(kept.Alive());
    EXPECT_EQ(kept.Holders(), 3u);  // the object let go of its own hold

    Ref<Thing> copy = handle;  // a copy of a dead handle still reads null and holds the token
    EXPECT_EQ(copy.Get(), nullptr);
    EXPECT_EQ(kept.Holders(), 4u);
    copy.Reset();
    widened.Reset();
    handle.Reset();
    EXPECT_EQ(kept.Holders(), 1u);
    kept.Reset();  // the last holder: freed here
    EXPECT_FALSE(kept);
    EXPECT_EQ(kept.Holders(), 0u);
}

TEST(RefToken, MovesHandOverTheHoldAndAssigningItselfKeepsIt) {
    using engine::Token;
    Thing a;
    Token first = a.LifeToken();
    Token moved = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(moved, a.LifeToken());
    EXPECT_EQ(a.LifeToken().Holders(), 2u);

    Token& alias = moved;
    moved = alias;  // counted up before the release, so the Life is never freed under it
    EXPECT_TRUE(moved.Alive());
    EXPECT_EQ(a.LifeToken().Holders(), 2u);
    moved = std::move(alias);
    EXPECT_TRUE(moved.Alive());
    EXPECT_EQ(a.LifeToken().Holders(), 2u);

    Thing b;
    moved = b.LifeToken();  // re-pointed: lets go of a's, holds b's
    EXPECT_EQ(a.LifeToken().Holders(), 1u);
    EXPECT_EQ(b.LifeToken().Holders(), 2u);
    moved = Token();
    EXPECT_EQ(b.LifeToken().Holders(), 1u);
}

// Lives are reused once their last holder lets go, over more than one block of them: a handle kept
// past its object's death must read null however many objects come after, and none of those may
// start out dead or share a Life with another.
TEST(RefToken, ReusedLivesStartAliveAndAHeldDeadOneStaysDead) {
    constexpr int kObjects = 5000;
    std::vector<Thing*> things;
    std::vector<Ref<Thing>> kept;
    for (int i = 0; i < kObjects; ++i) things.push_back(new Thing);
    for (int i = 0; i < kObjects; i += 2) kept.emplace_back(things[static_cast<size_t>(i)]);
    for (Thing* t : things) delete t;
    things.clear();
    for (int i = 0; i < 2 * kObjects; ++i) things.push_back(new Thing);
    for (const Ref<Thing>& r : kept) ASSERT_EQ(r.Get(), nullptr);
    std::vector<const engine::Life*> lives;
    for (Thing* t : things) {
        ASSERT_TRUE(t->LifeToken().Alive());
        ASSERT_EQ(t->LifeToken().Holders(), 1u);
        lives.push_back(t->LifeToken().Get());
    }
    std::sort(lives.begin(), lives.end());
    EXPECT_EQ(std::adjacent_find(lives.begin(), lives.end()), lives.end()) << "two objects share a Life";
    for (const Ref<Thing>& r : kept) EXPECT_FALSE(r);
    for (Thing* t : things) delete t;
}
