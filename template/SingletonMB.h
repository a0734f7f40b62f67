// Base of components that must exist once per scene: each T keeps its own published instance,
// found in the loaded scene on first read, with a warning when the scene holds more than one.
// Never creates an instance; nothing game-specific belongs here.
#pragma once
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/Component.h"
#include "engine/Log.h"
#include "engine/Ref.h"
#include "engine/Scene.h"

namespace templ {

// "ns::Outer::Name" -> "Name": the warning names the class the way its author wrote it.
std::string SimpleTypeName(const std::type_info& type);
// "Il y a plusieurs managers du meme type sur la scène : " + name.
void WarnDuplicateManagers(const std::string& simpleName);

}  // namespace templ

template <class T>
class SingletonMB : public engine::Component {
public:
    // Read: the stored instance while it lives, else the first active T of the loaded scene.
    // Reads may nest (a look-up that runs code which reads it again), hence a re-entrant lock.
    static T* Instance() {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        if (T* live = Live()) return live;
        engine::Scene* scene = engine::Scene::Current();
        _instance = scene ? scene->template FindObjectOfType<T>() : nullptr;
        if (scene && CountActive(*scene) >= 2) templ::WarnDuplicateManagers(templ::SimpleTypeName(typeid(T)));
        return _instance.Get();
    }
    // Write: stores the value as it is, without the lock.
    static void Instance(T* value) { _instance = value; }

    // Switches the node carrying the instance on or off; calling it with no instance is misuse.
    static void SetActive(bool _Active) {
        T* instance = Instance();
        if (!instance)
            throw std::logic_error("SingletonMB<" + templ::SimpleTypeName(typeid(T)) + ">::SetActive: no instance");
        instance->GetNode().SetActive(_Active);
    }

    static bool IsQuitting() { return _isQuitting; }

    void OnDestroy() override { OnDestroySpecific(); }
    void OnApplicationQuit() override { _isQuitting = true; }

protected:
    // Derived classes release what they hold here.
    virtual void OnDestroySpecific() {}

private:
    // A stored instance whose node is being destroyed already counts as gone.
    static T* Live() {
        T* t = _instance.Get();
        return (t && !t->IsDestroyed() && !t->GetNode().IsDestroyed()) ? t : nullptr;
    }
    static size_t CountActive(const engine::Scene& scene) {
        std::vector<T*> found;
        for (engine::Node* root : scene.Roots()) root->template GetComponentsInChildren<T>(found);
        size_t n = 0;
        for (T* t : found)
            if (!t->GetNode().IsDestroyed()) ++n;
        return n;
    }

    static inline engine::Ref<T> _instance;
    static inline std::recursive_mutex _lock;
    static inline bool _isQuitting = false;
};
