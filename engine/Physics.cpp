// Component set-up of the physics types: scene file registration, the "physics" section, and the
// setters that tell the world what changed. Anything that touches Bullet lives in engine/bullet.
#include "engine/Physics.h"

#include <cmath>

#include "engine/Mesh.h"
#include "engine/SceneFile.h"

namespace engine {

// ---------------------------------------------------------------- registration

const bool RigidBody::s_registered = [] {
    // Runs once, while statics are initialised; the bool exists only to give the lambda something
    // to initialise. As the initialiser of a static member it may name private fields. Values
    // written through these member pointers bypass the setters, and with them SetMass's floor and
    // the notice to the world.
    ComponentType<RigidBody>("RigidBody")
        .Field("mass", &RigidBody::_mass)
        .Field("useGravity", &RigidBody::_useGravity)
        .Field("isKinematic", &RigidBody::_isKinematic)
        .Field("constraints", &RigidBody::_constraints)
        .Field("drag", &RigidBody::_drag)
        .Field("angularDrag", &RigidBody::_angularDrag)
        .Field("velocity", &RigidBody::_velocity);
    return true;
}();

const bool SphereCollider::s_registered = [] {
    // _isTrigger belongs to the base Collider. Naming bool explicitly spares the compiler deducing
    // it from the pointer, which can then convert to a member of the derived collider; the other
    // colliders do the same.
    ComponentType<SphereCollider>("SphereCollider")
        .Field<bool>("isTrigger", &SphereCollider::_isTrigger)
        .Field("radius", &SphereCollider::_radius)
        .Field("center", &SphereCollider::_center);
    return true;
}();

const bool BoxCollider::s_registered = [] {
    ComponentType<BoxCollider>("BoxCollider")
        .Field<bool>("isTrigger", &BoxCollider::_isTrigger)
        .Field("size", &BoxCollider::_size)
        .Field("center", &BoxCollider::_center);
    return true;
}();

const bool MeshCollider::s_registered = [] {
    ComponentType<MeshCollider>("MeshCollider")
        .Field<bool>("isTrigger", &MeshCollider::_isTrigger)
        .Field("mesh", &MeshCollider::_mesh);
    return true;
}();

namespace {
// {"gravity": [x, y, z], "ignoreLayerCollisions": [["A", "B"], ...]}; layer names come from the
// file's "layers" list or the built-in "Default".
const bool s_physicsSection = [] {
    // Settings are applied as they are read, and the first bad entry throws: whatever came before
    // it stays set in the scene's world.
    SceneFile::RegisterSection("physics", [](Scene& scene, const nlohmann::json& j, const std::string& file) {
        if (!j.is_object()) throw AssetError(file, "/physics", "expected an object");
        PhysicsWorld& world = scene.Get<PhysicsWorld>();
        for (auto it = j.begin(); it != j.end(); ++it) {
            // Error paths grow with the nesting: "/physics/ignoreLayerCollisions/2/1" names the
            // second layer of the third pair.
            const std::string path = "/physics/" + it.key();
            if (it.key() == "gravity") {
                const nlohmann::json& g = it.value();
                // The size is checked before any element is read, since indexing a const json
                // array past its end is undefined. Integers pass as numbers too.
                if (!g.is_array() || g.size() != 3 || !g[0].is_number() || !g[1].is_number() || !g[2].is_number())
                    throw AssetError(file, path, "expected [x, y, z]");
                world.SetGravity({g[0].get<float>(), g[1].get<float>(), g[2].get<float>()});
            } else if (it.key() == "ignoreLayerCollisions") {
                const nlohmann::json& list = it.value();
                if (!list.is_array()) throw AssetError(file, path, "expected an array of layer name pairs");
                for (size_t i = 0; i < list.size(); ++i) {
                    const std::string ipath = path + "/" + std::to_string(i);
                    const nlohmann::json& pair = list[i];
                    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
                        throw AssetError(file, ipath, "expected a pair of layer names");
                    int layers[2];
                    for (size_t k = 0; k < 2; ++k) {
                        const std::string name = pair[k].get<std::string>();
                        layers[k] = Layers::NameToLayer(name);
                        // A negative index means no layer has this name, so it must not reach
                        // IgnoreLayerCollision.
                        if (layers[k] < 0)
                            throw AssetError(file, ipath + "/" + std::to_string(k), "unknown layer '" + name + "'");
                    }
                    world.IgnoreLayerCollision(layers[0], layers[1], true);
                }
            } else {
                // A misspelt key stops the load instead of being silently ignored.
                throw AssetError(file, path, "unknown physics setting '" + it.key() + "'");
            }
        }
    });
    return true;
}();
}  // namespace

// ---------------------------------------------------------------- rigid body settings

void RigidBody::OnEnable() { GetScene().Get<PhysicsWorld>().AddBody(*this); }
// The flag is true when the body is only switched off and false when it is being destroyed, the
// same value the destructor passes.
void RigidBody::OnDisable() {
    if (_world) _world->RemoveBody(*this, !IsDestroyed());
}
// Covers a body that dies while a world still refers to it. The spare is tested separately, after
// the removal, because it has a world pointer of its own.
RigidBody::~RigidBody() {
    if (_world) _world->RemoveBody(*this, false);
    if (_spareWorld) _spareWorld->DropSpare(*this, false);
}

void RigidBody::SetMass(float mass) {
    // Zero, negative and NaN masses all fail the comparison and become 1e-7. Without a world the
    // value just waits in the field.
    _mass = mass > 1e-7f ? mass : 1e-7f;
    if (_world) _world->BodyChanged(*this);
}
void RigidBody::SetUseGravity(bool on) {
    _useGravity = on;
    if (_world) _world->BodyChanged(*this);
}
void RigidBody::SetIsKinematic(bool on) {
    // Taken before the field is overwritten: only a change from kinematic to free clears the
    // velocities, so passing false to a free body leaves its motion alone.
    const bool released = _isKinematic && !on;
    _isKinematic = on;
    if (_world) _world->BodyChanged(*this);
    // A kinematic body moved through its node has no velocity of its own; Bullet's derived one
    // must not carry over into the free body.
    if (released) {
        SetVelocity(glm::vec3(0.0f));
        SetAngularVelocity(glm::vec3(0.0f));
    }
}
void RigidBody::SetConstraints(unsigned flags) {
    // Replaces the whole set, so 0 lifts every constraint; bits outside FREEZE_ALL are dropped.
    _constraints = static_cast<int>(flags & FREEZE_ALL);
    if (_world) _world->BodyChanged(*this);
}
void RigidBody::SetDrag(float drag) {
    _drag = drag < 0.0f ? 0.0f : drag;
    if (_world) _world->BodyChanged(*this);
}
void RigidBody::SetAngularDrag(float drag) {
    _angularDrag = drag < 0.0f ? 0.0f : drag;
    if (_world) _world->BodyChanged(*this);
}

// ---------------------------------------------------------------- colliders

void Collider::OnEnable() { GetScene().Get<PhysicsWorld>().AddCollider(*this); }
void Collider::OnDisable() {
    if (_world) _world->RemoveCollider(*this);
}
// The derived collider's part is already destroyed when this runs, so RemoveCollider can't use its
// radius, size or mesh, nor reach its overrides.
Collider::~Collider() {
    if (_world) _world->RemoveCollider(*this);
}

void Collider::SetIsTrigger(bool trigger) {
    // Setting the same value again costs the world nothing; the shape setters below have no such
    // check and notify it on each call.
    if (_isTrigger == trigger) return;
    _isTrigger = trigger;
    if (_world) _world->ColliderChanged(*this);
}

// Setters store the new value first and then call this, so the world finds the new shape when it
// looks.
void Collider::ShapeChanged() {
    if (_world) _world->ColliderChanged(*this);
}

void SphereCollider::SetRadius(float radius) {
    _radius = radius;
    ShapeChanged();
}
void SphereCollider::SetCenter(const glm::vec3& center) {
    _center = center;
    ShapeChanged();
}
void BoxCollider::SetSize(const glm::vec3& size) {
    _size = size;
    ShapeChanged();
}
void BoxCollider::SetCenter(const glm::vec3& center) {
    _center = center;
    ShapeChanged();
}
void MeshCollider::SetSharedMesh(std::shared_ptr<const Mesh> mesh) {
    // The collider shares ownership of the new mesh. The old one is released before the world is
    // told, so it may already be gone by then.
    _mesh = std::move(mesh);
    ShapeChanged();
}

}  // namespace engine
