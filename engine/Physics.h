// Rigid bodies, colliders, contact callbacks, layer filtering and ray casts. This is all the game
// sees of physics; the Bullet backend behind it lives in engine/bullet and no Bullet type may
// appear here. Call everything from the main thread.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include <glm/glm.hpp>

#include "engine/Component.h"
#include "engine/Scene.h"

namespace engine {

struct Mesh;
class PhysicsWorld;

enum class ForceMode {
    FORCE,            // mass-scaled, spread over the next step
    ACCELERATION,     // like FORCE but ignores mass
    IMPULSE,          // applied at once: delta v = J / m
    VELOCITY_CHANGE,  // applied at once, ignores mass
};

// Axes along and about which the physics step does not move the body. Game code setting the
// node's pose still moves it. Values combine with |.
enum RigidbodyConstraints : unsigned {
    FREEZE_NONE = 0,
    FREEZE_POSITION_X = 1u << 1,
    FREEZE_POSITION_Y = 1u << 2,
    FREEZE_POSITION_Z = 1u << 3,
    FREEZE_ROTATION_X = 1u << 4,
    FREEZE_ROTATION_Y = 1u << 5,
    FREEZE_ROTATION_Z = 1u << 6,
    FREEZE_POSITION = FREEZE_POSITION_X | FREEZE_POSITION_Y | FREEZE_POSITION_Z,
    FREEZE_ROTATION = FREEZE_ROTATION_X | FREEZE_ROTATION_Y | FREEZE_ROTATION_Z,
    FREEZE_ALL = FREEZE_POSITION | FREEZE_ROTATION,
};

// A body moved by the physics step (dynamic) or by game code (kinematic). Its colliders are the
// ones on its node and on descendants that carry no body of their own: the first collider on its
// own node is the shape Bullet simulates; the others follow their nodes and count as the body's
// for contacts, but add nothing to its mass or its collisions with static geometry. Re-parenting
// a collider under another body takes effect when the collider is next enabled.
// Scene file fields: "mass", "useGravity", "isKinematic", "constraints" (the flag values above),
// "drag", "angularDrag", "velocity".
// Setters take effect at once on velocities; the pair filtering they imply, on the next step. A
// kinematic body's velocity is the one its moves imply; switched to dynamic it starts at rest.
class RigidBody : public Component {
public:
    RigidBody() : Component(ComponentKind::RIGID_BODY) {}
    ~RigidBody() override;

    glm::vec3 Velocity() const;
    void SetVelocity(const glm::vec3& v);
    glm::vec3 AngularVelocity() const;  // radians per second
    void SetAngularVelocity(const glm::vec3& w);

    float Mass() const { return _mass; }
    void SetMass(float mass);
    bool UseGravity() const { return _useGravity; }
    void SetUseGravity(bool on);
    bool IsKinematic() const { return _isKinematic; }
    void SetIsKinematic(bool on);
    unsigned Constraints() const { return static_cast<unsigned>(_constraints); }
    void SetConstraints(unsigned flags);
    float Drag() const { return _drag; }
    void SetDrag(float drag);
    float AngularDrag() const { return _angularDrag; }
    void SetAngularDrag(float drag);

    // Ignored on a kinematic body, as game code owns its motion.
    void AddForce(const glm::vec3& force, ForceMode mode = ForceMode::FORCE);
    bool IsSleeping() const;
    void WakeUp();
    // Starts loading what taking this body out of the world touches, for loops that switch off
    // many nodes: stage 0 its slot, stage 1 (once the slot has had time) what the slot points at,
    // with the places the removal `removalsAhead` from now fills its holes from (that one's
    // removal, if each before it leaves the same lists). Changes nothing.
    void PrefetchRemoval(int stage, size_t removalsAhead = 0) const;

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class PhysicsWorld;
    static const bool s_registered;

    float _mass = 1.0f;
    bool _useGravity = true;
    bool _isKinematic = false;
    int _constraints = FREEZE_NONE;
    float _drag = 0.0f;
    float _angularDrag = 0.05f;
    // Held while the body is out of the world, so a body set up before it is enabled keeps them.
    glm::vec3 _velocity{0.0f};
    glm::vec3 _angularVelocity{0.0f};

    PhysicsWorld* _world = nullptr;
    int _slot = -1;
    // Out of the world, the body keeps its backend object for the next time it is enabled (a
    // pooled ball comes and goes thousands of times a run): the world that holds it and where.
    // While _angularInSpare, the angular velocity is the one that object still carries, so
    // leaving the world need not read it.
    PhysicsWorld* _spareWorld = nullptr;
    int _spare = -1;
    bool _angularInSpare = false;
};

// A shape that meets others. Enabled and active in the hierarchy means it is in the world; a
// disabled, deactivated or destroyed collider leaves the world at once and sends no further
// events, not even a trigger-left for the triggers it was inside. Scene file fields: "isTrigger"
// plus those of the concrete shape.
class Collider : public Component {
public:
    Collider() : Component(ComponentKind::COLLIDER) {}
    ~Collider() override;

    bool IsTrigger() const { return _isTrigger; }
    // Takes effect on the next step.
    void SetIsTrigger(bool trigger);
    // The body this collider moves with: on its own node or the nearest ancestor; null if none.
    RigidBody* AttachedRigidBody() const;

    void OnEnable() override;
    void OnDisable() override;

protected:
    // Which of the shapes below it is, told by their constructors: a course's colliders join the
    // world by the hundred in one frame, and telling them apart by dynamic_cast compared names.
    enum class Shape : unsigned char { SPHERE, BOX, MESH };
    explicit Collider(Shape shape) : Component(ComponentKind::COLLIDER), _shape(shape) {}
    // The shape must be rebuilt before the next step (size, radius, mesh changed).
    void ShapeChanged();

private:
    friend class PhysicsWorld;
    friend class SphereCollider;
    friend class BoxCollider;
    friend class MeshCollider;
    Shape _shape = Shape::SPHERE;
    bool _isTrigger = false;
    PhysicsWorld* _world = nullptr;
    int _slot = -1;
};

// The component as a collider or a body, or null: a tag compare in place of a dynamic_cast.
inline Collider* AsCollider(Component* c) {
    return c && c->Kind() == ComponentKind::COLLIDER ? static_cast<Collider*>(c) : nullptr;
}
inline RigidBody* AsRigidBody(Component* c) {
    return c && c->Kind() == ComponentKind::RIGID_BODY ? static_cast<RigidBody*>(c) : nullptr;
}

// Radius is scaled by the largest component of the node's lossy scale, centre by the scale.
class SphereCollider : public Collider {
public:
    float Radius() const { return _radius; }
    void SetRadius(float radius);
    const glm::vec3& Center() const { return _center; }
    void SetCenter(const glm::vec3& center);

private:
    friend class PhysicsWorld;
    static const bool s_registered;
    float _radius = 0.5f;
    glm::vec3 _center{0.0f};
};

// Size is the full extent along each local axis, scaled by the node's lossy scale.
class BoxCollider : public Collider {
public:
    BoxCollider() : Collider(Shape::BOX) {}
    const glm::vec3& Size() const { return _size; }
    void SetSize(const glm::vec3& size);
    const glm::vec3& Center() const { return _center; }
    void SetCenter(const glm::vec3& center);

private:
    friend class PhysicsWorld;
    static const bool s_registered;
    glm::vec3 _size{1.0f};
    glm::vec3 _center{0.0f};
};

// A triangle mesh in the node's local space. Meets bodies only as a static or kinematic shape (a
// dynamic body's mesh collider is treated as kinematic). Scene file field "mesh": a named Mesh
// asset.
class MeshCollider : public Collider {
public:
    MeshCollider() : Collider(Shape::MESH) {}
    const std::shared_ptr<const Mesh>& SharedMesh() const { return _mesh; }
    void SetSharedMesh(std::shared_ptr<const Mesh> mesh);

private:
    friend class PhysicsWorld;
    static const bool s_registered;
    std::shared_ptr<const Mesh> _mesh;
};

struct ContactPoint {
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f};  // points from the other collider toward this one
    float separation = 0.0f; // negative when the shapes overlap
};

// What the receiving side of a solid contact learns about it. Valid only during the callback.
struct Collision {
    Collider* collider = nullptr;      // the other side
    Collider* thisCollider = nullptr;  // the receiver's own collider
    glm::vec3 relativeVelocity{0.0f};  // this side's velocity minus the other's, before the step
    ContactPoint contacts[4];
    int contactCount = 0;

    Node& GetNode() const { return collider->GetNode(); }
    RigidBody* GetRigidBody() const { return collider->AttachedRigidBody(); }
};

struct RaycastHit {
    Collider* collider = nullptr;
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f};
    float distance = 0.0f;
    // On a mesh collider: the triangle hit (indices[3t..3t+2]) and the weights of its three
    // vertices at the hit point; -1 and zero elsewhere.
    int triangleIndex = -1;
    glm::vec3 barycentricCoordinate{0.0f};
};

// The physics of one scene: a fixed step of Time::FixedDeltaTime run from the scene's fixed
// phase, as many times as game time has advanced (at most kMaxStepsPerFrame a frame, the rest
// dropped so a slow frame cannot snowball). Per step: nodes moved by game code are pushed into
// the world, the world steps, dynamic bodies are written back to their nodes, then contacts are
// delivered to every component of both nodes (and of a body's node when the collider is on a
// child), disabled components included so they can react by enabling themselves.
// Events need a rigid body on at least one side (kinematic counts) and two layers that meet:
// trigger entered/left when either side is a trigger, collision entered otherwise, which needs a
// dynamic body on one side. A pair that stops meeting because a layer or the matrix changed gets
// its trigger-left on the next step; a layer change that keeps the pair meeting sends nothing.
// Scene file section "physics": {"gravity": [x, y, z], "ignoreLayerCollisions": [["A", "B"], ...]}.
class PhysicsWorld : public Subsystem {
public:
    static constexpr int kMaxStepsPerFrame = 4;
    static constexpr uint32_t kAllLayers = 0xffffffffu;

    explicit PhysicsWorld(Scene& scene);
    ~PhysicsWorld() override;

    glm::vec3 Gravity() const;
    void SetGravity(const glm::vec3& g);

    // Symmetric; every pair of layers meets unless told otherwise. Takes effect on the next step.
    void IgnoreLayerCollision(int layerA, int layerB, bool ignore = true);
    bool GetIgnoreLayerCollision(int layerA, int layerB) const;
    // Bit b set when layer b meets the given layer.
    uint32_t LayerCollisionMask(int layer) const;

    // Nearest hit along the ray within maxDistance on colliders whose node layer is in layerMask;
    // triggers count. Sees the world as of the last step plus colliders added since.
    std::optional<RaycastHit> Raycast(const glm::vec3& origin, const glm::vec3& direction,
                                      float maxDistance = 1e30f, uint32_t layerMask = kAllLayers);

    // Runs whole fixed steps for dt of game time (the scene's fixed phase calls this).
    void Simulate(float dt);
    // Exactly one fixed step, whatever the accumulated time.
    void StepOnce();

    size_t BodyCount() const;
    size_t ColliderCount() const;
    // Broadphase pairs Bullet is tracking after the last step (for tests and soak runs).
    size_t PairCount() const;
    int64_t StepCount() const { return _stepCount; }
    // Kinematic trigger spheres alone on a layer that never meets itself (a crowd's balls) tested
    // by the engine against Bullet's other objects, with Bullet's own shape tests, instead of each
    // being an object of Bullet's world. Every trigger event and its order stay the same, and so
    // do the paths of the bodies Bullet simulates (the solver orders their contacts by collider,
    // not by Bullet's lists, which the crowd's pairs would shift). On by default; off keeps every
    // body in Bullet's world, which the benchmarks measure beside it.
    void SetSwarmOutsideBullet(bool enabled);
    bool SwarmOutsideBullet() const;
    // Objects that join the world in the same step enter Bullet's tree together, in an order that
    // keeps it shallow, rather than one by one; the pairs, events and paths are the same either
    // way. On by default; off is Bullet's own one-by-one insertion, for tests to compare.
    void SetInsertsBatched(bool enabled);
    // Bodies currently tested that way (for tests), with the bare bodies of lost balls, which stay
    // until they leave or get a collider again.
    size_t SwarmCount() const;

    // Subsystem hooks.
    void FixedPhase(float dt) override { Simulate(dt); }
    void OnComponentEnabled(Component& c) override;
    void OnComponentDisabled(Component& c) override;
    void OnNodeLayerChanged(Node& node) override;
    void OnSceneUnloaded() override;

    // Backend state: defined in engine/bullet.
    struct Impl;
    Impl& Backend() const { return *_impl; }

private:
    friend class RigidBody;
    friend class Collider;
    void AddBody(RigidBody& body);
    // keepObject: the component stays and may come back, so its backend object is kept for it.
    void RemoveBody(RigidBody& body, bool keepObject);
    // keepVelocity: the component lives on and reads its angular velocity from now on.
    void DropSpare(RigidBody& body, bool keepVelocity);
    void AddCollider(Collider& collider);
    void RemoveCollider(Collider& collider);
    void BodyChanged(RigidBody& body);
    void ColliderChanged(Collider& collider);

    Scene& _scene;
    std::unique_ptr<Impl> _impl;
    float _accumulator = 0.0f;
    int64_t _stepCount = 0;
};

}  // namespace engine
