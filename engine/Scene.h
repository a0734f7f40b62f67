// The scene: owns every node, runs the phases of a frame in their fixed order, defers
// destruction to the end of the frame, and rebuilds its content on a scene load.
// One function per phase; nothing else in the engine walks the component lists.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/Component.h"
#include "engine/Node.h"
#include "engine/Routine.h"

namespace engine {

class Template;
class Tweens;

// An engine service living beside the scene (physics, rendering, audio, UI events...).
// The scene calls its hooks at fixed points of the frame.
class Subsystem {
public:
    virtual ~Subsystem() = default;
    // Phase 2: physics and anything else that runs before Update.
    virtual void FixedPhase(float /*dt*/) {}
    // Phase 7, before deferred destruction; skipped headless unless a frame is requested.
    virtual void RenderPhase() {}
    // A component is about to be destroyed or disabled (the physics world drops its colliders).
    virtual void OnComponentDisabled(Component&) {}
    virtual void OnComponentEnabled(Component&) {}
    virtual void OnNodeActivationChanged(Node&) {}
    virtual void OnNodeLayerChanged(Node&) {}
    // The non-persistent content is gone; drop anything that referred to it.
    virtual void OnSceneUnloaded() {}
    // A scene's content has just been built, before its first frame.
    virtual void OnSceneLoaded() {}

    // The kinds (KindBit) whose enabling and disabling this subsystem hears of; all unless it says.
    unsigned ComponentKindsHeard() const { return _kindsHeard; }

protected:
    void HearOnly(unsigned kindBits) { _kindsHeard = kindBits; }

private:
    unsigned _kindsHeard = ~0u;
};

class Scene {
public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // The scene of the running program (the most recently created one).
    static Scene* Current() { return s_current; }

    Node& CreateNode(const std::string& name, Node* parent = nullptr);
    // Deferred to the end of the frame. The object stops receiving calls at once.
    void Destroy(Node& node);
    void Destroy(Component& component);
    // Runs deferred destruction now (tests, scene unload).
    void FlushDestroyed();

    const std::vector<Node*>& Roots() const { return _roots; }
    // "/A/B" or "A/B" from the roots.
    Node* Find(const std::string& path) const;
    Node* FindWithTag(const std::string& tag) const;
    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const;
    size_t NodeCount() const { return _nodeCount; }
    size_t ComponentCount() const { return _components.size(); }

    // Components added while a batch is open are constructed and bound first; Awake and
    // OnEnable then run for all of them in execution order when the outermost batch closes.
    void BeginBatch();
    void EndBatch();

    Node& Instantiate(const Template& tpl, const glm::vec3& position, const glm::quat& rotation,
                      Node* parent = nullptr);
    Node& Instantiate(const Template& tpl, Node* parent = nullptr);
    // An idle pool member: what Instantiate then SetActive(false) leaves (Awake has run, in the
    // same order), without the OnEnable and OnDisable between. Filling a pool that way gave each
    // member a physics body, a collider and a renderer's place only to take them back at once;
    // its OnEnable now waits until it is taken. Inside an open batch it is that pair exactly.
    Node& InstantiateInactive(const Template& tpl, Node* parent = nullptr);

    // One frame: starts, fixed phase, Update, timed calls and routines, tweens, LateUpdate,
    // render, destruction, then a pending scene load.
    void Step(float unscaledDt);
    void SetRenderEnabled(bool on) { _renderEnabled = on; }

    // Subsystems are created on first use and live as long as the scene.
    template <class T>
    T& Get();
    template <class T>
    T* Find() const;

    Tweens& GetTweens() { return *_tweens; }

    // Scene loading: the builder fills the scene with fresh content.
    using Builder = std::function<void(Scene&)>;
    void AddSceneToList(const std::string& name, Builder builder);
    int SceneListSize() const { return static_cast<int>(_sceneList.size()); }
    // Index of the named scene in the list, -1 when it is not there.
    int SceneIndex(const std::string& name) const;
    // Deferred to the end of the frame; everything but nodes kept across loads is rebuilt.
    void LoadScene(int index);
    void LoadScene(const std::string& name);
    // Immediate load, for start-up and tests.
    void LoadSceneNow(int index);
    // Runs the next frame's start phase now, in its place: after a load at start-up, the
    // content's first-frame work (pools filled, the course laid out) is done while the program
    // loads instead of in the first frame shown. That frame then starts nothing, so what the
    // starts created still starts in the frame after it, as it would have.
    void StartPending();
    // Called during a scene load once the old content is gone and before the new one is built:
    // what is still alive then has outlived its scene.
    void SetBetweenScenesHook(std::function<void(Scene&)> hook) { _betweenScenes = std::move(hook); }
    const std::string& ActiveSceneName() const { return _activeSceneName; }
    int ActiveSceneIndex() const { return _activeSceneIndex; }
    int LoadCount() const { return _loadCount; }

    void SendApplicationPause(bool paused);
    void SendApplicationQuit();

    // Bookkeeping used by Component and Node.
    void ScheduleInvoke(Component& owner, const std::string& name, float delay, std::function<void()> call);
    void CancelInvoke(Component& owner, const std::string* name);
    bool IsInvoking(const Component& owner, const std::string& name) const;
    RoutineHandle StartRoutine(Component& owner, Routine routine);
    void StopRoutine(const RoutineHandle& handle);
    void StopRoutines(const Component& owner);
    size_t RoutineCount() const;
    size_t InvokeCount() const;

private:
    friend class Node;
    friend class Component;

    struct Invocation {
        Ref<Component> owner;
        const Component* ownerKey;
        std::string name;
        double time;
        uint64_t order;
        std::function<void()> call;
    };
    struct RunningRoutine {
        Ref<Component> owner;
        const Component* ownerKey;
        Routine::Handle handle;
        std::shared_ptr<bool> running;
        bool stopRequested = false;
    };

    void RegisterComponent(Component& c);
    // Closes a batch; `enable` false runs the Awakes alone (InstantiateInactive).
    void CloseBatch(bool enable);
    void ActivateComponent(Component& c);  // Awake + OnEnable if due
    void AwakeComponent(Component& c);      // Awake if due
    void EnableComponent(Component& c);
    void DisableComponent(Component& c);
    // Every write of a component's enabled-called flag goes through here, so the update lists'
    // marks stay its copy.
    void SetEnabledCalled(Component& c, bool on);
    // After the update lists lost members: their places and marks again.
    void RenumberUpdaters();
    // Tells the subsystems that hear of this kind of component.
    void NotifyEnabled(Component& c, bool enabled);
    void OnNodeActivationChanged(Node& node, bool nowActive);
    void OnLayerChanged(Node& node);
    void DestroyNodeNow(Node& node);
    // The teardown walks' loads, started ahead of them.
    static void PrefetchAhead(const std::vector<Node*>& stack, bool lives);
    static void PrefetchNode(const Node& n);
    static void PrefetchComponentList(const Node& n);
    static void PrefetchComponents(const Node& n);
    static void PrefetchLives(const Node& n);
    // Frees up to this many destroyed objects (a node with its components).
    void FreeDestroyed(size_t budget);
    void UnloadContent();
    // Resumes the routine at this index and releases it when it has ended or was stopped.
    void ResumeRoutine(size_t index);
    void EndRoutine(RunningRoutine& r);

    void PhaseStart();
    // Sorts the start list from this place on by creation index.
    void SortToStart(size_t from);
    void PhaseFixed(float dt);
    void PhaseUpdate();
    void PhaseTimers();
    void PhaseTweens();
    void PhaseLateUpdate();
    void PhaseRender();
    void PhaseDestroy();
    void PhaseLoad();

    static inline Scene* s_current = nullptr;
    Scene* _previousCurrent = nullptr;

    std::vector<Node*> _roots;
    std::vector<Component*> _components;  // creation order; compacted at destruction
    // The components that override Update / LateUpdate, in the same order: a scene holds tens of
    // thousands of pool members' components, and a frame must not touch each of them twice.
    std::vector<Component*> _updaters, _lateUpdaters;
    // Beside each list, whether its member's OnEnable has run and OnDisable not since: the update
    // phases skip the rest (pooled effects waiting inactive are most of the list) without
    // loading each of them from the heap.
    std::vector<unsigned char> _updaterOn, _lateUpdaterOn;
    std::vector<Component*> _toStart;  // enabled since the last start phase and not started yet
    std::vector<Component*> _startLater;
    std::vector<std::pair<uint64_t, Component*>> _startKeys;  // kept with its capacity
    std::vector<Component*> _pendingActivation;
    std::vector<std::unique_ptr<std::vector<Component*>>> _endBatchLists;
    size_t _endBatchDepth = 0;
    std::vector<Node*> _destroyNodes;
    std::vector<Component*> _destroyComponents;
    // Destroyed and gone from every list, their lives ended, waiting to be freed: freeing a whole
    // course at a restart took milliseconds of one frame, so a bounded number goes each frame.
    // Nothing orders by address, so when memory comes back cannot change a run.
    std::vector<Node*> _freeNodes;
    std::vector<Component*> _freeComponents;
    static constexpr size_t kFreedPerFrame = 256;
    size_t _nodeCount = 0;
    uint64_t _creationCounter = 0;
    int _batchDepth = 0;
    // Nodes whose activation changed, one list per nesting level of SetActive (a handler may
    // activate others), kept so that switching pool members on and off allocates nothing.
    std::vector<std::unique_ptr<std::vector<Node*>>> _activationLists;
    size_t _activationDepth = 0;
    bool _componentsDirty = false;

    std::vector<Invocation> _invokes;
    uint64_t _invokeCounter = 0;
    std::vector<RunningRoutine> _routines;
    // Routines executing right now (a routine may start another): stopping one of them only
    // marks it, since its frame cannot be destroyed while it runs.
    std::vector<Routine::Handle> _resuming;

    std::vector<std::pair<std::type_index, std::unique_ptr<Subsystem>>> _subsystems;
    // Those that override OnNodeActivationChanged, in the order they joined: a crowd's losses
    // switch hundreds of nodes off in one frame, and no call should go to a hook that does nothing.
    std::vector<Subsystem*> _activationListeners;
    std::unique_ptr<Tweens> _tweens;
    bool _renderEnabled = false;

    std::vector<std::pair<std::string, Builder>> _sceneList;
    std::function<void(Scene&)> _betweenScenes;
    int _pendingLoad = -1;
    bool _startPhaseDone = false;  // the next frame's start phase already ran (StartPending)
    std::string _activeSceneName;
    int _activeSceneIndex = -1;
    int _loadCount = 0;
};

template <class T>
T& Scene::Get() {
    for (auto& [type, sub] : _subsystems)
        if (type == std::type_index(typeid(T))) return static_cast<T&>(*sub);
    _subsystems.emplace_back(std::type_index(typeid(T)), std::make_unique<T>(*this));
    Subsystem* added = _subsystems.back().second.get();
    // &T::OnNodeActivationChanged names Subsystem's own member unless T (or a base between) declares one.
    if constexpr (!std::is_same_v<decltype(&T::OnNodeActivationChanged), void (Subsystem::*)(Node&)>)
        _activationListeners.push_back(added);
    return static_cast<T&>(*added);
}

template <class T>
T* Scene::Find() const {
    for (auto& [type, sub] : _subsystems)
        if (type == std::type_index(typeid(T))) return static_cast<T*>(sub.get());
    return nullptr;
}

template <class T>
T* Scene::FindObjectOfType(bool includeInactive) const {
    for (Component* c : _components) {
        if (c->IsDestroyed()) continue;
        if (!includeInactive && !c->GetNode().ActiveInHierarchy()) continue;
        if (T* t = dynamic_cast<T*>(c)) return t;
    }
    return nullptr;
}

}  // namespace engine
