// Components: behaviour attached to a node, called by the scene at fixed moments of the frame.
// Game components derive from this and override the hooks they need; they hold each other only
// through Ref. No backend types here.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>

#include "engine/Ref.h"
#include "engine/Routine.h"

namespace engine {

class Node;
class Scene;
class Collider;
struct Collision;

// Which per-frame hooks a class overrides, found at compile time, so the scene walks only the
// components that do something each frame.
enum ComponentHook : unsigned { HOOK_UPDATE = 1u, HOOK_LATE_UPDATE = 2u, HOOK_BUILD_AHEAD = 4u };

// The engine classes a subsystem keeps track of, told by a tag set in their constructor: tearing
// down a scene tells every subsystem about every component, and a dynamic_cast per component
// (a string compare across shared libraries) was most of that cost.
enum class ComponentKind : unsigned char { OTHER, RIGID_BODY, COLLIDER };
constexpr unsigned KindBit(ComponentKind kind) { return 1u << static_cast<unsigned>(kind); }

class Component : public Object {
public:
    Component() = default;
    ~Component() override = default;

    Node& GetNode() const { return *_node; }
    ComponentKind Kind() const { return _kind; }
    Scene& GetScene() const;

    bool Enabled() const { return _enabled; }
    void SetEnabled(bool enabled);
    // Enabled and on a node active in the hierarchy.
    bool IsActiveAndEnabled() const;
    bool IsDestroyed() const { return _destroyPending; }
    // Its place in the scene's creation order (the order of its component list); 0 until the
    // scene knows of it, as for content still built aside.
    uint64_t CreationIndex() const { return _creationIndex; }

    // Starts loading what switching this component off or on reads of it (its node, its flags and
    // routine count, which may straddle two lines of a heap block); changes nothing.
    void PrefetchState() const {
        __builtin_prefetch(&_destroyPending);
        __builtin_prefetch(&_liveRoutines);
    }

    // Lower runs first among components created in the same batch; ties keep creation order.
    virtual int ExecutionOrder() const { return 0; }

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnTriggerEnter(Collider&) {}
    virtual void OnTriggerExit(Collider&) {}
    virtual void OnCollisionEnter(Collision&) {}
    virtual void OnApplicationPause(bool) {}
    virtual void OnApplicationQuit() {}
    // Content built ahead of its load (Scene::PrebuildScene) waits for it complete: what its first
    // frame would build from the content alone may be built meanwhile, out of sight like the
    // content itself, a step a frame. True once there is nothing more to build.
    virtual bool BuildAhead() { return true; }
    // On each component of a clone built ahead (Scene::BuildInactiveAhead), right after its build:
    // what its Awake takes from the heap may be taken now, outside the frame that takes the clone.
    // Nothing it does may be seen before that Awake.
    virtual void BuiltAhead() {}

    // Look-ups forwarded to the node.
    template <class T>
    T* GetComponent() const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    T* GetComponentInParent() const;

    // Timed calls by operation name. The operation is found in the component's registered
    // methods (see Registry.h); the second form names a callable of its own.
    void Invoke(const std::string& method, float delay);
    void Invoke(const std::string& name, float delay, std::function<void()> call);
    void CancelInvoke(const std::string& name);
    void CancelInvoke();
    bool IsInvoking(const std::string& name) const;

    // Runs the routine up to its first wait now; it then resumes from the scene each frame.
    // Stopped with the component, and when its node is deactivated.
    RoutineHandle StartCoroutine(Routine routine);
    void StopCoroutine(const RoutineHandle& handle);
    void StopAllCoroutines();

protected:
    explicit Component(ComponentKind kind) : _kind(kind) {}

private:
    friend class Scene;
    friend class Node;
    Node* _node = nullptr;
    ComponentKind _kind = ComponentKind::OTHER;
    bool _enabled = true;
    bool _awoken = false;
    bool _started = false;
    bool _enabledCalled = false;  // OnEnable ran and OnDisable has not yet
    bool _destroyPending = false;
    bool _pendingActivation = false;
    unsigned char _hooks = 0;
    // Places in the scene's lists of components that override Update / LateUpdate.
    uint32_t _updateSlot = 0, _lateUpdateSlot = 0;
    uint64_t _creationIndex = 0;
    // Routines of this component still holding a frame: deactivating a component that runs none
    // (every ball of a crowd lost at once) need not look through the scene's routines.
    int _liveRoutines = 0;
};

template <class T>
constexpr unsigned ComponentHooks() {
    unsigned hooks = 0;
    if (!std::is_same_v<decltype(&T::Update), void (Component::*)()>) hooks |= HOOK_UPDATE;
    if (!std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>) hooks |= HOOK_LATE_UPDATE;
    if (!std::is_same_v<decltype(&T::BuildAhead), bool (Component::*)()>) hooks |= HOOK_BUILD_AHEAD;
    return hooks;
}

}  // namespace engine

#include "engine/Node.h"

namespace engine {
template <class T>
T* Component::GetComponent() const { return _node->GetComponent<T>(); }
template <class T>
T* Component::GetComponentInChildren(bool includeInactive) const {
    return _node->GetComponentInChildren<T>(includeInactive);
}
template <class T>
T* Component::GetComponentInParent() const { return _node->GetComponentInParent<T>(); }
}  // namespace engine
