// Transform maths and hierarchy bookkeeping. World matrices are cached and recomputed lazily;
// a dirty node implies dirty descendants, so marking can stop at the first dirty one.
#include "engine/Node.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/LargePages.h"
#include "engine/Scene.h"

namespace engine {
namespace {
float Wrap360(float degrees) {
    float d = std::fmod(degrees, 360.0f);
    if (d < 0.0f) d += 360.0f;
    if (d >= 360.0f) d -= 360.0f;
    return d;
}
}  // namespace

glm::quat EulerToQuat(const glm::vec3& degrees) {
    const glm::vec3 r = glm::radians(degrees);
    const glm::quat qx = glm::angleAxis(r.x, glm::vec3(1, 0, 0));
    const glm::quat qy = glm::angleAxis(r.y, glm::vec3(0, 1, 0));
    const glm::quat qz = glm::angleAxis(r.z, glm::vec3(0, 0, 1));
    return qy * qx * qz;
}

glm::vec3 QuatToEuler(const glm::quat& rotation) {
    // Rotation matrix of Ry * Rx * Rz; glm indexes [column][row].
    const glm::mat3 m = glm::mat3_cast(glm::normalize(rotation));
    const float sx = glm::clamp(-m[2][1], -1.0f, 1.0f);
    float x = std::asin(sx);
    float y, z;
    if (std::fabs(sx) < 0.9999995f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // Gimbal lock: fold all yaw into y.
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0.0f;
    }
    return {Wrap360(glm::degrees(x)), Wrap360(glm::degrees(y)), Wrap360(glm::degrees(z))};
}

Node::Node(Scene& scene, std::string name) : _scene(&scene), _name(std::move(name)) {}

namespace {
// Carved one after another, so a ball's node and its visual's, made together, share pages.
constinit CarvedBlocks s_nodeBlocks;
}  // namespace

void* Node::operator new(std::size_t size, std::align_val_t alignment) {
    return s_nodeBlocks.Allocate(size, static_cast<std::size_t>(alignment));
}

void Node::operator delete(void* node, std::size_t size, std::align_val_t alignment) noexcept {
    s_nodeBlocks.Free(node, size, static_cast<std::size_t>(alignment));
}

Node::~Node() {
    for (Component* c : _components) delete c;
}

void Node::ChangeLayer(int layer) {
    _layer = layer;
    _scene->OnLayerChanged(*this);
}

void Node::SetActive(bool active) {
    if (_activeSelf == active) return;
    _activeSelf = active;
    UpdateActiveInHierarchy(_parent ? _parent->_activeInHierarchy : true);
}

void Node::CollectActivationChanges(bool parentActive, std::vector<Node*>& changed) {
    const bool now = parentActive && _activeSelf;
    if (now == _activeInHierarchy) return;
    _activeInHierarchy = now;
    changed.push_back(this);
    // Holes stepped over, not squeezed out: the walk keeps the order either way, and squeezing
    // reads the hole count, a line of its own, for every ball a crowd's losses return.
    for (Node* child : _children)
        if (child) child->CollectActivationChanges(now, changed);
}

void Node::UpdateActiveInHierarchy(bool parentActive) {
    // Nothing changes (a child switched on or off under an inactive parent, as a dead ball's
    // return does to its visual): the scene's lists are not needed.
    if ((parentActive && _activeSelf) == _activeInHierarchy) return;
    Scene& scene = *_scene;
    if (scene._activationDepth == scene._activationLists.size())
        scene._activationLists.push_back(std::make_unique<std::vector<Node*>>());
    std::vector<Node*>& changed = *scene._activationLists[scene._activationDepth];
    changed.clear();
    CollectActivationChanges(parentActive, changed);
    if (changed.empty()) return;
    ++scene._activationDepth;
    struct Level {
        Scene& s;
        ~Level() { --s._activationDepth; }
    } level{scene};
    for (size_t i = 0; i < changed.size(); ++i) scene.OnNodeActivationChanged(*changed[i], changed[i]->_activeInHierarchy);
}

void Node::SetParent(Node* parent, bool worldPositionStays) {
    if (parent == _parent) return;
    for (Node* p = parent; p; p = p->_parent)
        if (p == this) return;  // would make a cycle
    glm::vec3 worldPos{0.0f};
    glm::quat worldRot{1, 0, 0, 0};
    glm::vec3 worldScale{1.0f};
    if (worldPositionStays) {
        worldPos = Position();
        worldRot = Rotation();
        worldScale = LossyScale();
    }
    LeaveSiblings();
    _parent = parent;
    AppendTo(parent ? parent->_children : _scene->_roots, *this);
    if (worldPositionStays) {
        if (parent) {
            const glm::quat parentRot = parent->Rotation();
            const glm::vec3 parentScale = parent->LossyScale();
            _localPosition = parent->InverseTransformPoint(worldPos);
            _localRotation = glm::normalize(glm::inverse(parentRot) * worldRot);
            _localScale = worldScale / parentScale;
        } else {
            _localPosition = worldPos;
            _localRotation = worldRot;
            _localScale = worldScale;
        }
    }
    MarkDirty();
    UpdateActiveInHierarchy(parent ? parent->_activeInHierarchy : true);
}

size_t Node::FindInSiblings(const std::vector<Node*>& siblings) const {
    if (siblings.empty()) return 0;
    // Back from the hint and forward from the front at once: a sibling left alone is found at
    // once, and so is the first of a list emptied in order (a scene's roots at unload).
    const size_t hint = std::min(_siblingHint, siblings.size() - 1);
    for (size_t d = 0; d <= hint; ++d) {
        if (siblings[hint - d] == this) {
            _siblingHint = hint - d;
            return hint - d;
        }
        if (siblings[d] == this) {
            _siblingHint = d;
            return d;
        }
        if (d >= hint - d) break;
    }
    for (size_t i = hint + 1; i < siblings.size(); ++i)  // never there while lists are only appended to
        if (siblings[i] == this) return _siblingHint = i;
    return siblings.size();
}

void Node::AppendTo(std::vector<Node*>& siblings, Node& node) {
    node._scene->TreeChanged();
    node._siblingHint = siblings.size();
    siblings.push_back(&node);
}

void Node::RemoveFrom(std::vector<Node*>& siblings, Node& node) {
    node._scene->TreeChanged();
    const size_t i = node.FindInSiblings(siblings);
    if (i < siblings.size()) siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(i));
}

void Node::LeaveSiblings() {
    _scene->TreeChanged();
    if (!_parent) {
        RemoveFrom(_scene->_roots, *this);
        return;
    }
    const Node& parent = *_parent;
    std::vector<Node*>& siblings = parent._children;
    const size_t i = FindInSiblings(siblings);
    if (i >= siblings.size()) return;
    if (i + 1 == siblings.size()) {
        siblings.pop_back();
        return;
    }
    siblings[i] = nullptr;
    // Squeezed at once when holes outnumber children, so a list nobody reads stays bounded.
    if (++parent._childHoles * 2 > siblings.size()) parent.CompactChildrenNow();
}

void Node::CompactChildrenNow() const {
    std::erase(_children, nullptr);
    _childHoles = 0;
}

int Node::SiblingIndex() const {
    if (_parent) _parent->CompactChildren();
    const auto& list = _parent ? _parent->_children : _scene->_roots;
    const size_t i = FindInSiblings(list);
    return i < list.size() ? static_cast<int>(i) : -1;
}

Node* Node::Find(const std::string& path) const {
    const Node* node = this;
    size_t start = 0;
    while (node && start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            const Node* next = nullptr;
            if (part == "..") {
                next = node->_parent;
            } else {
                for (Node* child : node->Children())
                    if (child->_name == part && !child->_destroyPending) {
                        next = child;
                        break;
                    }
            }
            node = next;
        }
        if (end == path.size()) break;
        start = end + 1;
    }
    return const_cast<Node*>(node);
}

std::string Node::Path() const {
    std::string p = _name;
    for (const Node* n = _parent; n; n = n->_parent) p = n->_name + "/" + p;
    return "/" + p;
}

bool Node::IsChildOf(const Node& ancestor) const {
    for (const Node* n = this; n; n = n->_parent)
        if (n == &ancestor) return true;
    return false;
}

void Node::MarkDirty() {
    if (_worldDirty) return;
    _worldDirty = true;
    for (Node* child : _children)
        if (child) child->MarkDirty();
}

void Node::MarkChildrenDirty() {
    for (Node* child : _children)
        if (child) child->MarkDirty();
    _childrenDirty = true;
}

void Node::SetLocalRotation(const glm::quat& q) {
    _localRotation = q;
    MarkDirty();
}
void Node::SetLocalScale(const glm::vec3& s) {
    _localScale = s;
    MarkDirty();
}

void Node::UpdateWorld() const {
    // Translation * rotation * scale written out: the rotation's columns scaled, the position
    // as the last column (what the three matrix products give, without two of them).
    const glm::mat3 r = glm::mat3_cast(_localRotation);
    glm::mat4 local(1.0f);
    local[0] = glm::vec4(r[0] * _localScale.x, 0.0f);
    local[1] = glm::vec4(r[1] * _localScale.y, 0.0f);
    local[2] = glm::vec4(r[2] * _localScale.z, 0.0f);
    local[3] = glm::vec4(_localPosition, 1.0f);
    if (_parent) {
        _world = _parent->LocalToWorld() * local;
        _parent->_childrenDirty = false;
        // The factors a walk up the parents would multiply, in the same order.
        _worldRotation = _parent->_worldRotation * _localRotation;
        _worldScale = _localScale * _parent->_worldScale;
    } else {
        _world = local;
        _worldRotation = _localRotation;
        _worldScale = _localScale;
    }
    _worldDirty = false;
    _inverseValid = false;
    _poseVersion = ++s_poseCounter;
    _basisVersion = _poseVersion;
}

void Node::SetPosition(const glm::vec3& p) {
    SetLocalPosition(_parent ? _parent->InverseTransformPoint(p) : p);
}

glm::vec3 Node::MoveDirty(const glm::vec3& local) {
    SetLocalPosition(local);
    return Position();
}

void Node::SetRotation(const glm::quat& q) {
    SetLocalRotation(_parent ? glm::normalize(glm::inverse(_parent->Rotation()) * q) : q);
}

void Node::SetPositionAndRotation(const glm::vec3& p, const glm::quat& q) {
    SetPosition(p);
    SetRotation(q);
}

glm::vec3 Node::TransformPoint(const glm::vec3& p) const { return glm::vec3(LocalToWorld() * glm::vec4(p, 1.0f)); }

void Node::UpdateInverse() const {
    _worldInverse = glm::inverse(LocalToWorld());
    _inverseValid = true;
}


void Node::SetDontDestroyOnLoad(bool keep) {
    Node* root = this;
    while (root->_parent) root = root->_parent;
    root->_dontDestroyOnLoad = keep;
    _scene->TreeChanged();
}

void Node::AttachComponent(std::unique_ptr<Component> component, unsigned hooks) {
    Component* c = component.release();
    c->_node = this;
    c->_hooks = static_cast<unsigned char>(hooks);
    _components.push_back(c);
    _scene->TreeChanged();
    _scene->RegisterComponent(*c);
}

}  // namespace engine
