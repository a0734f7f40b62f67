/*
 * Passes a component's requests on to the scene that its node belongs to: switching on or off,
 * timed calls and routines all end in a Scene call. The only state changed here is the enabled
 * flag. The scene is reached through _node, which starts null, so a component must be on a node
 * before these calls.
 */
#include "engine/Component.h"

#include <stdexcept>

#include "engine/Registry.h"
#include "engine/Scene.h"

namespace engine {

Scene& Component::GetScene() const { return _node->GetScene(); }

void Component::SetEnabled(bool enabled) {
    if (_enabled == enabled) return;
    _enabled = enabled;
    // The flag is already stored, so a change made on an inactive node or while activation is
    // pending is kept without a scene call.
    if (_pendingActivation || _destroyPending || !_node->ActiveInHierarchy()) return;
    Scene& scene = GetScene();
    if (enabled)
        scene.ActivateComponent(*this);
    else
        scene.DisableComponent(*this);
}

bool Component::IsActiveAndEnabled() const {
    return _enabled && !_destroyPending && _node->ActiveInHierarchy();
}

void Component::Invoke(const std::string& method, float delay) {
    // typeid of *this names the most derived class, so the look-up works from this base.
    const ComponentTypeInfo* info = Registry::Find(std::type_index(typeid(*this)));
    if (!info || info->methods.count(method) == 0)
        throw std::invalid_argument("Invoke: " + (info ? info->name : std::string(typeid(*this).name())) +
                                    " has no operation '" + method + "'");
    // A copy, so the scheduled lambda holds no reference into the registry.
    auto call = info->methods.at(method);
    GetScene().ScheduleInvoke(*this, method, delay, [this, call] { call(*this); });
}

void Component::Invoke(const std::string& name, float delay, std::function<void()> call) {
    GetScene().ScheduleInvoke(*this, name, delay, std::move(call));
}

void Component::CancelInvoke(const std::string& name) { GetScene().CancelInvoke(*this, &name); }
void Component::CancelInvoke() { GetScene().CancelInvoke(*this, nullptr); }
bool Component::IsInvoking(const std::string& name) const { return GetScene().IsInvoking(*this, name); }

RoutineHandle Component::StartCoroutine(Routine routine) {
    // An inactive node cannot run routines, as it cannot run Update.
    if (!_node->ActiveInHierarchy() || _destroyPending) return RoutineHandle();
    return GetScene().StartRoutine(*this, std::move(routine));
}

void Component::StopCoroutine(const RoutineHandle& handle) { GetScene().StopRoutine(handle); }
void Component::StopAllCoroutines() { GetScene().StopRoutines(*this); }

}  // namespace engine
