// Handles that are re-pointed in place: they must read exactly what a freshly built handle reads,
// even when a new object takes a dead one's address.
#include <gtest/gtest.h>

#include <new>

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
    const long held = a.LifeToken().use_count();
    r.Set(&a);  // same object: the token is neither copied again nor released
    EXPECT_EQ(a.LifeToken().use_count(), held);
    r.Set(&b);
    EXPECT_EQ(r.Get(), &b);
    EXPECT_EQ(a.LifeToken().use_count(), held - 1);  // the old token is let go
    r.Set(nullptr);
    EXPECT_EQ(r.Get(), nullptr);
    EXPECT_EQ(b.LifeToken().use_count(), 1);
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
