// Scene nodes: name, tag, layer, activation, hierarchy and transform, and the components they own.
// Nodes are created and destroyed only through their Scene; nothing here knows a backend.
#pragma once
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/Ref.h"

namespace engine {

class Component;
class Scene;

// Euler angles in degrees applied z, then x, then y; reads return each angle in [0, 360).
glm::quat EulerToQuat(const glm::vec3& degrees);
glm::vec3 QuatToEuler(const glm::quat& rotation);

class Node : public Object {
public:
    ~Node() override;
    // The pose's cache-line alignment from carved blocks (engine/LargePages.h), not the heap's
    // aligned path: that splits a block for every node, and a pool fill makes hundreds of nodes
    // in one frame; and the loops over thousands of nodes find them on few pages.
    static void* operator new(std::size_t size, std::align_val_t alignment);
    static void operator delete(void* node, std::size_t size, std::align_val_t alignment) noexcept;

    Scene& GetScene() const { return *_scene; }

    const std::string& Name() const { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    const std::string& Tag() const { return _tag; }
    void SetTag(std::string tag) { _tag = std::move(tag); }
    bool CompareTag(const std::string& tag) const { return _tag == tag; }
    int Layer() const { return _layer; }
    // Takes effect in physics on the next step. The check inline: a re-layout sets every ball's
    // layer, almost always to the one it has.
    void SetLayer(int layer) {
        if (_layer != layer) ChangeLayer(layer);
    }

    bool ActiveSelf() const { return _activeSelf; }
    bool ActiveInHierarchy() const { return _activeInHierarchy; }
    void SetActive(bool active);
    bool IsDestroyed() const { return _destroyPending; }

    // Hierarchy.
    Node* Parent() const { return _parent; }
    // worldPositionStays keeps the world pose by rewriting the local one.
    void SetParent(Node* parent, bool worldPositionStays = true);
    size_t ChildCount() const {
        CompactChildren();
        return _children.size();
    }
    Node& Child(size_t index) const {
        CompactChildren();
        return *_children[index];
    }
    const std::vector<Node*>& Children() const {
        CompactChildren();
        return _children;
    }
    // Children attached now, the list's holes not counted; compacts nothing.
    size_t AttachedChildren() const { return _children.size() - _childHoles; }
    // Room for the list while at most `most` children are attached at once, however they come
    // and go: a hole is left only while holes are at most the children attached (LeaveSiblings),
    // so the list never holds more than twice that. Changes nothing that can be read.
    void ReserveChildrenFor(size_t most) {
        if (_children.capacity() < 2 * most) _children.reserve(4 * most);
    }
    // Room for this many components in all, for a build that knows how many it adds; changes
    // nothing that can be read.
    void ReserveComponents(size_t count) { _components.reserve(count); }
    int SiblingIndex() const;
    // Path of child names separated by '/', relative to this node.
    Node* Find(const std::string& path) const;
    std::string Path() const;
    bool IsChildOf(const Node& ancestor) const;

    // Local pose.
    const glm::vec3& LocalPosition() const { return _localPosition; }
    const glm::quat& LocalRotation() const { return _localRotation; }
    const glm::vec3& LocalScale() const { return _localScale; }
    glm::vec3 LocalEulerAngles() const { return QuatToEuler(_localRotation); }
    // Inline: a re-layout sets thousands, almost all on nodes its moves have marked already.
    void SetLocalPosition(const glm::vec3& p) {
        _localPosition = p;
        if (!_worldDirty) MarkDirty();
    }
    void SetLocalRotation(const glm::quat& q);
    void SetLocalEulerAngles(const glm::vec3& degrees) { SetLocalRotation(EulerToQuat(degrees)); }
    void SetLocalScale(const glm::vec3& s);

    // World pose. Setting it keeps the parent and rewrites the local pose.
    glm::vec3 Position() const { return glm::vec3(LocalToWorld()[3]); }
    glm::quat Rotation() const {
        LocalToWorld();
        return _worldRotation;
    }
    glm::vec3 EulerAngles() const { return QuatToEuler(Rotation()); }
    glm::vec3 LossyScale() const {
        LocalToWorld();
        return _worldScale;
    }
    void SetPosition(const glm::vec3& p);
    void SetRotation(const glm::quat& q);
    void SetEulerAngles(const glm::vec3& degrees) { SetRotation(EulerToQuat(degrees)); }
    void SetPositionAndRotation(const glm::vec3& p, const glm::quat& q);
    // SetPosition for loops that move many nodes every frame (the crowd's followers), returning
    // the world position Position() now reads. The parent's cached inverse gives the local
    // position; when this node's pose is clean its matrix only changes in the translation, which
    // is written in place with the arithmetic LocalToWorld would do, so no matrix product waits
    // for the next read and the caller needs no second read.
    // Inline: the crowd's loop calls it for every follower, and the call's spills showed.
    glm::vec3 MoveTo(const glm::vec3& p) { return MoveToLocal(LocalFor(p)); }
    // MoveTo in its two halves, for loops over many nodes that take each half for all of them
    // in turn: the local position of world point p, then the move to it.
    glm::vec3 LocalFor(const glm::vec3& p) const {
        return _parent ? glm::vec3(_parent->WorldToLocal() * glm::vec4(p, 1.0f)) : p;
    }
    glm::vec3 MoveToLocal(const glm::vec3& local) {
        if (_worldDirty) return MoveDirty(local);
        // Clean, so the parent is too (a dirty node marks its descendants): its matrix is current.
        _localPosition = local;
        _world[3] = _parent ? ParentTimesPoint(_parent->_world, local) : glm::vec4(local, 1.0f);
        _inverseValid = false;
        _poseVersion = ++s_poseCounter;
        if (!_childrenDirty) MarkChildrenDirty();
        return glm::vec3(_world[3]);
    }

    // Inline for the clean case, which is what loops over thousands of nodes meet.
    const glm::mat4& LocalToWorld() const {
        if (_worldDirty) UpdateWorld();
        return _world;
    }
    // Cached until the pose changes: followers are placed in world space under a parent that
    // never moves, and inverting its matrix for each of them every frame showed in profiles.
    const glm::mat4& WorldToLocal() const {
        if (_worldDirty || !_inverseValid) UpdateInverse();
        return _worldInverse;
    }
    glm::vec3 TransformPoint(const glm::vec3& p) const;
    glm::vec3 InverseTransformPoint(const glm::vec3& p) const { return glm::vec3(WorldToLocal() * glm::vec4(p, 1.0f)); }
    glm::vec3 TransformDirection(const glm::vec3& d) const { return Rotation() * d; }
    glm::vec3 Forward() const { return Rotation() * glm::vec3(0, 0, 1); }
    glm::vec3 Right() const { return Rotation() * glm::vec3(1, 0, 0); }
    glm::vec3 Up() const { return Rotation() * glm::vec3(0, 1, 0); }
    // Counts every change of this node's world pose (its own or an ancestor's); backends compare
    // it with the value they last synced.
    uint64_t PoseVersion() const {
        LocalToWorld();
        return _poseVersion;
    }
    // Counts the changes of this node's world rotation and scale, from the same counter as
    // PoseVersion: a move (MoveTo) changes only the translation and leaves it, so a backend that
    // synced the turn and scale at this value need not read them again.
    uint64_t BasisVersion() const {
        LocalToWorld();
        return _basisVersion;
    }
    // Starts loading the pose into cache, for loops over many nodes scattered over the heap;
    // changes nothing.
    void PrefetchPose() const {
        const char* pose = reinterpret_cast<const char*>(&_worldScale);
        for (size_t offset = 0; offset < kPoseBytes; offset += 64) __builtin_prefetch(pose + offset);
    }
    // The line MoveTo touches, for loops that only move nodes; also all that a sync of a moved
    // node reads while BasisVersion stays.
    void PrefetchMove() const { __builtin_prefetch(&_world[3]); }
    // What placing an up-to-date node reads and writes: the line a move touches and the local
    // turn and scale (the line before them holds only the matrix's turn, which the move keeps).
    void PrefetchPlace() const {
        __builtin_prefetch(&_world[3], 1);
        __builtin_prefetch(&_localRotation, 1);
    }
    // The next stage, once PrefetchMove has had time: the children a move will mark, if any.
    void PrefetchMoveChildren() const {
        if (!_childrenDirty) PrefetchChildren();
    }
    // What switching this node off reads of it, for loops that switch off many nodes scattered
    // over the heap: the line of its scene, flags and lists, and its parent. Changes nothing.
    void PrefetchActivation() const {
        __builtin_prefetch(&_scene);
        __builtin_prefetch(&_parent);
    }
    // The next stages, once PrefetchActivation has had time: the children list (holes and all, as
    // the activation walk reads it), then what the walk and a later SetActive of each child read
    // (the child's flags and parent).
    void PrefetchActivationList() const { __builtin_prefetch(_children.data()); }
    void PrefetchActivationChildren() const {
        for (const Node* child : _children)
            if (child) {
                __builtin_prefetch(&child->_activeSelf);
                __builtin_prefetch(&child->_parent);
            }
    }
    // The next stage, once PrefetchPose has had time: the children a pose change marks.
    void PrefetchChildren() const {
        for (const Node* child : _children)
            if (child) __builtin_prefetch(&child->_worldDirty);
    }

    // Components.
    template <class T, class... Args>
    T& AddComponent(Args&&... args);
    template <class T>
    T* GetComponent() const;
    template <class T>
    void GetComponents(std::vector<T*>& out) const;
    // This node first, then its descendants depth first in hierarchy order.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const;
    // This node first, then its ancestors.
    template <class T>
    T* GetComponentInParent() const;
    const std::vector<Component*>& Components() const { return _components; }

    // Survives scene loads (only meaningful on a root node).
    void SetDontDestroyOnLoad(bool keep);
    bool DontDestroyOnLoad() const { return _dontDestroyOnLoad; }

private:
    friend class Scene;
    friend class Registry;
    Node(Scene& scene, std::string name);

    void AttachComponent(std::unique_ptr<Component> component, unsigned hooks);
    void MarkDirty();
    void ChangeLayer(int layer);
    void MarkChildrenDirty();
    void UpdateWorld() const;
    void UpdateInverse() const;
    glm::vec3 MoveDirty(const glm::vec3& local);
    // The last column of parentWorld * local, where local's last column is (p, 1): the terms in
    // the order glm's mat4 product adds them, so the result is the bits LocalToWorld computes.
    static glm::vec4 ParentTimesPoint(const glm::mat4& parentWorld, const glm::vec3& p) {
        return parentWorld[0] * p.x + parentWorld[1] * p.y + parentWorld[2] * p.z + parentWorld[3] * 1.0f;
    }
    // Hands out every pose version: one counter for all nodes, so a version names one pose.
    static inline uint64_t s_poseCounter = 1;
    void UpdateActiveInHierarchy(bool parentActive);
    void CollectActivationChanges(bool parentActive, std::vector<Node*>& changed);

    // The first line, after the object's own: the tag, which contacts compare and a re-layout's
    // Init reads with the layer on the next line (Ball::PrefetchInit loads these two).
    std::string _tag = "Untagged";
    bool _dontDestroyOnLoad = false;

    // One line holds all that switching a node on or off reads of it (besides its parent, which
    // sits with the pose a move reads): its scene, its flags, its components and its children.
    // A crowd's losses switch off thousands of balls scattered over the heap in one frame, and
    // with these spread over four lines each ball waited on twice as many.
    alignas(64) Scene* _scene;
    int _layer = 0;
    bool _activeSelf = true;
    bool _activeInHierarchy = true;
    bool _destroyPending = false;
    // Built ahead of a load and not yet adopted: the scene hears nothing of it.
    bool _aside = false;
    std::vector<Component*> _components;
    mutable std::vector<Node*> _children;  // with holes (null) left by children that moved away

    std::string _name;
    // This node's place among its siblings, or their size when it is not there.
    size_t FindInSiblings(const std::vector<Node*>& siblings) const;
    static void AppendTo(std::vector<Node*>& siblings, Node& node);
    static void RemoveFrom(std::vector<Node*>& siblings, Node& node);
    // Out of the parent's children (or the roots). A child leaves a hole, not a shifted list: a
    // re-layout takes hundreds of leaders from the middle of the pool's thousands of balls, and
    // each erase moved the rest. Holes are squeezed out in order before the list is next read,
    // so every reader sees the order erasing gave; hot loops over children step over them.
    void LeaveSiblings();
    void CompactChildren() const {
        if (_childHoles) CompactChildrenNow();
    }
    void CompactChildrenNow() const;

    // The pose, laid out by cache line for the loops that touch thousands of nodes a frame: the
    // matrix starts 16 bytes into its line so that its translation opens the next one, where a
    // move (MoveTo) finds everything it reads and writes, and the physics sync of a node whose
    // turn and scale have not changed (BasisVersion) all it reads.
    alignas(64) mutable glm::vec3 _worldScale{1.0f};  // cached with the rotation, see below
    alignas(16) mutable glm::mat4 _world{1.0f};
    mutable uint64_t _poseVersion = 1;
    mutable uint64_t _basisVersion = 1;
    glm::vec3 _localPosition{0.0f};
    mutable bool _worldDirty = true;
    mutable bool _inverseValid = false;
    // Every child is dirty already: a move need not walk them again. Cleared when a child's
    // matrix is computed, the only way a child of a clean node becomes clean.
    mutable bool _childrenDirty = false;
    Node* _parent = nullptr;
    // Where this node was put in its parent's list (or the roots). Nodes are only ever appended,
    // so removals before it can only have moved it towards the front: its place is found by
    // looking back from here, by as many steps as siblings before it have left since. Beside the
    // parent, which every change of parent reads first.
    mutable size_t _siblingHint = 0;
    mutable size_t _childHoles = 0;
    // World rotation and lossy scale, cached with the matrix: the physics sync reads both for
    // every turned ball, and walking the parents for each read showed in profiles.
    alignas(16) mutable glm::quat _worldRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat _localRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 _localScale{1.0f};
    mutable glm::mat4 _worldInverse{1.0f};
    static constexpr size_t kPoseBytes = 192;  // the pose's lines
};

}  // namespace engine

#include "engine/Component.h"

namespace engine {

template <class T, class... Args>
T& Node::AddComponent(Args&&... args) {
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *component;
    AttachComponent(std::move(component), ComponentHooks<T>());
    return ref;
}

template <class T>
T* Node::GetComponent() const {
    for (Component* c : _components)
        if (!c->IsDestroyed())
            if (T* t = dynamic_cast<T*>(c)) return t;
    return nullptr;
}

template <class T>
void Node::GetComponents(std::vector<T*>& out) const {
    for (Component* c : _components)
        if (!c->IsDestroyed())
            if (T* t = dynamic_cast<T*>(c)) out.push_back(t);
}

template <class T>
T* Node::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !_activeInHierarchy) return nullptr;
    if (T* t = GetComponent<T>()) return t;
    for (Node* child : Children())
        if (T* t = child->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
void Node::GetComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !_activeInHierarchy) return;
    GetComponents<T>(out);
    for (Node* child : Children()) child->GetComponentsInChildren<T>(out, includeInactive);
}

template <class T>
T* Node::GetComponentInParent() const {
    for (const Node* n = this; n; n = n->_parent)
        if (T* t = n->GetComponent<T>()) return t;
    return nullptr;
}

}  // namespace engine
