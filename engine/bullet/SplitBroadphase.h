// A broadphase of several Bullet dynamic-tree broadphases sharing one pair cache. Objects on a layer
// that never meets itself (a packed crowd of triggers) get a tree per layer that is never searched
// against itself; everything else lives in the main tree. Only this folder includes it.
#pragma once
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>

namespace engine {

// Bullet's tree broadphase finds pairs by querying a moved object's box against every tree, its own
// included. For thousands of crowd balls packed side by side, which the pair filter would reject
// anyway, that self-query was the largest cost of a frame. Here a moved object queries only the
// trees whose layers its mask lets it meet; pairs are filtered and cached exactly as before.
class SplitBroadphase final : public btBroadphaseInterface {
public:
    SplitBroadphase();
    ~SplitBroadphase() override;

    // Bullet's stretch of a moving leaf toward its movement, in half-sizes, for the main tree (a
    // layer's own tree uses a larger one of its own).
    void SetVelocityPrediction(float prediction);

    btBroadphaseProxy* createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int shapeType, void* userPtr,
                                   int collisionFilterGroup, int collisionFilterMask,
                                   btDispatcher* dispatcher) override;
    void destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
    void setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
                 btDispatcher* dispatcher) override;
    void getAabb(btBroadphaseProxy* proxy, btVector3& aabbMin, btVector3& aabbMax) const override;
    void rayTest(const btVector3& rayFrom, const btVector3& rayTo, btBroadphaseRayCallback& rayCallback,
                 const btVector3& aabbMin = btVector3(0, 0, 0), const btVector3& aabbMax = btVector3(0, 0, 0)) override;
    void aabbTest(const btVector3& aabbMin, const btVector3& aabbMax, btBroadphaseAabbCallback& callback) override;
    void calculateOverlappingPairs(btDispatcher* dispatcher) override;
    btOverlappingPairCache* getOverlappingPairCache() override;
    const btOverlappingPairCache* getOverlappingPairCache() const override { return &_cache; }
    void getBroadphaseAabb(btVector3& aabbMin, btVector3& aabbMax) const override;
    void resetPool(btDispatcher* dispatcher) override;
    void printStats() override {}

    // Objects in the tree of a layer that ignores itself (for tests and counts).
    int SwarmProxyCount() const;

    // Objects added to the main tree between these calls join it together at the end, or as soon
    // as anything else asks the broadphase. A course arrives in one step in the order it was laid
    // out along the road, and leaves inserted one by one in that order make a chain about as deep
    // as the course has objects: every insertion walked down it and back up, and so did every
    // removal when the resting ones moved to the tree of resting objects two steps later. Together
    // they are inserted middle first, a tree a third as deep. Each object still gets its id and
    // its place in Bullet's lists at its own addition, and meets exactly the objects it would have
    // met one by one, so the cache holds the same pairs; only their order in it can differ, and
    // nothing depends on that (contacts are reported and solved in the colliders' order).
    void BeginBatch();
    void EndBatch();
    // Off inserts one by one as Bullet's own broadphase does (tests compare the two).
    void SetBatching(bool enabled);

private:
    static constexpr int kMain = 32;  // index of the main tree; 0-31 are the layers' own trees

    btDbvtBroadphase& Tree(int index) { return index == kMain ? _main : *_swarms[static_cast<size_t>(index)]; }
    static int TreeOf(const btBroadphaseProxy* proxy);
    // Adds the pairs of `proxy` (already in its own tree) with every other tree it may meet.
    void QueryOtherTrees(btDbvtProxy& proxy, int own);
    // Inserts the batch's waiting objects into the main tree and finds their pairs.
    void Flush();

    // Declared first: both kinds of tree keep a pointer to it and must go before it does.
    btHashedOverlappingPairCache _cache;
    btDbvtBroadphase _main;
    std::array<std::unique_ptr<btDbvtBroadphase>, 32> _swarms;
    uint32_t _swarmLayers = 0;  // bit i: _swarms[i] exists
    int _nextUid = 0;

    bool _batchingEnabled = true;
    bool _inBatch = false;
    // Objects of the main tree added in the batch, in the order they were added, without a leaf yet.
    std::vector<btDbvtProxy*> _waiting;
    // The insertion order, and the stretches of it still to split (reused from batch to batch).
    std::vector<btDbvtProxy*> _inserting;
    std::vector<std::pair<int, int>> _stretches;
};

}  // namespace engine
