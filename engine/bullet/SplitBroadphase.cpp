// The split broadphase: routing of objects to trees, and the queries between trees that Bullet's
// own broadphase would make inside one tree. Pair bookkeeping (cache, filter, clean-up of pairs
// whose boxes parted) stays Bullet's: the main tree's step cleans the shared cache.
#include "engine/bullet/SplitBroadphase.h"

#include <cstdint>
#include <utility>

namespace engine {
namespace {

// Adds the pair of a node's object with `proxy`, ordered by id as Bullet's own tree collider does
// (the hashed cache keys pairs on the ids in that order).
struct PairAdder : btDbvt::ICollide {
    PairAdder(btOverlappingPairCache& cache, btDbvtBroadphase& counter, btDbvtProxy& proxy)
        : cache(cache), counter(counter), proxy(proxy) {}
    void Process(const btDbvtNode* a, const btDbvtNode* b) override {
        if (a == b) return;
        auto* pa = static_cast<btDbvtProxy*>(a->data);
        auto* pb = static_cast<btDbvtProxy*>(b->data);
        if (pa->m_uniqueId > pb->m_uniqueId) std::swap(pa, pb);
        cache.addOverlappingPair(pa, pb);
        ++counter.m_newpairs;  // sizes the main tree's clean-up pass, as its own pairs do
    }
    void Process(const btDbvtNode* n) override { Process(n, proxy.leaf); }

    btOverlappingPairCache& cache;
    btDbvtBroadphase& counter;
    btDbvtProxy& proxy;
};

// A crowd moves every step as a whole, and its leaves are re-inserted whenever a ball leaves its
// stretched box. Nothing searches a layer's own tree against itself, so its boxes can be stretched
// far ahead of the movement for free: three ball sizes cut re-insertions enough to take a quarter
// off a 5,000-ball frame (measured against Bullet's one half-size). Contacts are still decided by
// exact shapes; a wider box only starts a pair earlier.
constexpr float kSwarmPrediction = 6.0f;

int LowestBit(uint32_t v) {
    int i = 0;
    while (!(v & 1u)) {
        v >>= 1;
        ++i;
    }
    return i;
}

}  // namespace

SplitBroadphase::SplitBroadphase() : _main(&_cache) {}

SplitBroadphase::~SplitBroadphase() = default;

void SplitBroadphase::SetVelocityPrediction(float prediction) {
    _main.setVelocityPrediction(prediction);
}

int SplitBroadphase::TreeOf(const btBroadphaseProxy* proxy) {
    // An object's group and mask never change while it is in the world (a new layer or layer
    // matrix re-adds it), so the tree can be found again from them.
    const auto group = static_cast<uint32_t>(proxy->m_collisionFilterGroup);
    const auto mask = static_cast<uint32_t>(proxy->m_collisionFilterMask);
    if (group != 0 && (group & (group - 1)) == 0 && (group & mask) == 0) return LowestBit(group);
    return kMain;
}

btBroadphaseProxy* SplitBroadphase::createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int shapeType,
                                                void* userPtr, int collisionFilterGroup, int collisionFilterMask,
                                                btDispatcher* dispatcher) {
    btBroadphaseProxy probe;
    probe.m_collisionFilterGroup = collisionFilterGroup;
    probe.m_collisionFilterMask = collisionFilterMask;
    const int tree = TreeOf(&probe);
    if (tree != kMain) {
        auto& swarm = _swarms[static_cast<size_t>(tree)];
        if (!swarm) {
            swarm = std::make_unique<btDbvtBroadphase>(&_cache);
            swarm->setVelocityPrediction(kSwarmPrediction);
            swarm->m_deferedcollide = true;  // never searched against itself (resetPool restores it)
            _swarmLayers |= 1u << tree;
        }
    }
    btDbvtBroadphase& own = Tree(tree);
    // The tree's own first query would key pairs on the id it picks; ids must be unique across
    // trees, so the query is made here once the id is set.
    const bool deferred = own.m_deferedcollide;
    own.m_deferedcollide = true;
    auto* proxy = static_cast<btDbvtProxy*>(
        own.createProxy(aabbMin, aabbMax, shapeType, userPtr, collisionFilterGroup, collisionFilterMask, dispatcher));
    own.m_deferedcollide = deferred;
    proxy->m_uniqueId = ++_nextUid;
    if (tree == kMain) {
        PairAdder adder(_cache, _main, *proxy);
        const btDbvtVolume box = btDbvtVolume::FromMM(aabbMin, aabbMax);
        for (btDbvt& set : _main.m_sets) set.collideTV(set.m_root, box, adder);
    }
    QueryOtherTrees(*proxy, tree);
    return proxy;
}

void SplitBroadphase::QueryOtherTrees(btDbvtProxy& proxy, int own) {
    PairAdder adder(_cache, _main, proxy);
    if (own != kMain) {
        for (btDbvt& set : _main.m_sets) set.collideTTpersistentStack(set.m_root, proxy.leaf, adder);
        _main.m_needcleanup = true;  // pairs with the main tree may now have parted
    }
    uint32_t layers = _swarmLayers & static_cast<uint32_t>(proxy.m_collisionFilterMask);
    if (own != kMain) layers &= ~(1u << own);
    while (layers) {
        const int i = LowestBit(layers);
        layers &= layers - 1;
        for (btDbvt& set : _swarms[static_cast<size_t>(i)]->m_sets)
            set.collideTTpersistentStack(set.m_root, proxy.leaf, adder);
    }
}

void SplitBroadphase::destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) {
    Tree(TreeOf(proxy)).destroyProxy(proxy, dispatcher);
    _main.m_needcleanup = true;
}

void SplitBroadphase::setAabb(btBroadphaseProxy* absProxy, const btVector3& aabbMin, const btVector3& aabbMax,
                              btDispatcher* dispatcher) {
    auto* proxy = static_cast<btDbvtProxy*>(absProxy);
    const int tree = TreeOf(proxy);
    const btDbvtNode* leafBefore = proxy->leaf;
    const btDbvtVolume volumeBefore = proxy->leaf->volume;
    // The main tree queries itself when the leaf moves; a layer's own tree does not.
    Tree(tree).setAabb(proxy, aabbMin, aabbMax, dispatcher);
    // Bullet keeps a fattened leaf and only re-inserts it when the box leaves it: new neighbours
    // are possible only then.
    if (proxy->leaf != leafBefore || NotEqual(proxy->leaf->volume, volumeBefore)) QueryOtherTrees(*proxy, tree);
}

void SplitBroadphase::getAabb(btBroadphaseProxy* proxy, btVector3& aabbMin, btVector3& aabbMax) const {
    aabbMin = proxy->m_aabbMin;
    aabbMax = proxy->m_aabbMax;
}

void SplitBroadphase::rayTest(const btVector3& rayFrom, const btVector3& rayTo, btBroadphaseRayCallback& rayCallback,
                              const btVector3& aabbMin, const btVector3& aabbMax) {
    _main.rayTest(rayFrom, rayTo, rayCallback, aabbMin, aabbMax);
    for (auto& swarm : _swarms)
        if (swarm) swarm->rayTest(rayFrom, rayTo, rayCallback, aabbMin, aabbMax);
}

void SplitBroadphase::aabbTest(const btVector3& aabbMin, const btVector3& aabbMax, btBroadphaseAabbCallback& callback) {
    _main.aabbTest(aabbMin, aabbMax, callback);
    for (auto& swarm : _swarms)
        if (swarm) swarm->aabbTest(aabbMin, aabbMax, callback);
}

void SplitBroadphase::calculateOverlappingPairs(btDispatcher* dispatcher) {
    // The main tree's step also drops cached pairs (cross-tree ones included) whose boxes parted.
    _main.calculateOverlappingPairs(dispatcher);
    for (auto& swarm : _swarms)
        if (swarm) swarm->m_sets[0].optimizeIncremental(1);
}

void SplitBroadphase::getBroadphaseAabb(btVector3& aabbMin, btVector3& aabbMax) const {
    _main.getBroadphaseAabb(aabbMin, aabbMax);
    bool any = !_main.m_sets[0].empty() || !_main.m_sets[1].empty();
    for (const auto& swarm : _swarms) {
        if (!swarm || (swarm->m_sets[0].empty() && swarm->m_sets[1].empty())) continue;
        btVector3 lo, hi;
        swarm->getBroadphaseAabb(lo, hi);
        if (any) {
            aabbMin.setMin(lo);
            aabbMax.setMax(hi);
        } else {
            aabbMin = lo;
            aabbMax = hi;
            any = true;
        }
    }
}

void SplitBroadphase::resetPool(btDispatcher* dispatcher) {
    _main.resetPool(dispatcher);
    for (auto& swarm : _swarms)
        if (swarm) {
            swarm->resetPool(dispatcher);
            swarm->m_deferedcollide = true;
        }
}

int SplitBroadphase::SwarmProxyCount() const {
    int n = 0;
    for (const auto& swarm : _swarms)
        if (swarm) n += swarm->m_sets[0].m_leaves + swarm->m_sets[1].m_leaves;
    return n;
}

}  // namespace engine
