// The physics world on Bullet: one btDiscreteDynamicsWorld stepped at a fixed rate, nodes synced in
// before and out after each step, contacts found by a scan of the dispatcher's manifolds and
// delivered on the main thread. Only this folder includes Bullet; nothing here knows the game.
#include <algorithm>
#include <cmath>
#include <new>

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <BulletCollision/CollisionDispatch/btSphereBoxCollisionAlgorithm.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>

#include "engine/Log.h"
#include "engine/Mesh.h"
#include "engine/Physics.h"
#include "engine/Time.h"
#include "engine/bullet/BulletMemory.h"
#include "engine/bullet/SplitBroadphase.h"

namespace engine {
namespace {

constexpr float kFixedStep = Time::FixedDeltaTime;
// Game time is summed from float steps; a step due "now" must not slip a frame on rounding.
constexpr float kStepEpsilon = 1e-5f;
// Solid contacts count from slightly before touching, so a body resting under the solver's jitter
// does not re-enter every step. Triggers use exact overlap (distance <= 0).
constexpr float kSolidContactSlop = 0.01f;
constexpr float kMaxRayLength = 1e6f;

// Carried in each Bullet object's user index 2, read by the broadphase filter.
enum ObjectFlags : int {
    HAS_BODY = 1,  // a rigid body (kinematic counts) moves this collider
    TRIGGER = 2,
    DYNAMIC = 4,  // a non-kinematic body
    EMPTY = 8,    // a body without collider: simulated, never paired
};

btVector3 ToBt(const glm::vec3& v) { return {v.x, v.y, v.z}; }
glm::vec3 ToGlm(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
btQuaternion ToBt(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }
glm::quat ToGlm(const btQuaternion& q) { return {q.w(), q.x(), q.y(), q.z()}; }

glm::vec3 Abs(const glm::vec3& v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }
float MaxComponent(const glm::vec3& v) { return std::max(v.x, std::max(v.y, v.z)); }

// Pairs that can never produce an event or a response are dropped before any narrowphase work:
// layers the matrix keeps apart, two colliders without a body (static against static, triggers
// included), kinematic against static or kinematic when neither is a trigger, and two colliders
// of the same body.
struct PairFilter : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) ||
            !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
            return false;
        const auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
        const auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
        const int f0 = o0->getUserIndex2(), f1 = o1->getUserIndex2();
        const int any = f0 | f1;
        if (any & EMPTY) return false;
        if (!(any & HAS_BODY)) return false;
        if (!(any & (TRIGGER | DYNAMIC))) return false;
        if (o0->getUserIndex3() >= 0 && o0->getUserIndex3() == o1->getUserIndex3()) return false;
        return true;
    }
};

// Bullet derives a kinematic body's velocity from its last two poses every step, finding the turn
// between them through an axis-angle. Crowd balls move thousands at a time and never turn: for a
// body whose orientation did not change the velocity is the move over the step and the turn is
// none, which is what Bullet's formula gives, without its trigonometry.
// Bullet's rigid bodies in blocks of their own. A body's object is kept while its component is
// out of the world (pooled balls come and go thousands of times a run); taken from the heap one
// by one as a pool fills, each would sit between one clone's nodes and components and the next
// one's, spreading the crowd that every frame walks over more memory.
// A free slot's index, or a new slot's at the end. The free list keeps room for every slot, so
// that giving slots back (a crowd's losses, hundreds a step) never allocates.
template <typename Slot>
int TakeSlot(std::vector<Slot>& slots, std::vector<int>& free) {
    if (!free.empty()) {
        const int slot = free.back();
        free.pop_back();
        return slot;
    }
    slots.emplace_back();
    free.reserve(slots.capacity());
    return static_cast<int>(slots.size() - 1);
}

class BodyStore {
public:
    BodyStore() = default;
    BodyStore(const BodyStore&) = delete;
    BodyStore& operator=(const BodyStore&) = delete;
    ~BodyStore() {
        for (btRigidBody* rb : _released) rb->btRigidBody::~btRigidBody();
    }

    btRigidBody* Make(const btRigidBody::btRigidBodyConstructionInfo& info) {
        void* at;
        if (!_released.empty()) {
            btRigidBody* old = _released.back();
            _released.pop_back();
            old->btRigidBody::~btRigidBody();
            at = old;
        } else {
            if (_fresh.empty()) Grow();
            at = _fresh.back();
            _fresh.pop_back();
        }
        return new (at) btRigidBody(info);
    }
    // The same object built again where it is: every field Bullet keeps per object starts as in
    // a new one.
    static void Remake(btRigidBody* rb, const btRigidBody::btRigidBodyConstructionInfo& info) {
        rb->btRigidBody::~btRigidBody();
        new (rb) btRigidBody(info);
    }
    // The object is ended when its cell is next used (or the store goes), not here: a scene's
    // teardown releases the objects of thousands of pooled balls, none of them read since they
    // left the world, and ending each now would wait on memory for every one.
    void Release(btRigidBody* rb) { _released.push_back(rb); }

private:
    static constexpr size_t kBlock = 256;
    struct Cell {
        alignas(btRigidBody) unsigned char bytes[sizeof(btRigidBody)];
    };
    void Grow() {
        _blocks.push_back(std::make_unique<Cell[]>(kBlock));
        // Every cell can be released at once, so a release never grows the list.
        _released.reserve(_blocks.size() * kBlock);
        _fresh.reserve(kBlock);
        for (size_t i = kBlock; i-- > 0;) _fresh.push_back(_blocks.back()[i].bytes);
    }
    std::vector<std::unique_ptr<Cell[]>> _blocks;
    std::vector<void*> _fresh;             // never used
    std::vector<btRigidBody*> _released;  // holding an object not yet ended
};

class DynamicsWorld final : public btDiscreteDynamicsWorld {
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    using btDiscreteDynamicsWorld::addRigidBody;

    // Runs right after Bullet's own collision detection of a step, with the same bounds and poses
    // it used (before the solver and integration move anything).
    void (*afterCollisionDetection)(void* owner) = nullptr;
    void* owner = nullptr;
    void performDiscreteCollisionDetection() override {
        btDiscreteDynamicsWorld::performDiscreteCollisionDetection();
        if (afterCollisionDetection) afterCollisionDetection(owner);
    }

    // Bullet lists kinematic bodies with the simulated ones, and half a dozen loops of every step
    // (motion prediction, integration, sleeping, motion states, gravity, forces) visit each only
    // to skip it; with thousands of crowd balls those visits are cache misses. A kinematic body
    // is kept off that list: the body is re-added whenever it becomes simulated (every change of
    // a body re-adds it), and its bounds and velocity come from the loops over all objects.
    void addRigidBody(btRigidBody* body, int group, int mask) override {
        btDiscreteDynamicsWorld::addRigidBody(body, group, mask);
        if (body->isKinematicObject() && m_nonStaticRigidBodies.size() > 0 &&
            m_nonStaticRigidBodies[m_nonStaticRigidBodies.size() - 1] == body)
            m_nonStaticRigidBodies.pop_back();
    }

    // Bullet hands its solver the contacts in the order of the dispatcher's manifold list, sorted
    // by island with an unstable sort; that order follows every pair ever added or dropped and
    // every object's place in the world's array, so a crowd of triggers entering or leaving the
    // world (pairs that never reach the solver) still changes how thrown balls bounce off each
    // other. Here the awake islands' contacts are solved in one group ordered by the colliders'
    // slots, which only the solid bodies themselves decide.
    void solveConstraints(btContactSolverInfo& info) override {
        if (m_constraints.size() > 0) {
            btDiscreteDynamicsWorld::solveConstraints(info);
            return;
        }
        struct Gather : btSimulationIslandManager::IslandCallback {
            btAlignedObjectArray<btCollisionObject*>* bodies;
            btAlignedObjectArray<btPersistentManifold*>* manifolds;
            void processIsland(btCollisionObject** b, int nb, btPersistentManifold** m, int nm, int) override {
                for (int i = 0; i < nb; ++i) bodies->push_back(b[i]);
                for (int i = 0; i < nm; ++i) manifolds->push_back(m[i]);
            }
        } gather;
        solveBodies.resize(0);
        solveManifolds.resize(0);
        gather.bodies = &solveBodies;
        gather.manifolds = &solveManifolds;
        m_islandManager->buildAndProcessIslands(getDispatcher(), this, &gather);
        if (solveBodies.size() > 0) {
            btCollisionObject** bodies = &solveBodies[0];
            std::sort(bodies, bodies + solveBodies.size(), [](const btCollisionObject* a, const btCollisionObject* b) {
                return a->getUserIndex3() < b->getUserIndex3();
            });
        }
        btPersistentManifold** manifolds = solveManifolds.size() > 0 ? &solveManifolds[0] : nullptr;
        if (manifolds) std::sort(manifolds, manifolds + solveManifolds.size(), [](const btPersistentManifold* a, const btPersistentManifold* b) {
            return ManifoldKey(*a) < ManifoldKey(*b);
        });
        m_constraintSolver->prepareSolve(getNumCollisionObjects(), getDispatcher()->getNumManifolds());
        if (solveBodies.size() > 0 || manifolds)
            m_constraintSolver->solveGroup(solveBodies.size() > 0 ? &solveBodies[0] : nullptr, solveBodies.size(), manifolds,
                                           solveManifolds.size(), nullptr, 0, info, m_debugDrawer, m_dispatcher1);
        m_constraintSolver->allSolved(info, m_debugDrawer);
    }

    // Bullet refreshes the bounds of every active object each step, and a kinematic body never
    // sleeps: the loose balls resting on the course and every kinematic obstacle were refreshed
    // every step without having moved. Kinematic bodies and colliders are moved only by the engine's
    // sync, which refreshes their bounds when it moves them; only simulated bodies are left here.
    void updateAabbs() override {
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
            btRigidBody* body = m_nonStaticRigidBodies[i];
            if (body->isActive()) updateSingleAabb(body);
        }
    }

    void saveKinematicState(btScalar timeStep) override {
        if (timeStep == btScalar(0)) return;
        const btVector3 still(0, 0, 0);
        for (int i = 0; i < m_collisionObjects.size(); ++i) {
            btRigidBody* body = btRigidBody::upcast(m_collisionObjects[i]);
            if (!body || body->getActivationState() == ISLAND_SLEEPING || !body->isKinematicObject()) continue;
            const btTransform& now = body->getWorldTransform();
            const btTransform& before = body->getInterpolationWorldTransform();
            if (body->getMotionState() || !(now.getBasis() == before.getBasis())) {
                body->saveKinematicState(timeStep);
                continue;
            }
            // A kinematic trigger's velocity feeds no solver: the engine answers for it from the
            // move it made (PhysicsWorld's LinearVelocity), so the thousands of crowd balls skip
            // the derivation. The turn above still compares against the last saved basis, which
            // stays right as long as the basis does not change.
            if (body->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) continue;
            const btVector3 velocity = (now.getOrigin() - before.getOrigin()) / timeStep;
            body->setLinearVelocity(velocity);
            body->setAngularVelocity(still);
            body->setInterpolationLinearVelocity(velocity);
            body->setInterpolationAngularVelocity(still);
            body->setInterpolationWorldTransform(now);
        }
    }

private:
    // A pair of solid colliders by their slots (user index): one manifold per pair.
    static uint64_t ManifoldKey(const btPersistentManifold& m) {
        const auto a = static_cast<uint32_t>(m.getBody0()->getUserIndex());
        const auto b = static_cast<uint32_t>(m.getBody1()->getUserIndex());
        return a < b ? (static_cast<uint64_t>(a) << 32) | b : (static_cast<uint64_t>(b) << 32) | a;
    }
    btAlignedObjectArray<btCollisionObject*> solveBodies;
    btAlignedObjectArray<btPersistentManifold*> solveManifolds;
};

}  // namespace

struct PhysicsWorld::Impl {
    struct BodySlot {
        RigidBody* component = nullptr;
        uint32_t generation = 0;
        btRigidBody* rb = nullptr;  // from `store`
        int primary = -1;            // collider slot whose shape the body carries, -1 for none
        glm::vec3 offset{0.0f};      // the primary's scaled centre, in the body's frame
        uint64_t syncedPose = 0;
        glm::vec3 preStepVelocity{0.0f};
        bool wasKinematic = false;
        // Kinematic and a trigger by the flags ApplyBody last gave Bullet's object, kept here so
        // a body's removal answers for its velocity without reading that object.
        bool kinematicTrigger = false;
        bool inWorld = false;
        bool queued = false;
        int livePos = -1;
        int attached = 0;  // collider slots whose body this is, the one it carries included
        // A kinematic trigger's last move by SyncIn and the step it was made in.
        glm::vec3 lastMove{0.0f};
        uint64_t lastMoveStep = 0;
        int swarmPos = -1;  // place in `swarm` while tested outside Bullet's world
        int syncPos = -1;   // place in `syncedBodies`, -1 while in the swarm
        // The sphere a swarm ball's body still points at after its collider left: the body keeps
        // its entry (bare) and is only told of the loss once it leaves the swarm.
        std::unique_ptr<btCollisionShape> bareShape;
    };
    // A kinematic trigger sphere tested outside Bullet's world: what the sync and the test read,
    // in one array (the body's own slot holds these fields again only once it leaves).
    struct SwarmBall {
        // Where Bullet's object would be: SyncIn writes here, not to the object. The turn is kept
        // as it comes from the node; only the tests against shapes other than boxes and spheres
        // need it as a matrix.
        btVector3 center;
        glm::quat rotation;
        float radius;
        // The sphere's contact breaking threshold, a virtual walk through its bounds, kept with
        // the radius it follows.
        btScalar breaking;
        int body, collider;  // collider -1: bare, the body's collider has left (group and mask 0)
        int group, mask;
        const Node* node;
        uint64_t syncedPose;
        // The node's BasisVersion that `rotation` and `scale` were read at; 0 reads them at the
        // next move (a ball that joins may bring a scale its collider has not synced).
        uint64_t syncedBasis;
        glm::vec3 scale;   // the collider's synced scale
        glm::vec3 offset;  // the body's offset
        glm::vec3 lastMove;
        uint64_t lastMoveStep;
    };
    enum ShapeKind { SPHERE, BOX, MESH };
    struct ColliderSlot {
        Collider* component = nullptr;
        ShapeKind kind = SPHERE;
        uint32_t generation = 0;
        std::unique_ptr<btCollisionShape> shape;
        std::unique_ptr<btBvhTriangleMeshShape> meshShape;  // under the scaled shape of a mesh
        std::unique_ptr<btTriangleIndexVertexArray> meshArray;
        std::shared_ptr<const Mesh> mesh;                    // keeps the arrays Bullet reads alive
        std::unique_ptr<btCollisionObject> own;              // null when the body carries the shape
        int body = -1;                                       // attached body slot
        // The nodes an event goes to, kept here so delivering one reads neither the component
        // nor the body's slot (a miss each, for every event of a crowd's mass loss).
        Node* node = nullptr;
        Node* bodyNode = nullptr;  // the body's node while `body` is set
        bool shapeDirty = true;
        bool queued = false;
        uint64_t syncedPose = 0;
        glm::vec3 syncedScale{1.0f};
        int livePos = -1;
        int syncPos = -1;  // place in `syncedColliders`, -1 while a swarm ball carries it
    };
    struct PairRecord {
        uint64_t key;
        uint32_t genA, genB;
        bool trigger;
        const btPersistentManifold* manifold;
        bool swapped;  // manifold body0 is the higher slot
        bool operator<(const PairRecord& o) const { return key < o.key; }
    };
    enum EventType { TRIGGER_ENTER, TRIGGER_EXIT, COLLISION_ENTER };
    struct PendingEvent {
        EventType type;
        int slotA, slotB;
        uint32_t genA, genB;
        glm::vec3 relativeVelocity;  // A minus B
        ContactPoint contacts[4];    // seen from A
        int contactCount;
    };
    struct QueueEntry {
        bool isBody;
        int slot;
        uint32_t generation;
    };
    // Bullet's object of a body out of the world, held for its component's next enable.
    struct Spare {
        btRigidBody* rb = nullptr;
        RigidBody* owner = nullptr;
    };

    explicit Impl(PhysicsWorld& owner)
        : owner(owner), config(PoolSizes()), dispatcher(&config), world(&dispatcher, &broadphase, &solver, &config) {
        // Bullet leaves sphere-box to GJK and EPA by default; the dedicated test is several times
        // cheaper, and balls against boxes (gates, obstacles, ground) are most of our pairs.
        boxSphere.m_swapped = true;
        dispatcher.registerCollisionCreateFunc(SPHERE_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, &sphereBox);
        dispatcher.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, SPHERE_SHAPE_PROXYTYPE, &boxSphere);
        // A moving leaf's box is stretched by half its size toward where it moves, so a ball moved
        // every step re-inserts its leaf every few steps instead of every step (measured: 1.9 ms
        // -> 1.3 ms a step for a moving crowd of 2,000; teleports are not stretched). Deferred tree-against-tree collision was faster for that crowd but twice as slow
        // for a resting heap, and sweep-and-prune degrades on the aligned rows of a formation.
        broadphase.SetVelocityPrediction(1.0f);
        world.setGravity(btVector3(0.0f, -9.81f, 0.0f));
        world.getPairCache()->setOverlapFilterCallback(&filter);
        // Only active objects get their bounds refreshed each step; static colliders moved by
        // game code are refreshed one by one in SyncIn.
        world.setForceUpdateAllAabbs(false);
        for (int a = 0; a < 32; ++a) masks[a] = kAllLayers;
        world.owner = this;
        world.afterCollisionDetection = [](void* impl) { static_cast<Impl*>(impl)->SwarmPass(); };
        // One sphere-box test kept for its distance function (it holds no state of a pair).
        probeA.setCollisionShape(&probeSphere);
        probeB.setCollisionShape(&probeBox);
        probeA.forceActivationState(ISLAND_SLEEPING);
        probeB.forceActivationState(ISLAND_SLEEPING);
        btCollisionObjectWrapper wa(nullptr, &probeSphere, &probeA, probeA.getWorldTransform(), -1, -1);
        btCollisionObjectWrapper wb(nullptr, &probeBox, &probeB, probeB.getWorldTransform(), -1, -1);
        btCollisionAlgorithmConstructionInfo ci(&dispatcher, 1);
        sphereBoxTest = std::make_unique<btSphereBoxCollisionAlgorithm>(nullptr, ci, &wa, &wb, false);
    }
    ~Impl() {
        for (BodySlot& b : bodies) {
            if (b.rb && b.inWorld) world.removeRigidBody(b.rb);
            if (b.rb) store.Release(b.rb);
        }
        for (Spare& spare : spares)
            if (spare.rb) store.Release(spare.rb);
        for (btSphereShape* sphere : spareSpheres) delete sphere;
        for (ColliderSlot& c : colliders)
            if (c.own && c.own->getBroadphaseHandle()) world.removeCollisionObject(c.own.get());
    }

    // Contact pairs come and go every step as a crowd moves; pools sized past the pairs of a
    // 2,000-ball crowd keep those steps off the heap (about 15 MB, taken once).
    static btDefaultCollisionConstructionInfo PoolSizes() {
        btDefaultCollisionConstructionInfo info;
        info.m_defaultMaxPersistentManifoldPoolSize = 16384;
        info.m_defaultMaxCollisionAlgorithmPoolSize = 16384;
        return info;
    }

    PhysicsWorld& owner;
    BulletMemory memory;  // first, so it goes last: the Bullet objects below free into its pool
    btDefaultCollisionConfiguration config;
    btSphereBoxCollisionAlgorithm::CreateFunc sphereBox, boxSphere;
    btCollisionDispatcher dispatcher;
    SplitBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    DynamicsWorld world;
    PairFilter filter;
    btEmptyShape emptyShape;
    uint32_t masks[32];
    btSphereShape probeSphere{0.5f};
    btBoxShape probeBox{btVector3(0.5f, 0.5f, 0.5f)};
    btCollisionObject probeA, probeB;
    std::unique_ptr<btSphereBoxCollisionAlgorithm> sphereBoxTest;

    bool swarmEnabled = true;
    std::vector<SwarmBall> swarm;
    std::vector<PairRecord> swarmPairs;  // touching pairs the last swarm pass found
    std::vector<int> bucketStart, bucketOrder;
    // Each swarm ball's slice, found in the counting pass and reused by the placing pass, which
    // then reads four bytes a ball instead of its whole entry again.
    std::vector<uint32_t> ballSlice;
    // Each swarm ball's z as SyncIn left it (nothing joins or leaves before the pass), so slicing
    // reads a compact array rather than a cache line per ball.
    std::vector<float> swarmZ;
    std::vector<const btBroadphaseProxy*> swarmCandidates;
    // The swarm's size the per-step lists above and the pair lists below have room for.
    size_t swarmRoom = 0;
    btManifoldArray swarmManifolds;
    // The swarm's bounds, largest radius and layers, gathered by SyncIn as it moves the balls.
    btVector3 swarmLo, swarmHi;
    float swarmMaxRadius = 0.0f;
    int swarmGroups = 0, swarmMasks = 0;

    BodyStore store;
    // Spheres kept for reuse; there is room for every sphere made, so retiring never allocates.
    std::vector<btSphereShape*> spareSpheres;
    size_t spheres = 0;
    std::vector<BodySlot> bodies;
    std::vector<int> freeBodies, liveBodies;
    std::vector<Spare> spares;
    std::vector<int> freeSpares;
    // Components that own a Bullet object, in the world or held as a spare: the spare lists are
    // kept at least that large, so that a removal never grows them.
    size_t bulletBodies = 0;
    std::vector<ColliderSlot> colliders;
    std::vector<int> freeColliders, liveColliders;
    // Live colliders whose pose SyncIn pushes one by one: all but those a swarm ball carries,
    // which its body's entry moves, so the sync does not walk thousands of them to skip them.
    std::vector<int> syncedColliders;
    // Live bodies outside the swarm, which SyncIn and SyncOut visit one by one.
    std::vector<int> syncedBodies;
    std::vector<QueueEntry> queue;

    // Reused every step so the hot path allocates nothing once they have grown.
    std::vector<PairRecord> current, previous, next;
    std::vector<PendingEvent> events;
    std::vector<Collider*> scratchColliders;
    std::vector<QueueEntry> scratchQueue;

    // ---------------------------------------------------------------- slots

    BodySlot* LiveBody(int slot, uint32_t gen) {
        if (slot < 0 || static_cast<size_t>(slot) >= bodies.size()) return nullptr;
        BodySlot& b = bodies[static_cast<size_t>(slot)];
        return (b.component && b.generation == gen) ? &b : nullptr;
    }
    ColliderSlot* LiveCollider(int slot, uint32_t gen) {
        if (slot < 0 || static_cast<size_t>(slot) >= colliders.size()) return nullptr;
        ColliderSlot& c = colliders[static_cast<size_t>(slot)];
        return (c.component && c.generation == gen) ? &c : nullptr;
    }
    ColliderSlot& Col(int slot) { return colliders[static_cast<size_t>(slot)]; }
    BodySlot& Body(int slot) { return bodies[static_cast<size_t>(slot)]; }
    // RemoveBody's reads, started ahead: the slot, then Bullet's object (read and freed whole),
    // the swarm entry and the bare sphere it still holds.
    void PrefetchRemoval(int slot, int stage, size_t removalsAhead) const {
        const BodySlot& b = bodies[static_cast<size_t>(slot)];
        if (stage == 0) {
            for (size_t offset = 0; offset < sizeof(BodySlot); offset += 64)
                __builtin_prefetch(reinterpret_cast<const char*>(&b) + offset);
            // And one byte of it read: with the slots of thousands of dead bodies on pages long
            // unused, the prefetch alone still left the removal waiting on the slot (measured),
            // where a read that nothing waits on overlaps with the work of the balls before.
            (void)*reinterpret_cast<const volatile bool*>(&b.inWorld);
            return;
        }
        // A removal fills its places in the live list and the swarm from their last entries and
        // takes the last free spare cell. Each removal moves those ends one place, so the ones a
        // removal a few ahead will use are known now: the live list's hole, the slots whose
        // places it rewrites (scattered, a miss each), and the cell.
        if (b.livePos >= 0) __builtin_prefetch(&liveBodies[static_cast<size_t>(b.livePos)], 1);
        if (liveBodies.size() > removalsAhead)
            __builtin_prefetch(&bodies[static_cast<size_t>(liveBodies[liveBodies.size() - 1 - removalsAhead])].livePos, 1);
        if (swarm.size() > removalsAhead)
            __builtin_prefetch(&bodies[static_cast<size_t>(swarm[swarm.size() - 1 - removalsAhead].body)].swarmPos, 1);
        if (freeSpares.size() > removalsAhead)
            __builtin_prefetch(&spares[static_cast<size_t>(freeSpares[freeSpares.size() - 1 - removalsAhead])], 1);
        // Only a body in Bullet's world has its object read: one outside is kept as it is.
        if (const btRigidBody* rb = b.rb; rb && b.inWorld)
            for (size_t offset = 0; offset < sizeof(btRigidBody); offset += 64)
                __builtin_prefetch(reinterpret_cast<const char*>(rb) + offset);
        if (b.swarmPos >= 0) {
            const SwarmBall& e = swarm[static_cast<size_t>(b.swarmPos)];
            __builtin_prefetch(&e);
            __builtin_prefetch(reinterpret_cast<const char*>(&e) + 64);
        }
    }
    uint64_t stepIndex = 0;  // of the step under way, or the last one between steps

    // What Bullet's derivation would give after step `step`: the move made in it over the step (a
    // body moved by no step since rests); other bodies carry Bullet's own.
    glm::vec3 LinearVelocity(const BodySlot& b, uint64_t step) const {
        if (!b.kinematicTrigger) return ToGlm(b.rb->getLinearVelocity());
        const glm::vec3& move = b.swarmPos >= 0 ? swarm[static_cast<size_t>(b.swarmPos)].lastMove : b.lastMove;
        const uint64_t moveStep = b.swarmPos >= 0 ? swarm[static_cast<size_t>(b.swarmPos)].lastMoveStep : b.lastMoveStep;
        return moveStep == step && step > 0 ? move / kFixedStep : glm::vec3(0.0f);
    }

    // Every change of a collider's body goes through here, so a body knows how many colliders
    // it has and its removal looks for them only when there are any.
    void SetBody(ColliderSlot& s, int body) {
        if (s.body == body) return;
        if (s.body >= 0) --Body(s.body).attached;
        s.body = body;
        s.bodyNode = body >= 0 ? &Body(body).component->GetNode() : nullptr;
        if (body >= 0) ++Body(body).attached;
    }

    void Enqueue(bool isBody, int slot) {
        if (isBody) {
            if (Body(slot).queued) return;
            Body(slot).queued = true;
            queue.push_back({true, slot, Body(slot).generation});
        } else {
            if (Col(slot).queued) return;
            Col(slot).queued = true;
            queue.push_back({false, slot, Col(slot).generation});
        }
    }

    // Every collider on this node and below that may attach to a different body now.
    void EnqueueSubtree(Node& node) {
        for (Component* c : node.Components())
            if (auto* col = AsCollider(c); col && col->_slot >= 0 && col->_world == &owner)
                Enqueue(false, col->_slot);
        for (Node* child : node.Children()) EnqueueSubtree(*child);
    }

    static uint32_t LayerBit(int layer) { return (layer >= 0 && layer < 32) ? (1u << layer) : 0u; }
    uint32_t MaskFor(int layer) const { return (layer >= 0 && layer < 32) ? masks[layer] : 0u; }

    // ---------------------------------------------------------------- shapes

    void BuildShape(ColliderSlot& s) {
        if (s.kind == SPHERE && s.shape) {
            // A ball thrown from the ramp changes its radius: the sphere it has is set in place, as
            // a fresh one would be built, rather than taken from the heap again.
            const auto* sphere = static_cast<const SphereCollider*>(s.component);
            const glm::vec3 scale = Abs(s.component->GetNode().LossyScale());
            s.syncedScale = scale;
            static_cast<btSphereShape*>(s.shape.get())->setUnscaledRadius(std::fabs(sphere->_radius) * MaxComponent(scale));
            s.shapeDirty = false;
            return;
        }
        s.shape.reset();
        s.meshShape.reset();
        s.meshArray.reset();
        s.mesh.reset();
        const Node& node = s.component->GetNode();
        const glm::vec3 scale = Abs(node.LossyScale());
        s.syncedScale = scale;
        if (s.kind == SPHERE) {
            const auto* sphere = static_cast<const SphereCollider*>(s.component);
            s.shape = MakeSphere(std::fabs(sphere->_radius) * MaxComponent(scale));
        } else if (s.kind == BOX) {
            const auto* box = static_cast<const BoxCollider*>(s.component);
            auto shape = std::make_unique<btBoxShape>(ToBt(Abs(box->_size) * 0.5f));
            shape->setLocalScaling(ToBt(scale));
            s.shape = std::move(shape);
        } else {
            const auto* meshCol = static_cast<const MeshCollider*>(s.component);
            const std::shared_ptr<const Mesh>& mesh = meshCol->_mesh;
            bool valid = mesh && mesh->TriangleCount() > 0 && !mesh->positions.empty();
            for (size_t i = 0; valid && i < mesh->TriangleCount() * 3; ++i) valid = mesh->indices[i] < mesh->positions.size();
            if (mesh && !valid)
                Log::Error("MeshCollider on '" + s.component->GetNode().Name() + "': mesh has no triangles or an index past its vertices");
            if (valid) {
                s.mesh = mesh;
                btIndexedMesh part;
                part.m_numTriangles = static_cast<int>(mesh->TriangleCount());
                part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(mesh->indices.data());
                part.m_triangleIndexStride = 3 * static_cast<int>(sizeof(uint32_t));
                part.m_numVertices = static_cast<int>(mesh->positions.size());
                part.m_vertexBase = reinterpret_cast<const unsigned char*>(mesh->positions.data());
                part.m_vertexStride = static_cast<int>(sizeof(glm::vec3));
                part.m_indexType = PHY_INTEGER;
                part.m_vertexType = PHY_FLOAT;
                s.meshArray = std::make_unique<btTriangleIndexVertexArray>();
                s.meshArray->addIndexedMesh(part, PHY_INTEGER);
                s.meshShape = std::make_unique<btBvhTriangleMeshShape>(s.meshArray.get(), true);
                s.shape = std::make_unique<btScaledBvhTriangleMeshShape>(s.meshShape.get(), ToBt(scale));
            }
        }
        s.shapeDirty = false;
    }

    // A sphere that leaves is kept as it is, unread, and built again in place for the next
    // sphere collider: a crowd's return would otherwise free thousands at once, each a miss on
    // the object for its destructor.
    std::unique_ptr<btCollisionShape> MakeSphere(btScalar radius) {
        if (spareSpheres.empty()) {
            if (++spheres > spareSpheres.capacity()) spareSpheres.reserve(std::max<size_t>(64, 2 * spheres));
            return std::make_unique<btSphereShape>(radius);
        }
        btSphereShape* sphere = spareSpheres.back();
        spareSpheres.pop_back();
        sphere->btSphereShape::~btSphereShape();
        return std::unique_ptr<btCollisionShape>(new (sphere) btSphereShape(radius));
    }
    // `shape` is a sphere MakeSphere gave, or null.
    void RetireSphere(std::unique_ptr<btCollisionShape>& shape) {
        if (shape) spareSpheres.push_back(static_cast<btSphereShape*>(shape.release()));
    }

    // Follows a scale change without rebuilding: radius, extents or mesh scaling in place.
    void RescaleShape(ColliderSlot& s, const glm::vec3& scale) {
        s.syncedScale = scale;
        if (!s.shape) return;
        if (s.kind == SPHERE)
            static_cast<btSphereShape*>(s.shape.get())
                ->setUnscaledRadius(std::fabs(static_cast<SphereCollider*>(s.component)->_radius) * MaxComponent(scale));
        else
            s.shape->setLocalScaling(ToBt(scale));
    }

    glm::vec3 ScaledCenter(const ColliderSlot& s) const {
        switch (s.kind) {
            case SPHERE: return static_cast<const SphereCollider*>(s.component)->_center * s.syncedScale;
            case BOX: return static_cast<const BoxCollider*>(s.component)->_center * s.syncedScale;
            case MESH: break;
        }
        return glm::vec3(0.0f);
    }

    btTransform NodeTransform(const Node& node, const glm::vec3& offset) const {
        const glm::quat q = node.Rotation();
        const glm::vec3 p = node.Position() + q * offset;
        return btTransform(ToBt(q), ToBt(p));
    }

    // ---------------------------------------------------------------- bodies

    void ApplyGravity(BodySlot& b) {
        const RigidBody& c = *b.component;
        b.rb->setGravity(c._useGravity && !b.rb->isStaticOrKinematicObject() ? world.getGravity() : btVector3(0, 0, 0));
    }

    bool EffectivelyKinematic(const BodySlot& b) {
        if (b.component->_isKinematic) return true;
        // Bullet simulates no dynamic concave shape: a body carrying a mesh is moved as kinematic.
        return b.primary >= 0 && Col(b.primary).shape && Col(b.primary).shape->isConcave();
    }

    // Mass, flags, factors and damping from the component; immediate, so an impulse right after
    // switching a body to dynamic already sees its mass.
    void ApplyBody(BodySlot& b) {
        RigidBody& c = *b.component;
        btRigidBody& rb = *b.rb;
        const bool kinematic = EffectivelyKinematic(b);
        const bool trigger = b.primary < 0 || Col(b.primary).component->_isTrigger;
        int flags = rb.getCollisionFlags() &
                    ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE |
                      btCollisionObject::CF_STATIC_OBJECT);
        btCollisionShape* shape = rb.getCollisionShape();
        if (!kinematic && b.wasKinematic) {
            // Bullet gave the kinematic body the velocity of its moves; a body let go by game
            // code starts at rest, so impulses given now are all it has.
            rb.setLinearVelocity(btVector3(0, 0, 0));
            rb.setAngularVelocity(btVector3(0, 0, 0));
        }
        b.wasKinematic = kinematic;
        if (kinematic) {
            rb.setMassProps(0.0f, btVector3(0, 0, 0));
            flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
            rb.setCollisionFlags(flags | (trigger ? btCollisionObject::CF_NO_CONTACT_RESPONSE : 0));
            rb.forceActivationState(DISABLE_DEACTIVATION);
        } else {
            btVector3 inertia(0, 0, 0);
            if (b.primary >= 0 && shape && !shape->isConcave()) {
                shape->calculateLocalInertia(c._mass, inertia);
            } else {
                const float i = 0.4f * c._mass * 0.25f;  // a solid ball of radius 0.5
                inertia = btVector3(i, i, i);
            }
            rb.setMassProps(c._mass, inertia);
            rb.setCollisionFlags(flags | (trigger ? btCollisionObject::CF_NO_CONTACT_RESPONSE : 0));
            if (rb.getActivationState() == DISABLE_DEACTIVATION || rb.getActivationState() == ISLAND_SLEEPING)
                rb.forceActivationState(ACTIVE_TAG);
            rb.activate(true);
        }
        const unsigned k = static_cast<unsigned>(c._constraints);
        rb.setLinearFactor(btVector3((k & FREEZE_POSITION_X) ? 0.0f : 1.0f, (k & FREEZE_POSITION_Y) ? 0.0f : 1.0f,
                                     (k & FREEZE_POSITION_Z) ? 0.0f : 1.0f));
        rb.setAngularFactor(btVector3((k & FREEZE_ROTATION_X) ? 0.0f : 1.0f, (k & FREEZE_ROTATION_Y) ? 0.0f : 1.0f,
                                      (k & FREEZE_ROTATION_Z) ? 0.0f : 1.0f));
        // Drag as a continuous rate: Bullet keeps (1 - d)^dt of the velocity each step.
        rb.setDamping(1.0f - std::exp(-c._drag), 1.0f - std::exp(-c._angularDrag));
        rb.updateInertiaTensor();
        ApplyGravity(b);
        int objFlags = HAS_BODY;
        if (!kinematic) objFlags |= DYNAMIC;
        if (trigger) objFlags |= TRIGGER;
        if (b.primary < 0) objFlags |= EMPTY;
        rb.setUserIndex2(objFlags);
        b.kinematicTrigger = kinematic && trigger;
    }

    // `goes`: the body is about to be freed, so nothing is written to Bullet's object.
    void RemoveFromWorld(BodySlot& b, bool goes = false) {
        if (b.inWorld) world.removeRigidBody(b.rb);
        b.inWorld = false;
        LeaveSwarm(b, goes);
    }

    // ---------------------------------------------------------------- the swarm

    // A body the swarm test can stand in for: kinematic, carrying its node's only collider, a
    // trigger sphere, on a layer that never meets itself (so it can pair with nothing like it).
    bool SwarmEligible(const BodySlot& b, size_t colliderCount, int layer) {
        if (!swarmEnabled || b.primary < 0 || colliderCount != 1 || !EffectivelyKinematic(b)) return false;
        const ColliderSlot& c = Col(b.primary);
        if (c.kind != SPHERE || !c.component->_isTrigger || !c.shape) return false;
        const uint32_t bit = LayerBit(layer);
        return bit != 0 && (MaskFor(layer) & bit) == 0;
    }
    // A slot list the sync walks, each member knowing its place (syncPos, -1 when out): joining
    // and leaving are a push and a swap with the last.
    template <class Slot, class SlotAt>
    static void JoinSyncList(std::vector<int>& list, int slot, SlotAt slotAt) {
        Slot& s = slotAt(slot);
        if (s.syncPos >= 0) return;
        s.syncPos = static_cast<int>(list.size());
        list.push_back(slot);
    }
    template <class Slot, class SlotAt>
    static void LeaveSyncList(std::vector<int>& list, int slot, SlotAt slotAt) {
        Slot& s = slotAt(slot);
        if (s.syncPos < 0) return;
        const int moved = list.back();
        list[static_cast<size_t>(s.syncPos)] = moved;
        slotAt(moved).syncPos = s.syncPos;
        list.pop_back();
        s.syncPos = -1;
    }
    void AddSynced(int slot) {
        JoinSyncList<ColliderSlot>(syncedColliders, slot, [this](int i) -> ColliderSlot& { return Col(i); });
    }
    void DropSynced(int slot) {
        LeaveSyncList<ColliderSlot>(syncedColliders, slot, [this](int i) -> ColliderSlot& { return Col(i); });
    }
    void AddSyncedBody(int slot) {
        JoinSyncList<BodySlot>(syncedBodies, slot, [this](int i) -> BodySlot& { return Body(i); });
    }
    void DropSyncedBody(int slot) {
        LeaveSyncList<BodySlot>(syncedBodies, slot, [this](int i) -> BodySlot& { return Body(i); });
    }
    void JoinSwarm(BodySlot& b, int bodySlot, int layer) {
        DropSynced(b.primary);
        DropSyncedBody(bodySlot);
        b.swarmPos = static_cast<int>(swarm.size());
        const ColliderSlot& c = Col(b.primary);
        const auto* sphere = static_cast<const btSphereShape*>(c.shape.get());
        // The body was just placed from its node: the node's own turn, not one read back from
        // the matrix, so the pose matches Bullet's object to the bit.
        const Node& node = b.component->GetNode();
        swarm.push_back({b.rb->getWorldTransform().getOrigin(), node.Rotation(), sphere->getRadius(),
                         sphere->getContactBreakingThreshold(gContactBreakingThreshold), bodySlot, b.primary,
                         static_cast<int>(LayerBit(layer)), static_cast<int>(MaskFor(layer)), &node,
                         b.syncedPose, 0, c.syncedScale, b.offset, b.lastMove, b.lastMoveStep});
        if (swarm.size() > swarmRoom) MakeSwarmRoom();
    }
    // Room in every list a step fills for the swarm, taken while balls join (a frame that uses
    // the heap anyway): a formation switch stretches the crowd over more slices of the course
    // and brings it pairs that no step before had, and grew these lists inside that frame. The
    // slices are at most four per ball; pairs and candidates are taken as a share of the crowd.
    void MakeSwarmRoom() {
        swarmRoom = 2 * swarm.size();
        bucketStart.reserve(4 * swarmRoom + 2);
        bucketOrder.reserve(swarmRoom);
        ballSlice.reserve(swarmRoom);
        swarmZ.reserve(swarmRoom);
        const size_t pairs = 64 + swarmRoom / 4;
        swarmCandidates.reserve(pairs);
        swarmPairs.reserve(pairs);
        current.reserve(pairs);
        previous.reserve(pairs);
        next.reserve(pairs);
        events.reserve(pairs / 2);
    }
    static void SetSwarmRadius(SwarmBall& e, const btCollisionShape& sphere) {
        e.radius = static_cast<const btSphereShape&>(sphere).getRadius();
        e.breaking = sphere.getContactBreakingThreshold(gContactBreakingThreshold);
    }
    void LeaveSwarm(BodySlot& b, bool goes = false) {
        if (b.swarmPos < 0) return;
        const size_t pos = static_cast<size_t>(b.swarmPos);
        const SwarmBall& e = swarm[pos];
        // The last move stays readable as the body's velocity, whether it stays or goes.
        b.lastMove = e.lastMove;
        b.lastMoveStep = e.lastMoveStep;
        if (e.collider >= 0 && Col(e.collider).component) AddSynced(e.collider);
        if (!goes) {
            b.rb->setWorldTransform(btTransform(ToBt(e.rotation), e.center));
            b.syncedPose = e.syncedPose;
            b.offset = e.offset;
            if (e.collider < 0) {
                // What its collider's removal left for now: the body without a shape.
                b.rb->setCollisionShape(&emptyShape);
                b.rb->setUserIndex(-1);
            }
            AddSyncedBody(e.body);
        }
        RetireSphere(b.bareShape);
        if (pos + 1 != swarm.size()) {
            swarm[pos] = swarm.back();
            Body(swarm[pos].body).swarmPos = static_cast<int>(pos);
        }
        swarm.pop_back();
        b.swarmPos = -1;
    }
    // The body of a swarm ball whose collider is leaving: it stays in the swarm, tested against
    // nothing, and keeps following its node, which is all a kinematic body without a shape does
    // out of Bullet's world. A crowd's mass loss then touches neither Bullet's objects nor the
    // sync lists, and the next step rebuilds nothing. A body whose shape sat off its node's
    // origin is rebuilt instead (it moves to the origin).
    bool GoBare(BodySlot& b, ColliderSlot& c) {
        if (b.swarmPos < 0 || b.offset != glm::vec3(0.0f)) return false;
        SwarmBall& e = swarm[static_cast<size_t>(b.swarmPos)];
        e.collider = -1;
        e.group = 0;
        e.mask = 0;
        b.primary = -1;
        b.bareShape = std::move(c.shape);
        return true;
    }

    // Whether a swarm ball and a Bullet object touch, by the test Bullet's narrowphase would run
    // for the pair (the same functions on the same poses and shapes): a point at distance <= 0.
    // `type` and `otherBreaking` are the other's shape type and breaking threshold, read once for
    // all the balls it is tested against.
    bool SwarmTouches(const SwarmBall& e, const btCollisionObject& other, int type, btScalar otherBreaking) {
        const btCollisionShape* otherShape = other.getCollisionShape();
        const btVector3& center = e.center;
        if (type == BOX_SHAPE_PROXYTYPE) {
            // Only the box's side is wrapped: the sphere enters as centre and radius, so the
            // ball's Bullet body is not read at all.
            btCollisionObjectWrapper w1(nullptr, otherShape, &other, other.getWorldTransform(), -1, -1);
            btVector3 onBox, normal;
            btScalar depth = 0;
            const btScalar breaking = std::min(e.breaking, otherBreaking);
            return sphereBoxTest->getSphereDistance(&w1, onBox, normal, depth, center, e.radius, breaking) &&
                   depth <= btScalar(0);
        }
        if (type == SPHERE_SHAPE_PROXYTYPE) {
            // Bullet's sphere-sphere test: the distance of the centres less both radii.
            const btVector3 diff = center - other.getWorldTransform().getOrigin();
            const btScalar len = diff.length();
            const btScalar dist = len - (e.radius + static_cast<const btSphereShape*>(otherShape)->getRadius());
            return dist <= btScalar(0);
        }
        btCollisionObject& self = *Body(e.body).rb;
        const btTransform pose(ToBt(e.rotation), e.center);
        btCollisionObjectWrapper w0(nullptr, self.getCollisionShape(), &self, pose, -1, -1);
        btCollisionObjectWrapper w1(nullptr, otherShape, &other, other.getWorldTransform(), -1, -1);
        // Any other shape: Bullet's own algorithm for the pair, run once on fresh points.
        btCollisionAlgorithm* algorithm = dispatcher.findAlgorithm(&w0, &w1, nullptr, BT_CONTACT_POINT_ALGORITHMS);
        if (!algorithm) return false;
        btManifoldResult result(&w0, &w1);
        algorithm->processCollision(&w0, &w1, world.getDispatchInfo(), &result);
        swarmManifolds.resize(0);
        algorithm->getAllContactManifolds(swarmManifolds);
        bool touching = false;
        for (int m = 0; m < swarmManifolds.size() && !touching; ++m)
            for (int k = 0; k < swarmManifolds[m]->getNumContacts() && !touching; ++k)
                touching = swarmManifolds[m]->getContactPoint(k).getDistance() <= btScalar(0);
        algorithm->~btCollisionAlgorithm();
        dispatcher.freeCollisionAlgorithm(algorithm);
        return touching;
    }

    // After Bullet's collision detection: every Bullet object whose box meets the swarm's, against
    // the swarm balls near it along z (balls sorted into slices of the course), through the pair
    // filter Bullet applies, then the touch test.
    void SwarmPass() {
        swarmPairs.clear();
        // Nothing but bare balls leaves the bounds empty (inverted).
        if (swarm.empty() || swarmLo.x() > swarmHi.x()) return;
        const btVector3& lo = swarmLo;
        const btVector3& hi = swarmHi;
        const float maxRadius = swarmMaxRadius;

        // Bullet objects in the swarm's box that some swarm ball's layer may meet; with none (an
        // empty stretch of road) the balls need not be sorted at all.
        struct Collect : btBroadphaseAabbCallback {
            std::vector<const btBroadphaseProxy*>* out;
            int groups, masks;
            bool process(const btBroadphaseProxy* proxy) override {
                const auto* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
                if (other->getUserIndex() < 0 || (other->getUserIndex2() & EMPTY)) return true;
                if (!(groups & proxy->m_collisionFilterMask) || !(proxy->m_collisionFilterGroup & masks)) return true;
                out->push_back(proxy);
                return true;
            }
        } collect;
        collect.out = &swarmCandidates;
        collect.groups = swarmGroups;
        collect.masks = swarmMasks;
        swarmCandidates.clear();
        broadphase.aabbTest(lo, hi, collect);
        if (swarmCandidates.empty()) return;

        // Slices of about two ball widths, never more of them than four per ball.
        const float span = static_cast<float>(hi.z() - lo.z());
        float slice = std::max(4.0f * maxRadius, 1e-3f);
        if (span / slice > 4.0f * static_cast<float>(swarm.size())) slice = span / (4.0f * static_cast<float>(swarm.size()));
        const size_t slices = static_cast<size_t>(span / slice) + 1;
        const float z0 = static_cast<float>(lo.z());
        auto sliceOf = [&](float z) {
            const float f = (z - z0) / slice;
            if (!(f > 0.0f)) return size_t{0};
            return std::min(slices - 1, static_cast<size_t>(f));
        };
        bucketStart.assign(slices + 1, 0);
        ballSlice.resize(swarm.size());
        for (size_t i = 0; i < swarm.size(); ++i) {
            const size_t b = sliceOf(swarmZ[i]);
            ballSlice[i] = static_cast<uint32_t>(b);
            ++bucketStart[b + 1];
        }
        for (size_t i = 1; i <= slices; ++i) bucketStart[i] += bucketStart[i - 1];
        bucketOrder.resize(swarm.size());
        {
            // Filled from the back of each slice, then read front to back: any order within a
            // slice gives the same pairs, which are sorted by key afterwards.
            for (size_t i = 0; i < swarm.size(); ++i) {
                const size_t b = ballSlice[i];
                bucketOrder[static_cast<size_t>(--bucketStart[b + 1])] = static_cast<int>(i);
            }
            // bucketStart[b + 1] now holds slice b's start; shift back into place.
            for (size_t b = 0; b < slices; ++b) bucketStart[b] = bucketStart[b + 1];
            bucketStart[slices] = static_cast<int>(swarm.size());
        }

        for (const btBroadphaseProxy* proxy : swarmCandidates) {
            const auto* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            const int otherSlot = other->getUserIndex();
            if (otherSlot < 0 || (other->getUserIndex2() & EMPTY)) continue;
            // Bullet pairs nothing with an object that neither is active nor meets an active one;
            // swarm balls never sleep, so only the filter and the touch remain.
            const btVector3& bmin = proxy->m_aabbMin;
            const btVector3& bmax = proxy->m_aabbMax;
            const btCollisionShape* otherShape = other->getCollisionShape();
            const int otherType = otherShape->getShapeType();
            // Read at the first ball that reaches the touch test, as most candidates meet none.
            btScalar otherBreaking = -1;
            const size_t first = sliceOf(static_cast<float>(bmin.z()) - maxRadius);
            const size_t last = sliceOf(static_cast<float>(bmax.z()) + maxRadius);
            for (int k = bucketStart[first]; k < bucketStart[last + 1]; ++k) {
                const SwarmBall& e = swarm[static_cast<size_t>(bucketOrder[static_cast<size_t>(k)])];
                const btVector3& c = e.center;
                if (c.x() + e.radius < bmin.x() || c.x() - e.radius > bmax.x() || c.y() + e.radius < bmin.y() ||
                    c.y() - e.radius > bmax.y() || c.z() + e.radius < bmin.z() || c.z() - e.radius > bmax.z())
                    continue;
                if (!(e.group & proxy->m_collisionFilterMask) || !(proxy->m_collisionFilterGroup & e.mask)) continue;
                if (other->getUserIndex3() == e.body) continue;
                if (otherType == BOX_SHAPE_PROXYTYPE && otherBreaking < 0)
                    otherBreaking = otherShape->getContactBreakingThreshold(gContactBreakingThreshold);
                if (!SwarmTouches(e, *other, otherType, otherBreaking)) continue;
                const int a = e.collider, b = otherSlot;
                const int lo2 = std::min(a, b), hi2 = std::max(a, b);
                swarmPairs.push_back({(static_cast<uint64_t>(lo2) << 32) | static_cast<uint32_t>(hi2), Col(lo2).generation,
                                      Col(hi2).generation, true, nullptr, a > b});
            }
        }
    }
    void RemoveFromWorld(ColliderSlot& c) {
        if (c.own && c.own->getBroadphaseHandle()) world.removeCollisionObject(c.own.get());
    }

    // The nearest enabled body on the node or above it.
    int FindBody(const Node& node) const {
        for (const Node* n = &node; n; n = n->Parent())
            for (Component* comp : n->Components())
                if (auto* rb = AsRigidBody(comp); rb && rb->_slot >= 0 && rb->_world == &owner)
                    return rb->_slot;
        return -1;
    }

    // Rebuilds a node's Bullet objects from its components: the body picks its first collider as
    // the shape it carries, the other colliders become objects that follow their nodes. Removing
    // and re-adding is also how Bullet re-filters pairs after a layer or trigger change.
    void RebuildNode(Node& node) {
        scratchColliders.clear();
        for (Component* comp : node.Components())
            if (auto* col = AsCollider(comp); col && col->_slot >= 0 && col->_world == &owner)
                scratchColliders.push_back(col);
        int bodySlot = -1;
        for (Component* comp : node.Components())
            if (auto* rb = AsRigidBody(comp); rb && rb->_slot >= 0 && rb->_world == &owner) {
                bodySlot = rb->_slot;
                break;
            }

        // Out of the world first, so nothing is added twice.
        if (bodySlot >= 0) RemoveFromWorld(Body(bodySlot));
        for (Collider* col : scratchColliders) {
            ColliderSlot& s = Col(col->_slot);
            RemoveFromWorld(s);
            if (s.body >= 0 && s.body != bodySlot && Body(s.body).primary == col->_slot) {
                // It was the shape of a body elsewhere (re-parented): that body goes bare.
                BodySlot& other = Body(s.body);
                other.primary = -1;
                Enqueue(true, s.body);
            }
            s.queued = false;
            if (s.shapeDirty) BuildShape(s);
        }

        const int layer = node.Layer();
        const int group = static_cast<int>(LayerBit(layer));
        const int mask = static_cast<int>(MaskFor(layer));

        int primary = -1;
        if (bodySlot >= 0) {
            BodySlot& b = Body(bodySlot);
            b.queued = false;
            for (Collider* col : scratchColliders)
                if (Col(col->_slot).shape) {
                    primary = col->_slot;
                    break;
                }
            b.primary = primary;
            if (primary >= 0) {
                ColliderSlot& p = Col(primary);
                p.own.reset();
                b.offset = ScaledCenter(p);
                b.rb->setCollisionShape(p.shape.get());
                b.rb->setUserIndex(primary);
            } else {
                b.offset = glm::vec3(0.0f);
                b.rb->setCollisionShape(&emptyShape);
                b.rb->setUserIndex(-1);
            }
            b.rb->setUserIndex3(bodySlot);
            const btTransform t = NodeTransform(node, b.offset);
            b.rb->setWorldTransform(t);
            b.rb->setInterpolationWorldTransform(t);
            b.syncedPose = node.PoseVersion();
            ApplyBody(b);
            if (SwarmEligible(b, scratchColliders.size(), layer)) {
                JoinSwarm(b, bodySlot, layer);
            } else if (primary < 0 && EffectivelyKinematic(b)) {
                // A kinematic body without a collider (a lost ball until its re-layout) is never
                // paired and moves nothing: it stays out of Bullet's world, which spares Bullet
                // an insertion now and a search of its lists and pairs when it gets one back.
            } else {
                world.addRigidBody(b.rb, group, mask);
                // addRigidBody may put a static-flagged body to sleep; ApplyBody's state must win.
                if (EffectivelyKinematic(b)) b.rb->forceActivationState(DISABLE_DEACTIVATION);
                b.inWorld = true;
            }
        }

        for (Collider* col : scratchColliders) {
            ColliderSlot& s = Col(col->_slot);
            s.syncedPose = node.PoseVersion();
            if (col->_slot == primary) {
                SetBody(s, bodySlot);
                continue;
            }
            SetBody(s, bodySlot >= 0 ? bodySlot : FindBody(node));
            if (!s.shape) {
                s.own.reset();
                continue;
            }
            if (!s.own) s.own = std::make_unique<btCollisionObject>();
            btCollisionObject& o = *s.own;
            o.setCollisionShape(s.shape.get());
            o.setWorldTransform(NodeTransform(node, ScaledCenter(s)));
            o.setInterpolationWorldTransform(o.getWorldTransform());
            int flags = 0;
            int cf = 0;
            if (s.body >= 0) {
                // Moves with a body: kinematic to Bullet, awake so its contacts are computed.
                flags |= HAS_BODY;
                cf |= btCollisionObject::CF_KINEMATIC_OBJECT;
            } else {
                cf |= btCollisionObject::CF_STATIC_OBJECT;
            }
            if (col->_isTrigger) {
                flags |= TRIGGER;
                cf |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
            }
            o.setCollisionFlags(cf);
            o.setUserIndex(col->_slot);
            o.setUserIndex2(flags);
            o.setUserIndex3(s.body);
            world.addCollisionObject(&o, group, mask);
            o.forceActivationState(s.body >= 0 ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
        }
    }

    void ProcessQueue() {
        if (queue.empty()) return;
        // A loaded course joins the world here all at once, its objects in the order they were
        // laid out along the road: the main tree takes them as one batch.
        broadphase.BeginBatch();
        // Rebuilding may queue more (a body left bare); loop until settled.
        while (!queue.empty()) {
            scratchQueue.swap(queue);
            queue.clear();
            for (const QueueEntry& e : scratchQueue) {
                Node* node = nullptr;
                if (e.isBody) {
                    if (BodySlot* b = LiveBody(e.slot, e.generation); b && b->queued) node = &b->component->GetNode();
                } else {
                    if (ColliderSlot* c = LiveCollider(e.slot, e.generation); c && c->queued)
                        node = &c->component->GetNode();
                }
                if (node) RebuildNode(*node);
            }
            scratchQueue.clear();
        }
        broadphase.EndBatch();
    }

    // ---------------------------------------------------------------- per step

    void SyncIn() {
        ProcessQueue();
        // Components, nodes and Bullet objects of thousands of balls lie scattered over the heap:
        // both loops start loading them a few slots ahead (components first, their nodes next).
        constexpr size_t kAhead = 4;
        // Colliders first: a scale change moves a body's offset.
        // The collider a swarm ball carries is looked at with its body below.
        for (size_t i = 0; i < syncedColliders.size(); ++i) {
            if (i + 2 * kAhead < syncedColliders.size()) __builtin_prefetch(&Col(syncedColliders[i + 2 * kAhead]));
            if (i + kAhead < syncedColliders.size()) Col(syncedColliders[i + kAhead]).component->GetNode().PrefetchPose();
            const int slot = syncedColliders[i];
            ColliderSlot& s = Col(slot);
            const Node& node = s.component->GetNode();
            const uint64_t version = node.PoseVersion();
            if (version == s.syncedPose) continue;
            s.syncedPose = version;
            const glm::vec3 scale = Abs(node.LossyScale());
            if (scale != s.syncedScale) {
                RescaleShape(s, scale);
                if (s.body >= 0 && Body(s.body).primary == slot) {
                    BodySlot& b = Body(s.body);
                    b.offset = ScaledCenter(s);
                    b.syncedPose = 0;  // push the new offset below
                    if (b.inWorld) world.updateSingleAabb(b.rb);
                    if (b.swarmPos >= 0) SetSwarmRadius(swarm[static_cast<size_t>(b.swarmPos)], *s.shape);
                }
            }
            if (s.own && s.own->getBroadphaseHandle()) {
                s.own->setWorldTransform(NodeTransform(node, ScaledCenter(s)));
                world.updateSingleAabb(s.own.get());
            }
        }
        // The swarm's balls: their entries in order, each reading its node.
        btVector3 lo(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT), hi(-BT_LARGE_FLOAT, -BT_LARGE_FLOAT, -BT_LARGE_FLOAT);
        float maxRadius = 0.0f;
        int groups = 0, masks = 0;
        swarmZ.resize(swarm.size());
        auto bound = [&](size_t i, const SwarmBall& e) {
            swarmZ[i] = static_cast<float>(e.center.z());
            if (e.collider < 0) return;  // bare: meets nothing
            const btVector3 r(e.radius, e.radius, e.radius);
            lo.setMin(e.center - r);
            hi.setMax(e.center + r);
            maxRadius = std::max(maxRadius, e.radius);
            groups |= e.group;
            masks |= e.mask;
        };
        // A follower is only ever moved (Node::MoveTo): its turn and scale stay as synced, and
        // the one line of its node that holds the translation and both versions is all it costs.
        // With one line a ball, loads can be started further ahead than the loops above do.
        constexpr size_t kSwarmAhead = 12;
        for (size_t i = 0; i < swarm.size(); ++i) {
            if (i + kSwarmAhead < swarm.size()) swarm[i + kSwarmAhead].node->PrefetchMove();
            SwarmBall& e = swarm[i];
            const Node& node = *e.node;
            const uint64_t version = node.PoseVersion();
            if (version == e.syncedPose) {
                bound(i, e);
                continue;
            }
            e.syncedPose = version;
            if (const uint64_t basis = node.BasisVersion(); basis != e.syncedBasis) {
                e.syncedBasis = basis;
                const glm::vec3 scale = Abs(node.LossyScale());
                if (scale != e.scale && e.collider >= 0) {
                    // The sphere resized first, as the collider loop does for the others.
                    ColliderSlot& c = Col(e.collider);
                    RescaleShape(c, scale);
                    e.scale = scale;
                    e.offset = ScaledCenter(c);
                    SetSwarmRadius(e, *c.shape);
                }
                e.rotation = node.Rotation();
            }
            // The point NodeTransform would give, without building the matrix of the turn.
            const btVector3 center = ToBt(node.Position() + e.rotation * e.offset);
            e.lastMove = ToGlm(center - e.center);
            e.lastMoveStep = stepIndex;
            e.center = center;
            bound(i, e);
        }
        swarmLo = lo;
        swarmHi = hi;
        swarmMaxRadius = maxRadius;
        swarmGroups = groups;
        swarmMasks = masks;
        for (size_t i = 0; i < syncedBodies.size(); ++i) {
            if (i + 2 * kAhead < syncedBodies.size()) {
                const BodySlot& ahead = Body(syncedBodies[i + 2 * kAhead]);
                __builtin_prefetch(ahead.component);
                __builtin_prefetch(ahead.rb);
            }
            if (i + kAhead < syncedBodies.size()) {
                const BodySlot& ahead = Body(syncedBodies[i + kAhead]);
                ahead.component->GetNode().PrefetchPose();
                const char* rb = reinterpret_cast<const char*>(ahead.rb);
                for (size_t offset = 64; offset < sizeof(btRigidBody) && offset < 512; offset += 64)
                    __builtin_prefetch(rb + offset);
            }
            BodySlot& b = Body(syncedBodies[i]);
            b.preStepVelocity = LinearVelocity(b, stepIndex - 1);
            const Node& node = b.component->GetNode();
            const uint64_t version = node.PoseVersion();
            if (version == b.syncedPose) continue;
            b.syncedPose = version;
            const btTransform t = NodeTransform(node, b.offset);
            if (b.kinematicTrigger) {
                b.lastMove = ToGlm(t.getOrigin() - b.rb->getWorldTransform().getOrigin());
                b.lastMoveStep = stepIndex;
            }
            b.rb->setWorldTransform(t);
            if (!b.rb->isKinematicObject()) {
                // Moved by game code: a teleport that keeps the body's velocity.
                b.rb->setInterpolationWorldTransform(t);
                b.rb->activate(true);
            }
            // The step refreshes the bounds of simulated bodies itself; the others only move here.
            if (!b.inWorld) continue;
            if (b.rb->isKinematicObject() || !b.rb->isActive()) world.updateSingleAabb(b.rb);
        }
    }

    void SyncOut() {
        for (int slot : syncedBodies) {
            BodySlot& b = Body(slot);
            if (!b.inWorld || b.rb->isStaticOrKinematicObject() || !b.rb->isActive()) continue;
            Node& node = b.component->GetNode();
            const btTransform& t = b.rb->getWorldTransform();
            const glm::quat q = ToGlm(t.getRotation());
            node.SetPositionAndRotation(ToGlm(t.getOrigin()) - q * b.offset, q);
            b.syncedPose = node.PoseVersion();
        }
    }

    void FillContacts(PendingEvent& e, const PairRecord& r) {
        const btPersistentManifold& m = *r.manifold;
        const int n = std::min(m.getNumContacts(), 4);
        e.contactCount = n;
        for (int i = 0; i < n; ++i) {
            const btManifoldPoint& p = m.getContactPoint(i);
            // Bullet's normal points from body1 toward body0; A is body0 unless swapped.
            const glm::vec3 normalOnB = ToGlm(p.m_normalWorldOnB);
            e.contacts[i].point = ToGlm(r.swapped ? p.getPositionWorldOnB() : p.getPositionWorldOnA());
            e.contacts[i].normal = r.swapped ? -normalOnB : normalOnB;
            e.contacts[i].separation = p.getDistance();
        }
        glm::vec3 va(0.0f), vb(0.0f);
        const int bodyA = Col(e.slotA).body, bodyB = Col(e.slotB).body;
        if (bodyA >= 0) va = Body(bodyA).preStepVelocity;
        if (bodyB >= 0) vb = Body(bodyB).preStepVelocity;
        e.relativeVelocity = va - vb;
    }

    // Touching pairs of this step against the last: entered, left, or still touching.
    void CollectContacts() {
        current.clear();
        const int n = dispatcher.getNumManifolds();
        for (int i = 0; i < n; ++i) {
            btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
            const int points = m->getNumContacts();
            if (points == 0) continue;
            const btCollisionObject* o0 = m->getBody0();
            const btCollisionObject* o1 = m->getBody1();
            const int a = o0->getUserIndex(), b = o1->getUserIndex();
            if (a < 0 || b < 0 || a == b) continue;
            const bool trigger = ((o0->getUserIndex2() | o1->getUserIndex2()) & TRIGGER) != 0;
            const float limit = trigger ? 0.0f : kSolidContactSlop;
            bool touching = false;
            for (int k = 0; k < points && !touching; ++k) touching = m->getContactPoint(k).getDistance() <= limit;
            // A trigger pair has no solver to warm-start, and points kept from earlier steps only
            // refresh their distance along an old normal: start each step from fresh points. A
            // pair of sleeping objects is not tested next step, so it keeps what it has.
            if (trigger && (o0->isActive() || o1->isActive())) m->clearManifold();
            if (!touching) continue;
            const int lo = std::min(a, b), hi = std::max(a, b);
            current.push_back({(static_cast<uint64_t>(lo) << 32) | static_cast<uint32_t>(hi), Col(lo).generation,
                               Col(hi).generation, trigger, m, a > b});
        }
        current.insert(current.end(), swarmPairs.begin(), swarmPairs.end());
        swarmPairs.clear();
        std::sort(current.begin(), current.end());

        events.clear();
        next.clear();
        size_t i = 0, j = 0;
        auto fresh = [this](const PairRecord& r) {
            const int lo = static_cast<int>(r.key >> 32), hi = static_cast<int>(r.key & 0xffffffffu);
            return LiveCollider(lo, r.genA) && LiveCollider(hi, r.genB);
        };
        auto pushEvent = [this](EventType type, const PairRecord& r) {
            PendingEvent e{};
            e.type = type;
            e.slotA = static_cast<int>(r.key >> 32);
            e.slotB = static_cast<int>(r.key & 0xffffffffu);
            e.genA = r.genA;
            e.genB = r.genB;
            if (type == COLLISION_ENTER) FillContacts(e, r);
            events.push_back(e);
        };
        while (i < previous.size() || j < current.size()) {
            if (j < current.size() && j > 0 && current[j].key == current[j - 1].key) {
                ++j;  // a second manifold of the same pair
                continue;
            }
            if (i < previous.size() && !fresh(previous[i])) {
                ++i;  // one side left the world: no event
                continue;
            }
            const bool havePrev = i < previous.size();
            const bool haveCur = j < current.size();
            if (havePrev && haveCur && previous[i].key == current[j].key) {
                if (previous[i].genA == current[j].genA && previous[i].genB == current[j].genB) {
                    PairRecord r = current[j];
                    r.trigger = previous[i].trigger;  // a pair keeps the kind it entered with
                    next.push_back(r);
                } else {
                    pushEvent(current[j].trigger ? TRIGGER_ENTER : COLLISION_ENTER, current[j]);
                    next.push_back(current[j]);
                }
                ++i;
                ++j;
            } else if (haveCur && (!havePrev || current[j].key < previous[i].key)) {
                pushEvent(current[j].trigger ? TRIGGER_ENTER : COLLISION_ENTER, current[j]);
                next.push_back(current[j]);
                ++j;
            } else {
                if (previous[i].trigger) pushEvent(TRIGGER_EXIT, previous[i]);
                ++i;
            }
        }
        previous.swap(next);
        // The two lists trade places every step: both grow in the step that first needs it, not
        // one of them a step later.
        next.reserve(previous.capacity());
        // Manifolds may be gone once handlers remove objects; the records keep keys only.
        for (PairRecord& r : previous) r.manifold = nullptr;
    }

    // Every component of the collider's node, and of its body's node when that is an ancestor.
    template <class Fn>
    void SendToSide(int selfSlot, uint32_t selfGen, int otherSlot, uint32_t otherGen, Fn&& call) {
        ColliderSlot* self = LiveCollider(selfSlot, selfGen);
        if (!self) return;
        Node* nodes[2] = {self->node, self->bodyNode != self->node ? self->bodyNode : nullptr};
        for (Node* node : nodes) {
            if (!node) continue;
            const size_t count = node->Components().size();
            for (size_t k = 0; k < count && k < node->Components().size(); ++k) {
                ColliderSlot* me = LiveCollider(selfSlot, selfGen);
                ColliderSlot* other = LiveCollider(otherSlot, otherGen);
                if (!me || !other) return;  // a handler removed one side: nothing more for this pair
                Component* c = node->Components()[k];
                if (c->IsDestroyed()) continue;
                call(*c, *me->component, *other->component);
            }
        }
    }

    // Delivering an event waits on memory at each hop (the collider slots, their nodes and
    // component lists, the components a handler reads), and a mass loss delivers thousands
    // scattered over the heap: events a few places ahead are started in stages, each once the
    // one before has had time to arrive. Only the nodes of live slots are read.
    void PrefetchEvent(const PendingEvent& e, int stage) const {
        for (const int slot : {e.slotA, e.slotB}) {
            if (slot < 0 || static_cast<size_t>(slot) >= colliders.size()) continue;
            const ColliderSlot& s = colliders[static_cast<size_t>(slot)];
            if (stage == 0) {
                __builtin_prefetch(&s);
                continue;
            }
            if (!s.component) continue;
            const Node* nodes[2] = {s.node, s.bodyNode != s.node ? s.bodyNode : nullptr};
            for (const Node* node : nodes) {
                if (!node) continue;
                if (stage == 1) {
                    __builtin_prefetch(&node->Components());
                } else if (stage == 2) {
                    __builtin_prefetch(node->Components().data());
                } else {
                    for (const Component* c : node->Components()) {
                        __builtin_prefetch(c);
                        __builtin_prefetch(reinterpret_cast<const char*>(c) + 64);
                    }
                }
            }
        }
    }

    void Deliver() {
        // Handlers may add colliders and step nothing else; events of this step are already fixed.
        constexpr size_t kSlotsAhead = 12, kNodesAhead = 9, kListsAhead = 6, kPartsAhead = 3;
        for (size_t i = 0; i < events.size(); ++i) {
            if (i + kSlotsAhead < events.size()) PrefetchEvent(events[i + kSlotsAhead], 0);
            if (i + kNodesAhead < events.size()) PrefetchEvent(events[i + kNodesAhead], 1);
            if (i + kListsAhead < events.size()) PrefetchEvent(events[i + kListsAhead], 2);
            if (i + kPartsAhead < events.size()) PrefetchEvent(events[i + kPartsAhead], 3);
            const PendingEvent e = events[i];
            for (int side = 0; side < 2; ++side) {
                const int self = side == 0 ? e.slotA : e.slotB, other = side == 0 ? e.slotB : e.slotA;
                const uint32_t selfGen = side == 0 ? e.genA : e.genB, otherGen = side == 0 ? e.genB : e.genA;
                switch (e.type) {
                    case TRIGGER_ENTER:
                        SendToSide(self, selfGen, other, otherGen,
                                   [](Component& c, Collider&, Collider& o) { c.OnTriggerEnter(o); });
                        break;
                    case TRIGGER_EXIT:
                        SendToSide(self, selfGen, other, otherGen,
                                   [](Component& c, Collider&, Collider& o) { c.OnTriggerExit(o); });
                        break;
                    case COLLISION_ENTER:
                        SendToSide(self, selfGen, other, otherGen, [&e, side](Component& c, Collider& me, Collider& o) {
                            Collision collision;
                            collision.collider = &o;
                            collision.thisCollider = &me;
                            collision.relativeVelocity = side == 0 ? e.relativeVelocity : -e.relativeVelocity;
                            collision.contactCount = e.contactCount;
                            for (int k = 0; k < e.contactCount; ++k) {
                                collision.contacts[k] = e.contacts[k];
                                if (side == 1) collision.contacts[k].normal = -e.contacts[k].normal;
                            }
                            c.OnCollisionEnter(collision);
                        });
                        break;
                }
            }
        }
        events.clear();
    }
};

// ---------------------------------------------------------------- PhysicsWorld

PhysicsWorld::PhysicsWorld(Scene& scene) : _scene(scene), _impl(std::make_unique<Impl>(*this)) {
    HearOnly(KindBit(ComponentKind::COLLIDER) | KindBit(ComponentKind::RIGID_BODY));
}

PhysicsWorld::~PhysicsWorld() {
    for (Impl::BodySlot& b : _impl->bodies)
        if (b.component) {
            b.component->_world = nullptr;
            b.component->_slot = -1;
        }
    for (Impl::ColliderSlot& c : _impl->colliders)
        if (c.component) {
            c.component->_world = nullptr;
            c.component->_slot = -1;
        }
    for (Impl::Spare& spare : _impl->spares)
        if (spare.owner) DropSpare(*spare.owner, true);
}

glm::vec3 PhysicsWorld::Gravity() const { return ToGlm(_impl->world.getGravity()); }

void PhysicsWorld::SetGravity(const glm::vec3& g) {
    _impl->world.setGravity(ToBt(g));
    for (int slot : _impl->liveBodies) {
        Impl::BodySlot& b = _impl->Body(slot);
        _impl->ApplyGravity(b);
        if (!b.rb->isStaticOrKinematicObject()) b.rb->activate(true);
    }
}

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
    if (a < 0 || a >= 32 || b < 0 || b >= 32) return;
    if (GetIgnoreLayerCollision(a, b) == ignore) return;
    if (ignore) {
        _impl->masks[a] &= ~(1u << b);
        _impl->masks[b] &= ~(1u << a);
    } else {
        _impl->masks[a] |= 1u << b;
        _impl->masks[b] |= 1u << a;
    }
    // Bullet filters a pair once, when it first overlaps: everything is re-added.
    for (int slot : _impl->liveColliders) _impl->Enqueue(false, slot);
    for (int slot : _impl->liveBodies) _impl->Enqueue(true, slot);
}

bool PhysicsWorld::GetIgnoreLayerCollision(int a, int b) const {
    if (a < 0 || a >= 32 || b < 0 || b >= 32) return false;
    return (_impl->masks[a] & (1u << b)) == 0;
}

uint32_t PhysicsWorld::LayerCollisionMask(int layer) const { return _impl->MaskFor(layer); }

size_t PhysicsWorld::BodyCount() const { return _impl->liveBodies.size(); }
size_t PhysicsWorld::SwarmCount() const { return _impl->swarm.size(); }
bool PhysicsWorld::SwarmOutsideBullet() const { return _impl->swarmEnabled; }
void PhysicsWorld::SetSwarmOutsideBullet(bool enabled) {
    if (_impl->swarmEnabled == enabled) return;
    _impl->swarmEnabled = enabled;
    for (int slot : _impl->liveBodies) _impl->Enqueue(true, slot);
}
void PhysicsWorld::SetInsertsBatched(bool enabled) { _impl->broadphase.SetBatching(enabled); }
size_t PhysicsWorld::ColliderCount() const { return _impl->liveColliders.size(); }
size_t PhysicsWorld::PairCount() const {
    return static_cast<size_t>(_impl->world.getPairCache()->getNumOverlappingPairs());
}

void PhysicsWorld::Simulate(float dt) {
    if (dt <= 0.0f) return;
    _accumulator += dt;
    int steps = 0;
    while (_accumulator + kStepEpsilon >= kFixedStep && steps < kMaxStepsPerFrame) {
        StepOnce();
        _accumulator -= kFixedStep;
        ++steps;
    }
    // A frame too slow to catch up drops the backlog rather than spiralling.
    if (_accumulator >= kFixedStep) _accumulator = 0.0f;
    if (_accumulator < 0.0f) _accumulator = 0.0f;
}

void PhysicsWorld::StepOnce() {
    Impl& impl = *_impl;
    ++impl.stepIndex;
    impl.SyncIn();
    impl.world.stepSimulation(kFixedStep, 0, kFixedStep);
    impl.SyncOut();
    impl.CollectContacts();
    ++_stepCount;
    impl.Deliver();
}

std::optional<RaycastHit> PhysicsWorld::Raycast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
                                                uint32_t layerMask) {
    Impl& impl = *_impl;
    impl.ProcessQueue();
    const float len = glm::length(direction);
    if (len <= 0.0f || !(maxDistance > 0.0f)) return std::nullopt;
    const float distance = std::min(maxDistance, kMaxRayLength);
    const glm::vec3 dir = direction / len;
    const btVector3 from = ToBt(origin), to = ToBt(origin + dir * distance);

    struct Callback : btCollisionWorld::ClosestRayResultCallback {
        Callback(const btVector3& f, const btVector3& t, uint32_t mask) : ClosestRayResultCallback(f, t), mask(mask) {}
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            if (o->getUserIndex() < 0) return false;  // a body without collider
            return (static_cast<uint32_t>(proxy->m_collisionFilterGroup) & mask) != 0;
        }
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
            // Only ever called with a nearer hit, so the last call is the nearest.
            triangle = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
            return ClosestRayResultCallback::addSingleResult(r, normalInWorld);
        }
        uint32_t mask;
        int triangle = -1;
    } callback(from, to, layerMask);
    impl.world.rayTest(from, to, callback);
    if (!callback.hasHit()) return std::nullopt;

    RaycastHit hit;
    const int slot = callback.m_collisionObject->getUserIndex();
    hit.collider = impl.Col(slot).component;
    hit.point = ToGlm(callback.m_hitPointWorld);
    hit.normal = glm::normalize(ToGlm(callback.m_hitNormalWorld));
    hit.distance = callback.m_closestHitFraction * distance;
    const Impl::ColliderSlot& s = impl.Col(slot);
    if (s.mesh && callback.triangle >= 0 && static_cast<size_t>(callback.triangle) < s.mesh->TriangleCount()) {
        hit.triangleIndex = callback.triangle;
        const size_t t = static_cast<size_t>(callback.triangle) * 3;
        const glm::vec3 a = s.mesh->positions[s.mesh->indices[t]];
        const glm::vec3 b = s.mesh->positions[s.mesh->indices[t + 1]];
        const glm::vec3 c = s.mesh->positions[s.mesh->indices[t + 2]];
        // In the mesh's own space, where the triangle is as authored; an affine map keeps weights.
        const glm::vec3 p = hit.collider->GetNode().InverseTransformPoint(hit.point);
        const glm::vec3 v0 = b - a, v1 = c - a, v2 = p - a;
        const float d00 = glm::dot(v0, v0), d01 = glm::dot(v0, v1), d11 = glm::dot(v1, v1);
        const float d20 = glm::dot(v2, v0), d21 = glm::dot(v2, v1);
        const float denom = d00 * d11 - d01 * d01;
        if (denom != 0.0f) {
            const float w1 = (d11 * d20 - d01 * d21) / denom;
            const float w2 = (d00 * d21 - d01 * d20) / denom;
            hit.barycentricCoordinate = {1.0f - w1 - w2, w1, w2};
        }
    }
    return hit;
}

// ---------------------------------------------------------------- membership

void PhysicsWorld::OnComponentEnabled(Component& c) {
    if (auto* col = AsCollider(&c))
        AddCollider(*col);
    else if (auto* rb = AsRigidBody(&c))
        AddBody(*rb);
}

void PhysicsWorld::OnComponentDisabled(Component& c) {
    if (auto* col = AsCollider(&c))
        RemoveCollider(*col);
    else if (auto* rb = AsRigidBody(&c))
        RemoveBody(*rb, !rb->IsDestroyed());
}

// A node that goes inactive needs no hook here: its components are disabled one by one, which
// already removes them.

void PhysicsWorld::OnNodeLayerChanged(Node& node) {
    for (Component* c : node.Components())
        if (auto* col = AsCollider(c); col && col->_slot >= 0 && col->_world == this)
            _impl->Enqueue(false, col->_slot);
}

void PhysicsWorld::OnSceneUnloaded() {
    // Destroyed components have left one by one; the contact history of the old content goes too.
    _impl->previous.clear();
    _accumulator = 0.0f;
}

void PhysicsWorld::AddBody(RigidBody& body) {
    if (body._slot >= 0 || body.IsDestroyed() || !body.IsActiveAndEnabled()) return;
    Impl& impl = *_impl;
    const int slot = TakeSlot(impl.bodies, impl.freeBodies);
    Impl::BodySlot& b = impl.Body(slot);
    b.component = &body;
    b.primary = -1;
    b.offset = glm::vec3(0.0f);
    b.inWorld = false;
    b.queued = false;
    b.wasKinematic = false;
    b.kinematicTrigger = false;
    btRigidBody::btRigidBodyConstructionInfo info(body._mass, nullptr, &impl.emptyShape);
    if (body._spareWorld && body._spareWorld != this) body._spareWorld->DropSpare(body, true);
    if (body._spare >= 0) {
        // The object this body had: built again in place, so every field Bullet keeps per object
        // (activation, sleeping time, velocities, flags, poses, the step's interpolation) starts
        // as in a new one, without the heap. It holds no proxy: that is made when it is added to
        // Bullet's world, at the same moment and in the same order as for a new object.
        Impl::Spare& spare = impl.spares[static_cast<size_t>(body._spare)];
        b.rb = spare.rb;
        spare = {};
        impl.freeSpares.push_back(body._spare);
        if (body._angularInSpare) body._angularVelocity = ToGlm(b.rb->getAngularVelocity());
        body._spare = -1;
        body._spareWorld = nullptr;
        body._angularInSpare = false;
        BodyStore::Remake(b.rb, info);
    } else {
        b.rb = impl.store.Make(info);
        // Room for this body's object once it leaves the world.
        if (++impl.bulletBodies > impl.spares.capacity()) {
            impl.spares.reserve(std::max<size_t>(64, 2 * impl.bulletBodies));
            impl.freeSpares.reserve(impl.spares.capacity());
        }
    }
    b.rb->setFlags(b.rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    b.rb->setSleepingThresholds(0.05f, 0.05f);
    b.rb->setUserIndex(-1);
    b.rb->setUserIndex3(slot);
    b.rb->setLinearVelocity(ToBt(body._velocity));
    b.rb->setAngularVelocity(ToBt(body._angularVelocity));
    b.livePos = static_cast<int>(impl.liveBodies.size());
    impl.liveBodies.push_back(slot);
    b.syncPos = -1;
    b.swarmPos = -1;
    impl.AddSyncedBody(slot);
    body._slot = slot;
    body._world = this;
    impl.Enqueue(true, slot);
    // Colliders here and below may now move with this body.
    impl.EnqueueSubtree(body.GetNode());
}

void RigidBody::PrefetchRemoval(int stage, size_t removalsAhead) const {
    if (_world && _slot >= 0) _world->Backend().PrefetchRemoval(_slot, stage, removalsAhead);
}

void PhysicsWorld::RemoveBody(RigidBody& body, bool keepObject) {
    if (body._slot < 0 || body._world != this) return;
    Impl& impl = *_impl;
    const int slot = body._slot;
    Impl::BodySlot& b = impl.Body(slot);
    impl.RemoveFromWorld(b, true);
    // A kinematic trigger's velocity comes from its slot or swarm entry; a crowd's losses return
    // thousands of them at once, and reading Bullet's object would be a miss for each.
    body._velocity = impl.LinearVelocity(b, impl.stepIndex);
    // Its colliders stay: they become plain ones or join a body further up, on the next step.
    if (b.primary >= 0) impl.SetBody(impl.Col(b.primary), -1);
    impl.DropSyncedBody(slot);
    if (keepObject) {
        const int spare = TakeSlot(impl.spares, impl.freeSpares);
        impl.spares[static_cast<size_t>(spare)] = {b.rb, &body};
        b.rb = nullptr;
        body._spare = spare;
        body._spareWorld = this;
        body._angularInSpare = true;
    } else {
        body._angularVelocity = ToGlm(b.rb->getAngularVelocity());
        impl.store.Release(b.rb);
        b.rb = nullptr;
        --impl.bulletBodies;
    }
    b.component = nullptr;
    ++b.generation;
    b.primary = -1;
    const int pos = b.livePos;
    const int moved = impl.liveBodies.back();
    impl.liveBodies[static_cast<size_t>(pos)] = moved;
    impl.Body(moved).livePos = pos;
    impl.liveBodies.pop_back();
    b.livePos = -1;
    impl.freeBodies.push_back(slot);
    body._slot = -1;
    body._world = nullptr;
    // Colliders that moved with it (other than the one it carried) look for a body again; a
    // ball's body carries its only collider, so a crowd's losses search nothing.
    if (b.attached > 0) {
        const bool rejoin = !body.GetNode().IsDestroyed();
        for (int c : impl.liveColliders)
            if (impl.Col(c).body == slot) {
                impl.SetBody(impl.Col(c), -1);
                if (rejoin) impl.Enqueue(false, c);
            }
    }
}

void PhysicsWorld::DropSpare(RigidBody& body, bool keepVelocity) {
    if (body._spare < 0 || body._spareWorld != this) return;
    Impl& impl = *_impl;
    Impl::Spare& spare = impl.spares[static_cast<size_t>(body._spare)];
    if (keepVelocity && body._angularInSpare) body._angularVelocity = ToGlm(spare.rb->getAngularVelocity());
    impl.store.Release(spare.rb);
    spare = {};
    impl.freeSpares.push_back(body._spare);
    --impl.bulletBodies;
    body._spare = -1;
    body._spareWorld = nullptr;
    body._angularInSpare = false;
}

void PhysicsWorld::AddCollider(Collider& collider) {
    if (collider._slot >= 0 || collider.IsDestroyed() || !collider.IsActiveAndEnabled()) return;
    Impl& impl = *_impl;
    const int slot = TakeSlot(impl.colliders, impl.freeColliders);
    Impl::ColliderSlot& s = impl.Col(slot);
    s.component = &collider;
    s.kind = collider._shape == Collider::Shape::MESH ? Impl::MESH
             : collider._shape == Collider::Shape::BOX ? Impl::BOX
                                                       : Impl::SPHERE;
    s.shapeDirty = true;
    s.queued = false;
    s.body = -1;
    s.node = &collider.GetNode();
    s.bodyNode = nullptr;
    s.livePos = static_cast<int>(impl.liveColliders.size());
    impl.liveColliders.push_back(slot);
    s.syncPos = -1;
    impl.AddSynced(slot);
    collider._slot = slot;
    collider._world = this;
    impl.Enqueue(false, slot);
}

void PhysicsWorld::RemoveCollider(Collider& collider) {
    if (collider._slot < 0 || collider._world != this) return;
    Impl& impl = *_impl;
    const int slot = collider._slot;
    Impl::ColliderSlot& s = impl.Col(slot);
    impl.RemoveFromWorld(s);
    if (s.body >= 0 && impl.Body(s.body).primary == slot && !impl.GoBare(impl.Body(s.body), s)) {
        // The body carried this shape: out of the world at once, back in bare (or with its next
        // collider) on the next step.
        Impl::BodySlot& b = impl.Body(s.body);
        impl.RemoveFromWorld(b);
        b.rb->setCollisionShape(&impl.emptyShape);
        b.rb->setUserIndex(-1);
        b.primary = -1;
        impl.Enqueue(true, s.body);
    }
    s.own.reset();
    if (s.kind == Impl::SPHERE) impl.RetireSphere(s.shape);
    s.shape.reset();
    s.meshShape.reset();
    s.meshArray.reset();
    s.mesh.reset();
    impl.DropSynced(slot);
    s.component = nullptr;
    ++s.generation;
    impl.SetBody(s, -1);
    const int pos = s.livePos;
    const int moved = impl.liveColliders.back();
    impl.liveColliders[static_cast<size_t>(pos)] = moved;
    impl.Col(moved).livePos = pos;
    impl.liveColliders.pop_back();
    s.livePos = -1;
    impl.freeColliders.push_back(slot);
    collider._slot = -1;
    collider._world = nullptr;
}

void PhysicsWorld::BodyChanged(RigidBody& body) {
    if (body._slot < 0 || body._world != this) return;
    Impl::BodySlot& b = _impl->Body(body._slot);
    _impl->ApplyBody(b);
    if (b.inWorld && _impl->EffectivelyKinematic(b)) b.rb->forceActivationState(DISABLE_DEACTIVATION);
    _impl->Enqueue(true, body._slot);
}

void PhysicsWorld::ColliderChanged(Collider& collider) {
    if (collider._slot < 0 || collider._world != this) return;
    Impl::ColliderSlot& s = _impl->Col(collider._slot);
    s.shapeDirty = true;
    _impl->Enqueue(false, collider._slot);
}

// ---------------------------------------------------------------- component state through Bullet

namespace {
btRigidBody* BodyOf(PhysicsWorld* world, int slot) { return world->Backend().Body(slot).rb; }
}  // namespace

RigidBody* Collider::AttachedRigidBody() const {
    if (_world && _slot >= 0) {
        const int body = _world->Backend().Col(_slot).body;
        if (body >= 0) return _world->Backend().Body(body).component;
    }
    // Not yet placed by the world: the nearest enabled body in the hierarchy.
    for (const Node* n = &GetNode(); n; n = n->Parent())
        for (Component* c : n->Components())
            if (auto* rb = AsRigidBody(c); rb && rb->IsActiveAndEnabled()) return rb;
    return nullptr;
}

glm::vec3 RigidBody::Velocity() const {
    if (_world && _slot >= 0) return _world->Backend().LinearVelocity(_world->Backend().Body(_slot), _world->Backend().stepIndex);
    return _velocity;
}

void RigidBody::SetVelocity(const glm::vec3& v) {
    _velocity = v;
    if (_world && _slot >= 0) {
        btRigidBody* rb = BodyOf(_world, _slot);
        rb->setLinearVelocity(ToBt(v));
        if (!rb->isStaticOrKinematicObject()) rb->activate(true);
    }
}

glm::vec3 RigidBody::AngularVelocity() const {
    if (_world && _slot >= 0) return ToGlm(BodyOf(_world, _slot)->getAngularVelocity());
    if (_angularInSpare)
        return ToGlm(_spareWorld->Backend().spares[static_cast<size_t>(_spare)].rb->getAngularVelocity());
    return _angularVelocity;
}

void RigidBody::SetAngularVelocity(const glm::vec3& w) {
    _angularVelocity = w;
    _angularInSpare = false;
    if (_world && _slot >= 0) {
        btRigidBody* rb = BodyOf(_world, _slot);
        rb->setAngularVelocity(ToBt(w));
        if (!rb->isStaticOrKinematicObject()) rb->activate(true);
    }
}

void RigidBody::AddForce(const glm::vec3& force, ForceMode mode) {
    if (_isKinematic) return;
    const glm::vec3 mask((_constraints & FREEZE_POSITION_X) ? 0.0f : 1.0f, (_constraints & FREEZE_POSITION_Y) ? 0.0f : 1.0f,
                         (_constraints & FREEZE_POSITION_Z) ? 0.0f : 1.0f);
    if (!_world || _slot < 0) {
        // Out of the world: impulses still change the velocity it will start with.
        if (mode == ForceMode::IMPULSE) _velocity += force * mask / _mass;
        if (mode == ForceMode::VELOCITY_CHANGE) _velocity += force * mask;
        return;
    }
    btRigidBody* rb = BodyOf(_world, _slot);
    if (rb->isStaticOrKinematicObject()) return;
    switch (mode) {
        case ForceMode::FORCE: rb->applyCentralForce(ToBt(force)); break;
        case ForceMode::ACCELERATION: rb->applyCentralForce(ToBt(force * _mass)); break;
        case ForceMode::IMPULSE: rb->setLinearVelocity(rb->getLinearVelocity() + ToBt(force * mask / _mass)); break;
        case ForceMode::VELOCITY_CHANGE: rb->setLinearVelocity(rb->getLinearVelocity() + ToBt(force * mask)); break;
    }
    rb->activate(true);
}

bool RigidBody::IsSleeping() const {
    if (!_world || _slot < 0) return false;
    return BodyOf(_world, _slot)->getActivationState() == ISLAND_SLEEPING;
}

void RigidBody::WakeUp() {
    if (_world && _slot >= 0) {
        btRigidBody* rb = BodyOf(_world, _slot);
        if (!rb->isStaticOrKinematicObject()) rb->activate(true);
    }
}

}  // namespace engine
