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

// A scene list entry built in steps, into content held aside until a load adopts it.
class StagedBuild {
public:
    virtual ~StagedBuild() = default;
    // Builds some more of the node list; true once all of it is built and its references resolved.
    virtual bool Step(Scene& scene) = 0;
    // What the build does to the scene's services before any node, done when the content is adopted.
    virtual void Settle(Scene& scene) = 0;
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

    // While content is being built aside, its own roots: what it looks up is resolved in it.
    const std::vector<Node*>& Roots() const { return _buildingAside ? _asideRoots : _roots; }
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
    // A clone of the template for content built ahead (PrebuildScene), under a node of it or as a
    // root, built now and held aside with that content, out of its parent's list: nothing hears
    // of it. Once the content is loaded, Instantiate or InstantiateInactive of that template and
    // parent takes the oldest waiting clone in place of a build, and does with it all it does
    // with one it builds: the creation indices, the Awakes and what the subsystems hear come at
    // that moment, in that order. Clones not taken by the end of the first frame after the load
    // are dropped. False, with nothing kept, when no content is built ahead, the parent is not
    // part of it, or the build fails.
    bool BuildInactiveAhead(const Template& tpl, Node* parent);
    // How many clones of the template wait for that parent.
    size_t InactiveAheadCount(const Template& tpl, const Node* parent) const;

    // One frame: starts, fixed phase, Update, timed calls and routines, tweens, LateUpdate,
    // render, destruction, a pending scene load, then a step of the work done ahead of an
    // expected one (PrebuildScene).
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
    // An entry that can also be built ahead: `staged` gives a fresh build in steps, which must
    // make the same nodes and components as `builder`, in the same order.
    using StagedBuilder = std::function<std::unique_ptr<StagedBuild>()>;
    void AddSceneToList(const std::string& name, Builder builder, StagedBuilder staged);
    int SceneListSize() const { return static_cast<int>(_sceneList.size()); }
    // Index of the named scene in the list, -1 when it is not there.
    int SceneIndex(const std::string& name) const;
    // Deferred to the end of the frame; everything but nodes kept across loads is rebuilt.
    void LoadScene(int index);
    void LoadScene(const std::string& name);
    // Immediate load, for start-up and tests.
    void LoadSceneNow(int index);
    // The scene at this index is likely to be loaded next: from the next frame on, it is built a
    // step a frame, aside (no node or component of it is known to the frame, the subsystems or
    // the lookups), and a load of it adopts what was built, finishing the build first if need
    // be. The adopted content then takes its creation indices, wakes and meets the subsystems in
    // the order a build at the load would have given. It is a hint: an index not in the list and
    // an entry without a staged build are ignored.
    void PrebuildScene(int index);
    // Whether content built aside for this index is complete and waiting for its load.
    bool PrebuiltReady(int index) const { return _aside && _asideIndex == index && _asideDone; }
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
    // Room for `count` more routines of the kind `make` returns (the coroutine called, its body
    // not yet begun): their memory waits on the routine pool's lists and the list of running
    // routines has their places, so starting them later takes nothing from the heap. Pooled
    // objects' routines are reserved as their pool grows; the room ends with the content.
    template <class Make>
    void ReserveRoutines(size_t count, Make&& make) {
        if (count == 0) return;
        size_t frameSize = 0;
        {
            const Routine sample = make();
            frameSize = RoutinePool::LastSize();
        }
        ReserveRoutineRoom(frameSize, count);
    }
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
    // Drops the destroyed from a list, keeping the order of the rest.
    static void EraseDestroyed(std::vector<Component*>& list);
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
    void PhasePrebuild();
    // Runs one step of the build aside; false (and nothing is left aside) when it failed.
    bool StepAside();
    // The content built aside joins the scene as a build would have made it.
    void AdoptAside();
    void DiscardAside();
    // One step of what the components of the content built aside build ahead (BuildAhead).
    void StepAhead();
    // A clone built ahead for this template and parent, or a fresh build.
    Node& TakeOrBuild(const Template& tpl, Node* parent);
    Node* TakeCloneAhead(const Template& tpl, Node* parent);
    // Deletes the clones waiting for content still built aside (`aside`), or for content loaded;
    // `later` leaves the freeing to the frames' bounded share.
    void DiscardClonesAhead(bool aside, bool later = false);
    static void DeleteSubtree(Node& root);
    // Forgets the build ahead's bookkeeping once its content is adopted or deleted.
    void ClearAside();
    // Any change to what a teardown walks: roots, children, components, destroy marks.
    void TreeChanged() { ++_treeVersion; }
    // Gathers some more of what an unload would destroy, in the order its walks visit it.
    void GatherDoomed();
    // Empties the gathered list; what was gathered no longer stands.
    void ForgetDoomed();
    bool DoomedGathered() const { return _doomedDone && _doomedVersion == _treeVersion; }
    // An unload's marking walk and its ending of lives over the gathered list.
    void MarkDoomed();
    void EndDoomedLives();
    // For a walk over the gathered components in their order, at this one: the next start loading.
    void PrefetchDoomedComponent(size_t component) const;
    // A component's last calls at its destruction.
    void FinishComponent(Component& c);
    // The last calls of what was marked from the gathered list, in the tree walk's order, from
    // the list while the tree stays as gathered. Returns how many of the marked roots it began;
    // `stack` holds what the tree walk has left of the last of them if the tree changed.
    size_t FinishDoomed(std::vector<Node*>& stack);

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
    size_t _routinesReserved = 0;  // by ReserveRoutines, since the content loaded
    void ReserveRoutineRoom(size_t frameSize, size_t count);
    // Routines executing right now (a routine may start another): stopping one of them only
    // marks it, since its frame cannot be destroyed while it runs.
    std::vector<Routine::Handle> _resuming;

    std::vector<std::pair<std::type_index, std::unique_ptr<Subsystem>>> _subsystems;
    // Those that override OnNodeActivationChanged, in the order they joined: a crowd's losses
    // switch hundreds of nodes off in one frame, and no call should go to a hook that does nothing.
    std::vector<Subsystem*> _activationListeners;
    // Likewise those that override OnComponentEnabled or OnComponentDisabled: an unload tells of
    // every one of thousands of components, and the rest would only hear it to do nothing.
    std::vector<Subsystem*> _componentListeners;
    std::unique_ptr<Tweens> _tweens;
    bool _renderEnabled = false;

    std::vector<std::pair<std::string, Builder>> _sceneList;
    std::vector<StagedBuilder> _stagedBuilders;  // beside the list, empty where an entry has none
    // Content built aside: its roots, and what a build would have told the scene as it went,
    // in that order, for the adoption to tell it again.
    struct AsideEvent {
        enum Kind : unsigned char { REGISTER, ACTIVATION, LAYER } kind;
        bool active;
        void* what;  // the Component registered, or the Node changed
    };
    // Clears the aside flag over the subtrees of the roots on `stack` (left empty).
    static void TakeOutOfAside(std::vector<Node*>& stack);
    // Tells the scene what a build aside did, in the order it did it.
    void HearAsideEvents(const AsideEvent* first, const AsideEvent* last);
    std::unique_ptr<StagedBuild> _aside;
    int _asideIndex = -1;
    int64_t _asideFrom = 0;  // the first frame a step may run in
    bool _asideDone = false;
    bool _buildingAside = false;
    std::vector<Node*> _asideRoots;
    std::vector<AsideEvent> _asideEvents;
    // Where what an aside node does is recorded: the content's list, or a clone's built ahead.
    std::vector<AsideEvent>* _asideSink = &_asideEvents;
    // The content's components that build ahead, in creation order, and the next to ask.
    std::vector<Component*> _asideAhead;
    size_t _asideAheadNext = 0;
    // Clones built ahead, by template and parent, each with its recorded events.
    struct CloneAhead {
        Node* root;
        size_t nodes;
        size_t eventsBegin, eventsEnd;
        bool parentActive;  // the parent's activation it was built under
    };
    struct ClonesAhead {
        const Template* tpl;
        Ref<Node> parent;
        bool rooted;   // built as roots
        bool waiting;  // its content is still aside
        std::vector<CloneAhead> clones;
        size_t next = 0;  // the oldest not taken
        std::vector<AsideEvent> events;
    };
    std::vector<ClonesAhead> _clonesAhead;
    std::vector<Node*> _adoptStack;  // kept with its capacity: a pool fill takes hundreds
    bool _dropClonesAhead = false;   // at the end of the first frame after an adopting load
    size_t _asideNodeCount = 0;
    // What the next unload destroys, gathered over the frames before it while a build ahead
    // waits: an unload walked thousands of heap blocks one after the other, and a list read in
    // order lets the next ones load while one is marked. Good while the tree has not changed
    // since; the unload walks the tree otherwise.
    // With each, what never changes while it lives and the walks would otherwise load from it
    // first: where its life is, its parent's place in the list, what kind of component it is.
    static constexpr uint32_t kDoomedRoot = UINT32_MAX;  // the parent of a root
    struct Doomed {
        Node* node;
        Life* life;
        uint32_t componentsEnd;  // its components are doomedComponents up to here
        uint32_t parent;
    };
    struct DoomedComponent {
        Component* component;
        Life* life;
        ComponentKind kind;
    };
    std::vector<Doomed> _doomedNodes;
    std::vector<DoomedComponent> _doomedComponents;
    std::vector<std::pair<Node*, uint32_t>> _doomedStack;  // the gathering walk's, with parents' places
    size_t _doomedRoot = 0;           // next root to gather
    uint64_t _treeVersion = 0, _doomedVersion = 0;
    bool _doomedDone = false;
    bool _endDoomedLives = false;  // the unload marked from the list
    static constexpr size_t kDoomedPerFrame = 512;  // nodes
    static constexpr size_t kIdleReleasedPerFrame = 128;  // routine blocks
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
    if constexpr (!std::is_same_v<decltype(&T::OnComponentEnabled), void (Subsystem::*)(Component&)> ||
                  !std::is_same_v<decltype(&T::OnComponentDisabled), void (Subsystem::*)(Component&)>)
        _componentListeners.push_back(added);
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
