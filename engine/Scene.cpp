// Frame phases, lifecycle calls, deferred destruction, timed calls, routines and scene loads.
// Lists are walked by index up to the size they had when the phase began: components created
// during a phase join the next frame, destroyed ones are skipped and removed at the end.
#include "engine/Scene.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Template.h"
#include "engine/Time.h"
#include "engine/Tween.h"

namespace engine {
namespace {
// Game time is summed from float steps; a wait due "now" must not slip a frame on rounding.
constexpr double kTimeEpsilon = 1e-6;
}  // namespace

Scene::Scene() : _previousCurrent(s_current), _tweens(std::make_unique<Tweens>()) { s_current = this; }

Scene::~Scene() {
    DiscardAside();
    DiscardClonesAhead(false);
    for (Node* root : _roots)
        if (!root->_destroyPending) Destroy(*root);
    FlushDestroyed();
    FreeDestroyed(SIZE_MAX);
    for (RunningRoutine& r : _routines)
        if (r.handle) r.handle.destroy();
    _routines.clear();
    _tweens->KillAll();
    _activationListeners.clear();
    _componentListeners.clear();
    _subsystems.clear();
    RoutinePool::ReleaseIdle();
    if (s_current == this) s_current = _previousCurrent;
}

Node& Scene::CreateNode(const std::string& name, Node* parent) {
    Node* node = new Node(*this, name);
    node->_aside = parent ? parent->_aside : _buildingAside;
    ++(node->_aside ? _asideNodeCount : _nodeCount);
    node->_parent = parent;
    Node::AppendTo(parent ? parent->_children : node->_aside ? _asideRoots : _roots, *node);
    node->_activeInHierarchy = parent ? parent->_activeInHierarchy : true;
    return *node;
}

void Scene::BeginBatch() { ++_batchDepth; }

void Scene::EndBatch() { CloseBatch(true); }

void Scene::CloseBatch(bool enable) {
    if (_batchDepth == 0 || --_batchDepth > 0) return;
    // One list per nesting level (an Awake may instantiate), each kept with its capacity: filling
    // a pool ends a batch per clone, and a fresh list and sort buffer each time were a tenth of
    // the allocations of a run's first frame.
    if (_endBatchDepth == _endBatchLists.size()) _endBatchLists.push_back(std::make_unique<std::vector<Component*>>());
    std::vector<Component*>& pending = *_endBatchLists[_endBatchDepth];
    struct Level {
        size_t& depth;
        std::vector<Component*>& list;
        ~Level() {
            list.clear();
            --depth;
        }
    } level{++_endBatchDepth, pending};
    pending.swap(_pendingActivation);
    // The list is in creation order, so ordering by creation after execution order is the stable
    // order, without the buffer std::stable_sort takes from the heap.
    std::sort(pending.begin(), pending.end(), [](const Component* a, const Component* b) {
        const int oa = a->ExecutionOrder(), ob = b->ExecutionOrder();
        return oa != ob ? oa < ob : a->_creationIndex < b->_creationIndex;
    });
    for (Component* c : pending) c->_pendingActivation = false;
    for (Component* c : pending) {
        if (c->_destroyPending) continue;
        if (enable)
            ActivateComponent(*c);
        else
            AwakeComponent(*c);
    }
}

void Scene::RegisterComponent(Component& c) {
    if (c._node->_aside) {
        _asideSink->push_back({AsideEvent::REGISTER, false, &c});
        if ((c._hooks & HOOK_BUILD_AHEAD) && _asideSink == &_asideEvents) _asideAhead.push_back(&c);
        return;
    }
    c._creationIndex = ++_creationCounter;
    _components.push_back(&c);
    if (c._hooks & HOOK_UPDATE) {
        c._updateSlot = static_cast<uint32_t>(_updaters.size());
        _updaters.push_back(&c);
        _updaterOn.push_back(c._enabledCalled);
    }
    if (c._hooks & HOOK_LATE_UPDATE) {
        c._lateUpdateSlot = static_cast<uint32_t>(_lateUpdaters.size());
        _lateUpdaters.push_back(&c);
        _lateUpdaterOn.push_back(c._enabledCalled);
    }
    if (_batchDepth > 0) {
        c._pendingActivation = true;
        _pendingActivation.push_back(&c);
    } else {
        ActivateComponent(c);
    }
}

void Scene::AwakeComponent(Component& c) {
    if (!c._node->_activeInHierarchy || c._destroyPending || c._awoken) return;
    c._awoken = true;
    c.Awake();
}

void Scene::ActivateComponent(Component& c) {
    AwakeComponent(c);
    if (!c._node->_activeInHierarchy || c._destroyPending) return;
    if (c._enabled && !c._enabledCalled && c._node->_activeInHierarchy && !c._destroyPending) EnableComponent(c);
}

void Scene::NotifyEnabled(Component& c, bool enabled) {
    const unsigned bit = KindBit(c._kind);
    for (Subsystem* sub : _componentListeners) {
        if (!(sub->ComponentKindsHeard() & bit)) continue;
        if (enabled)
            sub->OnComponentEnabled(c);
        else
            sub->OnComponentDisabled(c);
    }
}

void Scene::SetEnabledCalled(Component& c, bool on) {
    c._enabledCalled = on;
    if ((c._hooks & HOOK_UPDATE) && c._updateSlot < _updaters.size() && _updaters[c._updateSlot] == &c)
        _updaterOn[c._updateSlot] = on;
    if ((c._hooks & HOOK_LATE_UPDATE) && c._lateUpdateSlot < _lateUpdaters.size() && _lateUpdaters[c._lateUpdateSlot] == &c)
        _lateUpdaterOn[c._lateUpdateSlot] = on;
}

void Scene::RenumberUpdaters() {
    _updaterOn.resize(_updaters.size());
    for (size_t i = 0; i < _updaters.size(); ++i) {
        _updaters[i]->_updateSlot = static_cast<uint32_t>(i);
        _updaterOn[i] = _updaters[i]->_enabledCalled;
    }
    _lateUpdaterOn.resize(_lateUpdaters.size());
    for (size_t i = 0; i < _lateUpdaters.size(); ++i) {
        _lateUpdaters[i]->_lateUpdateSlot = static_cast<uint32_t>(i);
        _lateUpdaterOn[i] = _lateUpdaters[i]->_enabledCalled;
    }
}

void Scene::EnableComponent(Component& c) {
    SetEnabledCalled(c, true);
    if (!c._started) _toStart.push_back(&c);
    c.OnEnable();
    NotifyEnabled(c, true);
}

void Scene::DisableComponent(Component& c) {
    if (!c._enabledCalled) return;
    SetEnabledCalled(c, false);
    c.OnDisable();
    NotifyEnabled(c, false);
}

void Scene::OnNodeActivationChanged(Node& node, bool nowActive) {
    if (node._aside) {
        _asideSink->push_back({AsideEvent::ACTIVATION, nowActive, &node});
        return;
    }
    for (size_t i = 0; i < node._components.size(); ++i) {
        Component* c = node._components[i];
        if (c->_pendingActivation || c->_destroyPending) continue;
        if (nowActive) {
            ActivateComponent(*c);
        } else {
            StopRoutines(*c);
            DisableComponent(*c);
        }
    }
    for (Subsystem* sub : _activationListeners) sub->OnNodeActivationChanged(node);
}

void Scene::OnLayerChanged(Node& node) {
    if (node._aside) {
        _asideSink->push_back({AsideEvent::LAYER, false, &node});
        return;
    }
    for (auto& sub : _subsystems) sub.second->OnNodeLayerChanged(node);
}

void Scene::Destroy(Node& node) {
    if (node._destroyPending) return;
    TreeChanged();
    node._destroyPending = true;
    _destroyNodes.push_back(&node);
    // Everything below goes with it; its components stop receiving calls at once.
    std::vector<Node*> stack{&node};
    while (!stack.empty()) {
        PrefetchAhead(stack, false);
        Node* n = stack.back();
        stack.pop_back();
        n->_destroyPending = true;
        for (Component* c : n->_components) {
            if (c->_destroyPending) continue;
            c->_destroyPending = true;
            NotifyEnabled(*c, false);
        }
        for (Node* child : n->Children()) {
            PrefetchNode(*child);
            stack.push_back(child);
        }
    }
}

// Unloading a scene walks thousands of nodes and their components three times (marking, last
// calls, ending their lives), each a heap block of its own, and waiting for each in turn was most
// of the teardown. What waits on a walk's stack is fetched in stages, a few pops ahead: a node
// when it is pushed, its component list once the node is in, the components once the list is,
// their life tokens last. Only loads move earlier; no walk changes its order.
void Scene::PrefetchAhead(const std::vector<Node*>& stack, bool lives) {
    constexpr size_t kListAhead = 16, kComponentsAhead = 8, kLivesAhead = 4;
    const size_t top = stack.size();
    if (top > kListAhead) PrefetchComponentList(*stack[top - 1 - kListAhead]);
    if (top > kComponentsAhead) PrefetchComponents(*stack[top - 1 - kComponentsAhead]);
    if (lives && top > kLivesAhead) PrefetchLives(*stack[top - 1 - kLivesAhead]);
}

// What the walks read of a node: the line of its flags and both its lists, and its children's
// hole count.
void Scene::PrefetchNode(const Node& n) {
    __builtin_prefetch(&n._destroyPending);
    __builtin_prefetch(&n._childHoles);
}

void Scene::PrefetchComponentList(const Node& n) {
    if (!n._components.empty()) __builtin_prefetch(n._components.data());
}

// A component's fields from its flags to its routine count; a block from the heap is 16-byte
// aligned, so they may straddle two lines.
void Scene::PrefetchComponents(const Node& n) {
    for (const Component* c : n._components) {
        __builtin_prefetch(&c->_destroyPending);
        __builtin_prefetch(&c->_liveRoutines);
    }
}

void Scene::PrefetchLives(const Node& n) {
    __builtin_prefetch(n.LifeToken().Get(), 1);
    for (const Component* c : n._components) __builtin_prefetch(c->LifeToken().Get(), 1);
}

void Scene::Destroy(Component& component) {
    if (component._destroyPending) return;
    TreeChanged();
    component._destroyPending = true;
    _destroyComponents.push_back(&component);
    NotifyEnabled(component, false);
}

void Scene::FlushDestroyed() {
    while (!_destroyNodes.empty() || !_destroyComponents.empty()) {
        std::vector<Component*> comps;
        comps.swap(_destroyComponents);
        std::vector<Node*> nodes;
        nodes.swap(_destroyNodes);

        for (Component* c : comps) FinishComponent(*c);
        std::vector<Node*> stack;  // one for every root: an unload destroys a few hundred
        // After a marking from the gathered list, the list is the walk for as long as no last
        // call changes the tree; the walk of the tree takes over from where it left off.
        size_t root = _endDoomedLives ? FinishDoomed(stack) : 0;
        for (;;) {
            while (!stack.empty()) {
                PrefetchAhead(stack, false);
                Node* n = stack.back();
                stack.pop_back();
                for (Component* c : n->_components) FinishComponent(*c);
                for (Node* child : n->Children()) {
                    PrefetchNode(*child);
                    stack.push_back(child);
                }
            }
            if (root == nodes.size()) break;
            stack.assign(1, nodes[root++]);
        }

        const size_t updaters = _updaters.size(), lateUpdaters = _lateUpdaters.size();
        for (std::vector<Component*>* list :
             {&_components, &_updaters, &_lateUpdaters, &_toStart, &_startLater, &_pendingActivation})
            EraseDestroyed(*list);
        if (_updaters.size() != updaters || _lateUpdaters.size() != lateUpdaters) RenumberUpdaters();
        for (Component* c : comps) {
            if (c->_node->_destroyPending) continue;  // goes with its node below
            auto& list = c->_node->_components;
            list.erase(std::find(list.begin(), list.end(), c));
            TreeChanged();
            c->EndLife();
            _freeComponents.push_back(c);
        }
        // The gathered list stands for the roots the unload marked from it, if nothing changed
        // the tree since; the last calls above ran game code, which may have.
        if (_endDoomedLives && _treeVersion == _doomedVersion) {
            EndDoomedLives();
        } else {
            for (Node* node : nodes) DestroyNodeNow(*node);
        }
        _endDoomedLives = false;
        // The lists go back with their room, unless a last call queued more meanwhile: an
        // unload's few hundred roots grew a fresh list in the restart's frame each time.
        comps.clear();
        nodes.clear();
        if (_destroyComponents.empty()) _destroyComponents.swap(comps);
        if (_destroyNodes.empty()) _destroyNodes.swap(nodes);
    }
}

void Scene::FinishComponent(Component& c) {
    StopRoutines(c);
    CancelInvoke(c, nullptr);
    if (c._enabledCalled) {
        SetEnabledCalled(c, false);
        c.OnDisable();
    }
    if (c._awoken) c.OnDestroy();
}

size_t Scene::FinishDoomed(std::vector<Node*>& stack) {
    // The walk of the tree visits the gathered nodes in the list's order: it would have read
    // every node, its list of components and its children only to find the next component, each
    // a load of its own, where the list has them all in a row.
    if (_treeVersion != _doomedVersion) return 0;  // changed by a component's last calls before
    const size_t nodes = _doomedNodes.size();
    size_t roots = 0, j = 0;
    for (size_t i = 0; i < nodes; ++i) {
        const Doomed& d = _doomedNodes[i];
        if (d.parent == kDoomedRoot) ++roots;
        // A component a last call adds to this node is not met, as the walk's loop over the
        // node's list would not have met it either.
        for (; j < d.componentsEnd; ++j) {
            PrefetchDoomedComponent(j);
            FinishComponent(*_doomedComponents[j].component);
        }
        if (_treeVersion == _doomedVersion) continue;
        // A last call changed the tree. What the walk's stack held at this point: the nodes not
        // yet visited whose parents were, the next to visit on top; then this node's children as
        // they are now.
        for (size_t k = nodes; k-- > i + 1;) {
            const uint32_t parent = _doomedNodes[k].parent;
            if (parent != kDoomedRoot && parent < i) stack.push_back(_doomedNodes[k].node);
        }
        for (Node* child : d.node->Children()) stack.push_back(child);
        break;
    }
    return roots;
}

void Scene::EraseDestroyed(std::vector<Component*>& list) {
    // std::remove_if's order, with the flags fetched a few ahead: after an unload it reads every
    // component of the old content once more.
    constexpr size_t kAhead = 16;
    const size_t n = list.size();
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) __builtin_prefetch(&list[i + kAhead]->_destroyPending);
        Component* c = list[i];
        if (!c->_destroyPending) list[kept++] = c;
    }
    list.resize(kept);
}

void Scene::DestroyNodeNow(Node& node) {
    node.LeaveSiblings();
    std::vector<Node*> stack{&node};
    while (!stack.empty()) {
        PrefetchAhead(stack, true);
        Node* n = stack.back();
        stack.pop_back();
        for (Node* child : n->Children()) {
            PrefetchNode(*child);
            stack.push_back(child);
        }
        n->_children.clear();
        n->EndLife();
        for (Component* c : n->_components) c->EndLife();
        _freeNodes.push_back(n);
        --_nodeCount;
    }
}

void Scene::FreeDestroyed(size_t budget) {
    // A node's components go with it and count against the budget.
    while (budget > 0 && !_freeComponents.empty()) {
        delete _freeComponents.back();
        _freeComponents.pop_back();
        --budget;
    }
    while (budget > 0 && !_freeNodes.empty()) {
        Node* n = _freeNodes.back();
        _freeNodes.pop_back();
        budget = budget > n->_components.size() ? budget - 1 - n->_components.size() : 0;
        delete n;
    }
}

Node* Scene::Find(const std::string& path) const {
    size_t start = 0;
    while (start < path.size() && path[start] == '/') ++start;
    size_t end = path.find('/', start);
    const std::string first = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (Node* root : Roots()) {
        if (root->_name != first || root->_destroyPending) continue;
        if (end == std::string::npos) return root;
        if (Node* found = root->Find(path.substr(end + 1))) return found;
    }
    return nullptr;
}

Node* Scene::FindWithTag(const std::string& tag) const {
    std::vector<Node*> stack(Roots().rbegin(), Roots().rend());
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (n->_destroyPending || !n->_activeInHierarchy) continue;
        if (n->_tag == tag) return n;
        const std::vector<Node*>& children = n->Children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    return nullptr;
}

Node& Scene::Instantiate(const Template& tpl, const glm::vec3& position, const glm::quat& rotation, Node* parent) {
    BeginBatch();
    Node& node = TakeOrBuild(tpl, parent);
    node.SetPositionAndRotation(position, rotation);
    EndBatch();
    return node;
}

Node& Scene::Instantiate(const Template& tpl, Node* parent) {
    BeginBatch();
    Node& node = TakeOrBuild(tpl, parent);
    EndBatch();
    return node;
}

Node& Scene::InstantiateInactive(const Template& tpl, Node* parent) {
    BeginBatch();
    Node* node = &TakeOrBuild(tpl, parent);
    CloseBatch(false);
    // Nothing is enabled, so this only marks the subtree inactive and stops what an Awake started.
    node->SetActive(false);
    return *node;
}

namespace {
// Whether a group of clones built ahead is the one for this template and parent.
template <class Group>
bool SameKey(const Group& g, const Template& tpl, const Node* parent) {
    return g.tpl == &tpl && (parent ? !g.rooted && g.parent.Get() == parent : g.rooted);
}
}  // namespace

bool Scene::BuildInactiveAhead(const Template& tpl, Node* parent) {
    if (!_aside || _buildingAside || (parent && (!parent->_aside || parent->_destroyPending))) return false;
    ClonesAhead* group = nullptr;
    for (ClonesAhead& g : _clonesAhead)
        if (g.waiting && SameKey(g, tpl, parent)) group = &g;
    if (!group) {
        group = &_clonesAhead.emplace_back();
        group->tpl = &tpl;
        group->parent = Ref<Node>(parent);
        group->rooted = parent == nullptr;
        group->waiting = true;
    }
    std::vector<Node*>& siblings = parent ? parent->_children : _asideRoots;
    const size_t siblingsBefore = siblings.size(), eventsBefore = group->events.size();
    const size_t nodesBefore = _asideNodeCount;
    struct Recording {
        Scene& s;
        ~Recording() {
            s._buildingAside = false;
            s._asideSink = &s._asideEvents;
        }
    } recording{*this};
    _buildingAside = true;
    _asideSink = &group->events;
    Node* root = nullptr;
    try {
        root = &tpl.Build(*this, parent);
    } catch (...) {
        root = nullptr;
    }
    if (!root || siblings.size() != siblingsBefore + 1 || siblings.back() != root) {
        // Whatever the build left there goes; the fill will build and report.
        while (siblings.size() > siblingsBefore) {
            Node* n = siblings.back();
            siblings.pop_back();
            if (n) DeleteSubtree(*n);
        }
        group->events.resize(eventsBefore);
        _asideNodeCount = nodesBefore;
        return false;
    }
    // Out of the list until taken; taking it appends it again, where the build put it.
    siblings.pop_back();
    for (_adoptStack.assign(1, root); !_adoptStack.empty();) {
        Node* n = _adoptStack.back();
        _adoptStack.pop_back();
        for (Component* c : n->_components) c->BuiltAhead();
        for (Node* child : n->_children)
            if (child) _adoptStack.push_back(child);
    }
    group->clones.push_back({root, _asideNodeCount - nodesBefore, eventsBefore, group->events.size(),
                             parent ? parent->_activeInHierarchy : true});
    // The list has room for every clone waiting, so that taking them grows nothing: a pool's
    // fill grew its node's list of children from the heap's large blocks in its frame.
    const size_t room = siblings.size() + (group->clones.size() - group->next);
    if (siblings.capacity() < room) siblings.reserve(std::max(room, 2 * siblings.capacity()));
    _asideNodeCount = nodesBefore;
    return true;
}

size_t Scene::InactiveAheadCount(const Template& tpl, const Node* parent) const {
    size_t n = 0;
    for (const ClonesAhead& g : _clonesAhead)
        if (SameKey(g, tpl, parent)) n += g.clones.size() - g.next;
    return n;
}

Node& Scene::TakeOrBuild(const Template& tpl, Node* parent) {
    if (!_clonesAhead.empty())
        if (Node* node = TakeCloneAhead(tpl, parent)) return *node;
    return tpl.Build(*this, parent);
}

Node* Scene::TakeCloneAhead(const Template& tpl, Node* parent) {
    if (_buildingAside || (parent && parent->_aside)) return nullptr;
    for (ClonesAhead& g : _clonesAhead) {
        if (g.waiting || !SameKey(g, tpl, parent) || g.next == g.clones.size()) continue;
        const CloneAhead c = g.clones[g.next];
        const bool parentActive = parent ? parent->_activeInHierarchy : true;
        if (c.parentActive != parentActive) return nullptr;  // built for another state: a fresh build
        ++g.next;
        // What the build did, in its order: the root joins its parent's list, then the scene
        // hears of the components, activations and layers as they came.
        Node::AppendTo(parent ? parent->_children : _roots, *c.root);
        _adoptStack.assign(1, c.root);
        TakeOutOfAside(_adoptStack);
        _nodeCount += c.nodes;
        HearAsideEvents(g.events.data() + c.eventsBegin, g.events.data() + c.eventsEnd);
        return c.root;
    }
    return nullptr;
}

void Scene::DiscardClonesAhead(bool aside, bool later) {
    for (size_t i = 0; i < _clonesAhead.size();) {
        ClonesAhead& g = _clonesAhead[i];
        if (g.waiting != aside) {
            ++i;
            continue;
        }
        for (size_t k = g.next; k < g.clones.size(); ++k) {
            if (!later) {
                DeleteSubtree(*g.clones[k].root);
                continue;
            }
            // Never seen by anything: they join what the frames free a share at a time.
            std::vector<Node*>& stack = _adoptStack;
            stack.assign(1, g.clones[k].root);
            while (!stack.empty()) {
                Node* n = stack.back();
                stack.pop_back();
                for (Node* child : n->_children)
                    if (child) stack.push_back(child);
                _freeNodes.push_back(n);
            }
        }
        _clonesAhead.erase(_clonesAhead.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void Scene::DeleteSubtree(Node& root) {
    std::vector<Node*> stack{&root};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        for (Node* child : n->_children)
            if (child) stack.push_back(child);
        delete n;  // with its components, which nothing else knows
    }
}

void Scene::Step(float unscaledDt) {
    s_current = this;
    Time::Advance(unscaledDt);
    Input::AdvanceFrame();
    PhaseStart();
    PhaseFixed(Time::DeltaTime());
    PhaseUpdate();
    PhaseTimers();
    PhaseTweens();
    PhaseLateUpdate();
    PhaseRender();
    PhaseDestroy();
    PhaseLoad();
    PhasePrebuild();
}

void Scene::StartPending() {
    s_current = this;
    PhaseStart();
    _startPhaseDone = true;
}

void Scene::PhaseStart() {
    if (_startPhaseDone) {
        _startPhaseDone = false;
        return;
    }
    if (_toStart.empty()) return;
    // The order and reach of a walk over every component in creation order: one enabled during
    // the phase starts in it if the walk has not passed it yet, else (and if created during the
    // phase) in the next frame's, still before its first update.
    const uint64_t newest = _creationCounter;
    uint64_t reached = 0;
    size_t sorted = 0;
    for (size_t i = 0; i < _toStart.size(); ++i) {
        if (sorted != _toStart.size()) {
            // Creation indices are unique, so a plain sort gives the stable order, and takes no
            // buffer from the heap as stable_sort does each time a pooled effect first starts.
            // What a start appends is mostly just created, so already in order after the rest:
            // a pool's start that builds hundreds of clones need not have the rest sorted again.
            const auto byCreation = [](const Component* a, const Component* b) {
                return a->_creationIndex < b->_creationIndex;
            };
            const size_t known = sorted > i && sorted <= _toStart.size() ? sorted : i;  // in order already
            // Created during the phase, it waits for the next one wherever it would sort to, and
            // that phase sorts its list from the start: it is set aside here, not sorted in. Each
            // member a course layout takes from a pool filled in the same phase is one created a
            // moment ago woken again, which sorted every clone behind it once per member.
            size_t kept = known;
            for (size_t j = known; j < _toStart.size(); ++j) {
                Component* c = _toStart[j];
                if (c->_creationIndex > newest)
                    _startLater.push_back(c);
                else
                    _toStart[kept++] = c;
            }
            _toStart.resize(kept);
            if (i >= _toStart.size()) break;
            const auto from = _toStart.begin() + static_cast<std::ptrdiff_t>(i);
            const auto added = _toStart.begin() + static_cast<std::ptrdiff_t>(known);
            constexpr std::ptrdiff_t kFewWoken = 32;
            if (added == from || _toStart.end() - added > kFewWoken) {
                SortToStart(i);
            } else if (added != _toStart.end()) {
                // The few a start woke (a screen it shows) are put in their places among the many
                // still waiting, which are in order already: no sort of them all for each start.
                std::sort(added, _toStart.end(), byCreation);
                for (auto it = added; it != _toStart.end(); ++it) {
                    const auto at = std::upper_bound(from, it, *it, byCreation);
                    if (at != it) std::rotate(at, it, it + 1);
                }
            }
            sorted = _toStart.size();
        }
        Component* c = _toStart[i];
        if (c->_creationIndex > newest || c->_creationIndex < reached) {
            _startLater.push_back(c);
            continue;
        }
        reached = c->_creationIndex;
        if (c->_started || c->_destroyPending || !c->_enabledCalled) continue;  // a disabled one comes back when enabled
        c->_started = true;
        c->Start();
    }
    _toStart.clear();
    _toStart.swap(_startLater);
}

void Scene::SortToStart(size_t from) {
    // The keys are read once, a few components ahead (each is a heap block of its own), and the
    // pairs are sorted: comparing through the pointers read every component again and again, and
    // a restart's next frames sort thousands of clones built moments before.
    constexpr size_t kAhead = 8;
    _startKeys.clear();
    bool inOrder = true;
    uint64_t last = 0;
    for (size_t i = from; i < _toStart.size(); ++i) {
        if (i + kAhead < _toStart.size()) __builtin_prefetch(&_toStart[i + kAhead]->_creationIndex);
        Component* c = _toStart[i];
        inOrder = inOrder && c->_creationIndex > last;
        last = c->_creationIndex;
        _startKeys.emplace_back(last, c);
    }
    if (inOrder) return;
    // Creation indices are unique, so this is the one order a stable sort by them gives.
    std::sort(_startKeys.begin(), _startKeys.end(),
              [](const std::pair<uint64_t, Component*>& a, const std::pair<uint64_t, Component*>& b) {
                  return a.first < b.first;
              });
    for (size_t i = 0; i < _startKeys.size(); ++i) _toStart[from + i] = _startKeys[i].second;
}

void Scene::PhaseFixed(float dt) {
    for (size_t i = 0; i < _subsystems.size(); ++i) _subsystems[i].second->FixedPhase(dt);
}

void Scene::PhaseUpdate() {
    // Components created during the phase wait for the next frame (the bound is taken first).
    const size_t n = _updaters.size();
    for (size_t i = 0; i < n && i < _updaters.size(); ++i) {
        if (!_updaterOn[i]) continue;
        Component* c = _updaters[i];
        if (!c->_started || c->_destroyPending || !c->_enabledCalled) continue;
        c->Update();
    }
}

void Scene::PhaseLateUpdate() {
    const size_t n = _lateUpdaters.size();
    for (size_t i = 0; i < n && i < _lateUpdaters.size(); ++i) {
        if (!_lateUpdaterOn[i]) continue;
        Component* c = _lateUpdaters[i];
        if (!c->_started || c->_destroyPending || !c->_enabledCalled) continue;
        c->LateUpdate();
    }
}

void Scene::ScheduleInvoke(Component& owner, const std::string& name, float delay, std::function<void()> call) {
    _invokes.push_back({Ref<Component>(owner), &owner, name, Time::GameTimeDouble() + delay, ++_invokeCounter,
                        std::move(call)});
}

void Scene::CancelInvoke(Component& owner, const std::string* name) {
    for (Invocation& inv : _invokes)
        if (inv.ownerKey == &owner && (!name || inv.name == *name)) inv.ownerKey = nullptr;
}

bool Scene::IsInvoking(const Component& owner, const std::string& name) const {
    for (const Invocation& inv : _invokes)
        if (inv.ownerKey == &owner && inv.name == name && inv.owner) return true;
    return false;
}

void Scene::PhaseTimers() {
    // Timed calls due by now, earliest first; a call scheduled while these run waits a frame.
    const double now = Time::GameTimeDouble() + kTimeEpsilon;
    const int64_t frame = Time::FrameCount();
    const uint64_t scheduledBefore = _invokeCounter;
    for (;;) {
        size_t best = _invokes.size();
        for (size_t i = 0; i < _invokes.size(); ++i) {
            const Invocation& inv = _invokes[i];
            if (!inv.ownerKey || inv.time > now) continue;
            if (inv.order > scheduledBefore) continue;
            if (best == _invokes.size() || inv.time < _invokes[best].time ||
                (inv.time == _invokes[best].time && inv.order < _invokes[best].order))
                best = i;
        }
        if (best == _invokes.size()) break;
        Invocation inv = std::move(_invokes[best]);
        _invokes[best].ownerKey = nullptr;
        if (inv.owner && !inv.owner->IsDestroyed()) inv.call();
    }
    _invokes.erase(std::remove_if(_invokes.begin(), _invokes.end(),
                                  [](const Invocation& inv) { return !inv.ownerKey || !inv.owner; }),
                   _invokes.end());

    // Routines whose wait is over.
    const size_t n = _routines.size();
    for (size_t i = 0; i < n && i < _routines.size(); ++i) {
        RunningRoutine& r = _routines[i];
        if (!r.handle) continue;
        if (!r.owner || r.owner->IsDestroyed()) {
            r.handle.destroy();
            r.handle = nullptr;
            if (Component* c = r.owner.Get()) --c->_liveRoutines;
            *r.running = false;
            continue;
        }
        auto& promise = r.handle.promise();
        if (promise.suspendFrame >= frame) continue;
        bool due = false;
        switch (promise.wait) {
            case Routine::promise_type::Wait::NONE:
            case Routine::promise_type::Wait::FRAME: due = true; break;
            case Routine::promise_type::Wait::SECONDS: due = promise.wakeTime <= now; break;
            case Routine::promise_type::Wait::UNTIL: due = promise.until && promise.until(); break;
        }
        if (due) ResumeRoutine(i);
    }
    _routines.erase(std::remove_if(_routines.begin(), _routines.end(),
                                   [](const RunningRoutine& r) { return !r.handle; }),
                    _routines.end());
}

void Scene::ResumeRoutine(size_t index) {
    const Routine::Handle h = _routines[index].handle;
    _resuming.push_back(h);
    h.resume();
    _resuming.pop_back();
    // The list may have grown while the routine ran; the index still names its record.
    RunningRoutine& r = _routines[index];
    if (h.promise().error) {
        try {
            std::rethrow_exception(h.promise().error);
        } catch (const std::exception& e) {
            Log::Error(std::string("routine failed: ") + e.what());
        } catch (...) {
            Log::Error("routine failed");
        }
        EndRoutine(r);
    } else if (r.stopRequested || h.done()) {
        EndRoutine(r);
    }
}

void Scene::EndRoutine(RunningRoutine& r) {
    if (!r.handle) return;
    *r.running = false;
    if (std::find(_resuming.begin(), _resuming.end(), r.handle) != _resuming.end()) {
        r.stopRequested = true;  // destroyed once it has suspended
        return;
    }
    r.handle.destroy();
    r.handle = nullptr;
    if (Component* c = r.owner.Get()) --c->_liveRoutines;
}

RoutineHandle Scene::StartRoutine(Component& owner, Routine routine) {
    std::shared_ptr<bool> running = RoutinePool::NewToken();
    Routine::Handle h = routine.Release();
    if (!h) {
        *running = false;
        return RoutineHandle(running);
    }
    _routines.push_back({Ref<Component>(owner), &owner, h, running});
    ++owner._liveRoutines;
    ResumeRoutine(_routines.size() - 1);
    return RoutineHandle(running);
}

void Scene::ReserveRoutineRoom(size_t frameSize, size_t count) {
    RoutinePool::Reserve(frameSize, count);
    _routinesReserved += count;
    // The reserved ones may all run at once, beside those running now.
    const size_t places = _routines.size() + _routinesReserved;
    if (_routines.capacity() < places) _routines.reserve(places);
    // A routine starts inside whatever started it, which may itself be a routine being resumed.
    constexpr size_t kResumeDepth = 8;
    if (_resuming.capacity() < kResumeDepth) _resuming.reserve(kResumeDepth);
}

void Scene::StopRoutine(const RoutineHandle& handle) {
    if (!handle.Token()) return;
    for (RunningRoutine& r : _routines)
        if (r.running == handle.Token()) EndRoutine(r);
}

void Scene::StopRoutines(const Component& owner) {
    // As many as it runs, found from the oldest on: a pooled effect handed back while thousands
    // of others run is found near the front.
    int left = owner._liveRoutines;
    for (size_t i = 0; left > 0 && i < _routines.size(); ++i) {
        RunningRoutine& r = _routines[i];
        if (r.ownerKey != &owner || !r.handle || r.owner.Get() != &owner) continue;
        --left;
        EndRoutine(r);
    }
    // (Entries of an owner destroyed earlier at the same address are not this one's: the resume
    // pass ends them, unrun.)
}

size_t Scene::InvokeCount() const {
    size_t n = 0;
    for (const Invocation& inv : _invokes) n += inv.ownerKey != nullptr && inv.owner;
    return n;
}

size_t Scene::RoutineCount() const {
    size_t n = 0;
    for (const RunningRoutine& r : _routines) n += r.handle != nullptr;
    return n;
}

void Scene::PhaseTweens() { _tweens->Update(Time::DeltaTime()); }

void Scene::PhaseRender() {
    if (!_renderEnabled) return;
    for (size_t i = 0; i < _subsystems.size(); ++i) _subsystems[i].second->RenderPhase();
}

void Scene::PhaseDestroy() {
    // Set by a load at the end of a frame, or outside one: the first frame after it has run its
    // starts, and what they did not take was a spare.
    if (_dropClonesAhead) {
        _dropClonesAhead = false;
        DiscardClonesAhead(false, true);
    }
    FlushDestroyed();
    FreeDestroyed(kFreedPerFrame);
}

void Scene::PhaseLoad() {
    if (_pendingLoad < 0) return;
    const int index = _pendingLoad;
    _pendingLoad = -1;
    LoadSceneNow(index);
}

void Scene::AddSceneToList(const std::string& name, Builder builder) {
    AddSceneToList(name, std::move(builder), nullptr);
}

void Scene::AddSceneToList(const std::string& name, Builder builder, StagedBuilder staged) {
    _sceneList.emplace_back(name, std::move(builder));
    _stagedBuilders.push_back(std::move(staged));
}

namespace {
// Content built aside cannot see the nodes a load keeps, so a scene holding any builds at the load.
bool KeepsNodesAcrossLoads(const std::vector<Node*>& roots) {
    for (const Node* root : roots)
        if (root->DontDestroyOnLoad() && !root->IsDestroyed()) return true;
    return false;
}
}  // namespace

void Scene::PrebuildScene(int index) {
    if (index < 0 || index >= SceneListSize()) return;  // a hint: the load, if it comes, says what is wrong
    if (_aside && _asideIndex == index) return;
    DiscardAside();
    const StagedBuilder& staged = _stagedBuilders[static_cast<size_t>(index)];
    if (!staged || KeepsNodesAcrossLoads(_roots)) return;
    _aside = staged();
    _asideIndex = index;
    _asideFrom = Time::FrameCount() + 1;
    _asideDone = false;
}

void Scene::PhasePrebuild() {
    // Not in the frame that asked: that one is often a busy one (a run's end). Once the build is
    // done, what its load will tear down is gathered meanwhile.
    if (!_aside || Time::FrameCount() < _asideFrom) return;
    if (!_asideDone) {
        StepAside();
    } else if (_asideAheadNext < _asideAhead.size()) {
        StepAhead();
    } else if (!DoomedGathered()) {
        GatherDoomed();
    } else {
        // The unload hands every idle routine block back; most were idle long before it, and
        // walking them all was a tenth of it.
        RoutinePool::ReleaseIdle(kIdleReleasedPerFrame);
    }
}

void Scene::ForgetDoomed() {
    _doomedNodes.clear();
    _doomedComponents.clear();
    _doomedStack.clear();
    _doomedRoot = 0;
    _doomedDone = false;
}

void Scene::GatherDoomed() {
    if (DoomedGathered()) return;
    if (_doomedVersion != _treeVersion) {
        // Begun again: the tree changed under the list.
        ForgetDoomed();
        _doomedVersion = _treeVersion;
    }
    // The roots and the order of an unload's walks: the roots in turn, each node's components,
    // then its children, the last pushed visited first.
    for (size_t budget = kDoomedPerFrame; budget > 0; --budget) {
        if (_doomedStack.empty()) {
            while (_doomedRoot < _roots.size() &&
                   (_roots[_doomedRoot]->_dontDestroyOnLoad || _roots[_doomedRoot]->_destroyPending))
                ++_doomedRoot;
            if (_doomedRoot == _roots.size()) {
                _doomedDone = true;
                // The unload's lists of what it marks and what waits to be freed take their
                // room now: grown in its frame, they reached for the heap's largest blocks,
                // which first sorted every small block freed in the frames before.
                // The next content's spare clones join the second list at the end of its first frame.
                size_t roots = 0, spare = 0;
                for (const Doomed& d : _doomedNodes) roots += d.parent == kDoomedRoot;
                for (const ClonesAhead& g : _clonesAhead)
                    for (const CloneAhead& c : g.clones) spare += c.nodes;
                _destroyNodes.reserve(_destroyNodes.size() + roots);
                _freeNodes.reserve(_freeNodes.size() + _doomedNodes.size() + spare);
                return;
            }
            _doomedStack.push_back({_roots[_doomedRoot++], kDoomedRoot});
        }
        const auto [n, parent] = _doomedStack.back();
        _doomedStack.pop_back();
        for (Component* c : n->_components) _doomedComponents.push_back({c, c->LifeToken().Get(), c->_kind});
        const auto at = static_cast<uint32_t>(_doomedNodes.size());
        _doomedNodes.push_back({n, n->LifeToken().Get(), static_cast<uint32_t>(_doomedComponents.size()), parent});
        for (Node* child : n->Children()) _doomedStack.push_back({child, at});
    }
}

void Scene::MarkDoomed() {
    // What the walk of each root in Destroy does, in its order, reading the list a few ahead. A
    // component of a kind no subsystem hears of needs no look at its flag first: marking it again
    // is all that skipping it would have saved, so its mark is only a store.
    constexpr size_t kNodesAhead = 8, kComponentsAhead = 16;
    unsigned heard = 0;
    for (const Subsystem* sub : _componentListeners) heard |= sub->ComponentKindsHeard();
    const size_t nodes = _doomedNodes.size(), components = _doomedComponents.size();
    TreeChanged();
    size_t j = 0;
    for (size_t i = 0; i < nodes; ++i) {
        if (i + kNodesAhead < nodes) __builtin_prefetch(&_doomedNodes[i + kNodesAhead].node->_destroyPending, 1);
        const Doomed& d = _doomedNodes[i];
        Node* n = d.node;
        if (d.parent == kDoomedRoot) _destroyNodes.push_back(n);
        n->_destroyPending = true;
        for (; j < d.componentsEnd; ++j) {
            if (j + kComponentsAhead < components)
                __builtin_prefetch(&_doomedComponents[j + kComponentsAhead].component->_destroyPending, 1);
            const DoomedComponent& dc = _doomedComponents[j];
            Component* c = dc.component;
            if (!(heard & KindBit(dc.kind))) {
                c->_destroyPending = true;
                continue;
            }
            if (c->_destroyPending) continue;
            c->_destroyPending = true;
            NotifyEnabled(*c, false);
        }
    }
    _doomedVersion = _treeVersion;
}

void Scene::PrefetchDoomedComponent(size_t component) const {
    constexpr size_t kAhead = 16;
    if (component + kAhead < _doomedComponents.size()) {
        const Component* c = _doomedComponents[component + kAhead].component;
        __builtin_prefetch(c);
        __builtin_prefetch(&c->_liveRoutines);
    }
}

void Scene::EndDoomedLives() {
    // DestroyNodeNow for each marked root, in its order. The tree is as gathered, so a node is a
    // leaf when the list's next node is not its child (a node's first child visited comes right
    // after it), and a leaf's empty list of children needs no clearing: most are leaves, and
    // this is then the only walk that reads them.
    constexpr size_t kAhead = 8;
    const size_t nodes = _doomedNodes.size(), components = _doomedComponents.size();
    const auto hasChildren = [this, nodes](size_t i) { return i + 1 < nodes && _doomedNodes[i + 1].parent == i; };
    size_t j = 0;
    for (size_t i = 0; i < nodes; ++i) {
        if (i + kAhead < nodes) {
            __builtin_prefetch(_doomedNodes[i + kAhead].life, 1);
            if (hasChildren(i + kAhead)) {
                const Node* ahead = _doomedNodes[i + kAhead].node;
                __builtin_prefetch(&ahead->_children, 1);
                __builtin_prefetch(reinterpret_cast<const char*>(&ahead->_children) + sizeof ahead->_children - 1, 1);
            }
        }
        const Doomed& d = _doomedNodes[i];
        Node* n = d.node;
        if (d.parent == kDoomedRoot) n->LeaveSiblings();
        if (hasChildren(i)) n->_children.clear();
        d.life->alive = false;
        for (; j < d.componentsEnd; ++j) {
            if (j + kAhead < components) __builtin_prefetch(_doomedComponents[j + kAhead].life, 1);
            _doomedComponents[j].life->alive = false;
        }
        _freeNodes.push_back(n);
        --_nodeCount;
    }
}

bool Scene::StepAside() {
    struct Building {
        bool& flag;
        ~Building() { flag = false; }
    } building{_buildingAside};
    _buildingAside = true;
    try {
        _asideDone = _aside->Step(*this);
    } catch (...) {
        // The load builds it the ordinary way and reports the fault there, where a caller expects it.
        _buildingAside = false;
        DiscardAside();
        return false;
    }
    return true;
}

void Scene::StepAhead() {
    Component* c = _asideAhead[_asideAheadNext];
    bool done = true;
    try {
        done = c->BuildAhead();
    } catch (...) {
        // Only a head start: what was not built ahead is built when it is needed, which reports.
    }
    if (done) ++_asideAheadNext;
}

void Scene::AdoptAside() {
    _aside->Settle(*this);
    // The flags go first: hearing of a node built aside is what adopting it means.
    _adoptStack.assign(_asideRoots.begin(), _asideRoots.end());
    TakeOutOfAside(_adoptStack);
    for (Node* root : _asideRoots) Node::AppendTo(_roots, *root);
    _nodeCount += _asideNodeCount;
    for (ClonesAhead& g : _clonesAhead) g.waiting = false;
    _dropClonesAhead = !_clonesAhead.empty();
    // In the build's own order: creation indices, the update lists and what the subsystems heard
    // come out as a build at this point would have made them.
    HearAsideEvents(_asideEvents.data(), _asideEvents.data() + _asideEvents.size());
    ClearAside();
}

void Scene::TakeOutOfAside(std::vector<Node*>& stack) {
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        n->_aside = false;
        for (Node* child : n->_children)
            if (child) stack.push_back(child);
    }
}

void Scene::HearAsideEvents(const AsideEvent* first, const AsideEvent* last) {
    for (const AsideEvent* e = first; e != last; ++e) {
        switch (e->kind) {
            case AsideEvent::REGISTER: RegisterComponent(*static_cast<Component*>(e->what)); break;
            case AsideEvent::ACTIVATION: OnNodeActivationChanged(*static_cast<Node*>(e->what), e->active); break;
            case AsideEvent::LAYER: OnLayerChanged(*static_cast<Node*>(e->what)); break;
        }
    }
}

void Scene::ClearAside() {
    _asideRoots.clear();
    _asideEvents.clear();
    _asideAhead.clear();
    _asideAheadNext = 0;
    _asideNodeCount = 0;
    _aside.reset();
    _asideIndex = -1;
    _asideDone = false;
}

void Scene::DiscardAside() {
    DiscardClonesAhead(true);
    for (Node* root : _asideRoots) DeleteSubtree(*root);
    ClearAside();
}

void Scene::LoadScene(int index) {
    if (index < 0 || index >= SceneListSize())
        throw std::out_of_range("scene index " + std::to_string(index) + " is not in the scene list");
    _pendingLoad = index;
}

int Scene::SceneIndex(const std::string& name) const {
    for (int i = 0; i < SceneListSize(); ++i)
        if (_sceneList[static_cast<size_t>(i)].first == name) return i;
    return -1;
}

void Scene::LoadScene(const std::string& name) {
    const int index = SceneIndex(name);
    if (index < 0) throw std::invalid_argument("scene '" + name + "' is not in the scene list");
    LoadScene(index);
}

void Scene::UnloadContent() {
    if (DoomedGathered()) {
        MarkDoomed();
        _endDoomedLives = true;
    } else {
        std::vector<Node*> roots = _roots;
        for (Node* root : roots)
            if (!root->_dontDestroyOnLoad) Destroy(*root);
    }
    FlushDestroyed();
    _endDoomedLives = false;
    ForgetDoomed();
    _tweens->KillOrphans();
    for (auto& sub : _subsystems) sub.second->OnSceneUnloaded();
    // The routines of the old content have ended; their memory is the last run's high-water mark.
    RoutinePool::ReleaseIdle();
    _routinesReserved = 0;
}

void Scene::LoadSceneNow(int index) {
    if (index < 0 || index >= SceneListSize())
        throw std::out_of_range("scene index " + std::to_string(index) + " is not in the scene list");
    _startPhaseDone = false;  // the new content starts in the next frame
    // Content built aside for this entry is finished if need be and adopted where the build would
    // have run; any other is dropped.
    bool adopt = false;
    if (_aside && _asideIndex == index && !KeepsNodesAcrossLoads(_roots)) {
        while (!_asideDone && StepAside()) {
        }
        adopt = _aside != nullptr;
    } else {
        DiscardAside();
    }
    // Clones built ahead for the content now going were never taken.
    DiscardClonesAhead(false);
    _dropClonesAhead = false;
    UnloadContent();
    if (_betweenScenes) _betweenScenes(*this);
    _activeSceneIndex = index;
    _activeSceneName = _sceneList[static_cast<size_t>(index)].first;
    ++_loadCount;
    BeginBatch();
    try {
        if (adopt)
            AdoptAside();
        else
            _sceneList[static_cast<size_t>(index)].second(*this);
    } catch (...) {
        EndBatch();
        throw;
    }
    EndBatch();
    for (auto& sub : _subsystems) sub.second->OnSceneLoaded();
}

void Scene::SendApplicationPause(bool paused) {
    for (size_t i = 0; i < _components.size(); ++i)
        if (!_components[i]->_destroyPending) _components[i]->OnApplicationPause(paused);
}

void Scene::SendApplicationQuit() {
    for (size_t i = 0; i < _components.size(); ++i)
        if (!_components[i]->_destroyPending) _components[i]->OnApplicationQuit();
}

}  // namespace engine
