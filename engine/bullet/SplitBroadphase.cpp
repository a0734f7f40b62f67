// The split broadphase: routing of objects to trees, and the queries between trees that Bullet's
// own broadphase would make inside one tree. Pair bookkeeping (cache, filter, clean-up of pairs
// whose boxes parted) stays Bullet's: the main tree's step cleans the shared cache.
#include "engine/bullet/SplitBroadphase.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

namespace engine {
namespace {

// Adds the pair of a node's object with `proxy`, ordered by id as Bullet's own tree collider does
// (the hashed cache keys pairs on the ids in that order). Objects with ids above `newest` are
// passed over: they were added after `proxy` and find the pair themselves.
struct PairAdder : btDbvt::ICollide {
    PairAdder(btOverlappingPairCache& cache, btDbvtBroadphase& counter, btDbvtProxy& proxy, int newest = INT_MAX)
        : cache(cache), counter(counter), proxy(proxy), newest(newest) {}
    void Process(const btDbvtNode* a, const btDbvtNode* b) override {
        if (a == b) return;
        auto* pa = static_cast<btDbvtProxy*>(a->data);
        auto* pb = static_cast<btDbvtProxy*>(b->data);
        if (pa->m_uniqueId > pb->m_uniqueId) std::swap(pa, pb);
        if (pb->m_uniqueId > newest) return;
        cache.addOverlappingPair(pa, pb);
        ++counter.m_newpairs;  // sizes the main tree's clean-up pass, as its own pairs do
    }
    void Process(const btDbvtNode* n) override { Process(n, proxy.leaf); }

    btOverlappingPairCache& cache;
    btDbvtBroadphase& counter;
    btDbvtProxy& proxy;
    int newest;
};

// Adds the pairs a batch of objects, those with ids from `first` on, would have found one by one:
// each overlap with at least one of them, keyed on the ids as PairAdder does.
struct BatchPairAdder : btDbvt::ICollide {
    BatchPairAdder(btOverlappingPairCache& cache, btDbvtBroadphase& counter, int first)
        : cache(cache), counter(counter), first(first) {}
    void Process(const btDbvtNode* a, const btDbvtNode* b) override {
        if (a == b) return;
        auto* pa = static_cast<btDbvtProxy*>(a->data);
        auto* pb = static_cast<btDbvtProxy*>(b->data);
        if (pa->m_uniqueId > pb->m_uniqueId) std::swap(pa, pb);
        if (pb->m_uniqueId < first) return;  // two older objects: their pair is not the batch's
        cache.addOverlappingPair(pa, pb);
        ++counter.m_newpairs;
    }

    btOverlappingPairCache& cache;
    btDbvtBroadphase& counter;
    int first;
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
    // Whatever meets an object of the main tree must find every one added before it there, and
    // none added after it (those find the pair themselves).
    if (tree != kMain) Flush();
    btDbvtBroadphase& own = Tree(tree);
    // The tree's own first query would key pairs on the id it picks; ids must be unique across
    // trees, so the query is made here once the id is set.
    const bool deferred = own.m_deferedcollide;
    own.m_deferedcollide = true;
    const bool waits = tree == kMain && _inBatch;
    btDbvt& set = own.m_sets[0];
    btDbvtNode* const root = set.m_root;
    const int leaves = set.m_leaves;
    if (waits) {
        // Bullet's own proxy, taken with the tree set aside: its leaf goes into an empty tree, a
        // single node, and comes straight out again until the batch is inserted.
        set.m_root = nullptr;
        set.m_leaves = 0;
    }
    auto* proxy = static_cast<btDbvtProxy*>(
        own.createProxy(aabbMin, aabbMax, shapeType, userPtr, collisionFilterGroup, collisionFilterMask, dispatcher));
    own.m_deferedcollide = deferred;
    proxy->m_uniqueId = ++_nextUid;
    if (waits) {
        set.remove(proxy->leaf);
        proxy->leaf = nullptr;
        set.m_root = root;
        set.m_leaves = leaves;
        _waiting.push_back(proxy);
        return proxy;
    }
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
    Flush();
    Tree(TreeOf(proxy)).destroyProxy(proxy, dispatcher);
    _main.m_needcleanup = true;
}

void SplitBroadphase::setAabb(btBroadphaseProxy* absProxy, const btVector3& aabbMin, const btVector3& aabbMax,
                              btDispatcher* dispatcher) {
    Flush();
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
    Flush();
    _main.rayTest(rayFrom, rayTo, rayCallback, aabbMin, aabbMax);
    for (auto& swarm : _swarms)
        if (swarm) swarm->rayTest(rayFrom, rayTo, rayCallback, aabbMin, aabbMax);
}

void SplitBroadphase::aabbTest(const btVector3& aabbMin, const btVector3& aabbMax, btBroadphaseAabbCallback& callback) {
    Flush();
    _main.aabbTest(aabbMin, aabbMax, callback);
    for (auto& swarm : _swarms)
        if (swarm) swarm->aabbTest(aabbMin, aabbMax, callback);
}

void SplitBroadphase::calculateOverlappingPairs(btDispatcher* dispatcher) {
    Flush();
    // The main tree's step also drops cached pairs (cross-tree ones included) whose boxes parted.
    _main.calculateOverlappingPairs(dispatcher);
    for (auto& swarm : _swarms)
        if (swarm) swarm->m_sets[0].optimizeIncremental(1);
}

void SplitBroadphase::getBroadphaseAabb(btVector3& aabbMin, btVector3& aabbMax) const {
    // The bounds include the objects still waiting (the tree, not the answer, is what changes).
    const_cast<SplitBroadphase*>(this)->Flush();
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
    Flush();
    _main.resetPool(dispatcher);
    for (auto& swarm : _swarms)
        if (swarm) {
            swarm->resetPool(dispatcher);
            swarm->m_deferedcollide = true;
        }
}

btOverlappingPairCache* SplitBroadphase::getOverlappingPairCache() {
    // Whoever reads or edits the pairs sees those of the waiting objects too.
    Flush();
    return &_cache;
}

void SplitBroadphase::BeginBatch() { _inBatch = _batchingEnabled; }

void SplitBroadphase::EndBatch() {
    Flush();
    _inBatch = false;
}

void SplitBroadphase::SetBatching(bool enabled) {
    Flush();
    _batchingEnabled = enabled;
    _inBatch = _inBatch && enabled;
}

void SplitBroadphase::Flush() {
    if (_waiting.empty()) return;
    // Along the axis the batch spreads most (the road), split at the middle again and again: each
    // stretch's middle object is inserted before the objects on either side of it. Sorted by
    // centre and id, a total order, so any standard library gives the same tree.
    btVector3 lo = _waiting.front()->m_aabbMin, hi = _waiting.front()->m_aabbMax;
    for (const btDbvtProxy* p : _waiting) {
        lo.setMin(p->m_aabbMin);
        hi.setMax(p->m_aabbMax);
    }
    const int axis = (hi - lo).maxAxis();
    _inserting.assign(_waiting.begin(), _waiting.end());
    std::sort(_inserting.begin(), _inserting.end(), [axis](const btDbvtProxy* a, const btDbvtProxy* b) {
        const btScalar ca = a->m_aabbMin[axis] + a->m_aabbMax[axis], cb = b->m_aabbMin[axis] + b->m_aabbMax[axis];
        return ca < cb || (ca == cb && a->m_uniqueId < b->m_uniqueId);
    });
    btDbvt& set = _main.m_sets[0];
    _stretches.clear();
    _stretches.emplace_back(0, static_cast<int>(_inserting.size()));
    for (size_t next = 0; next < _stretches.size(); ++next) {
        const auto [from, to] = _stretches[next];
        const int mid = from + (to - from) / 2;
        btDbvtProxy* p = _inserting[static_cast<size_t>(mid)];
        p->leaf = set.insert(btDbvtVolume::FromMM(p->m_aabbMin, p->m_aabbMax), p);
        if (from < mid) _stretches.emplace_back(from, mid);
        if (mid + 1 < to) _stretches.emplace_back(mid + 1, to);
    }
    const int first = _waiting.front()->m_uniqueId;
    btDbvt& fixed = _main.m_sets[1];
    // A search of the whole tree costs about what a few queries do for each of its objects.
    if (_waiting.size() * 8 < static_cast<size_t>(set.m_leaves + fixed.m_leaves)) {
        // A few among many: each one's query meets only the objects added before it, as it would
        // have one by one.
        for (btDbvtProxy* p : _waiting) {
            PairAdder adder(_cache, _main, *p, p->m_uniqueId);
            const btDbvtVolume box = btDbvtVolume::FromMM(p->m_aabbMin, p->m_aabbMax);
            for (btDbvt& s : _main.m_sets) s.collideTV(s.m_root, box, adder);
        }
    } else {
        // Most of the tree is new (a course just loaded): one search of it against itself and the
        // fixed set finds every overlap with an object of the batch once, which is the set of
        // pairs the queries one by one find, for less than a query apiece.
        BatchPairAdder adder(_cache, _main, first);
        set.collideTTpersistentStack(set.m_root, set.m_root, adder);
        if (fixed.m_root) set.collideTTpersistentStack(set.m_root, fixed.m_root, adder);
    }
    for (btDbvtProxy* p : _waiting) QueryOtherTrees(*p, kMain);
    _waiting.clear();
}

int SplitBroadphase::SwarmProxyCount() const {
    int n = 0;
    for (const auto& swarm : _swarms)
        if (swarm) n += swarm->m_sets[0].m_leaves + swarm->m_sets[1].m_leaves;
    return n;
}

}  // namespace engine
