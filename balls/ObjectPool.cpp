// Pool allocation and the probe search. The search is not a linear scan: each probe advances
// the cursor by its own number (c+1, c+3, c+6, ...), which the scene's pool sizes were tuned
// against, so it is kept as it is rather than replaced by a first-free scan.
#include "balls/ObjectPool.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/Registry.h"
#include "engine/Scene.h"
#include "engine/Time.h"

using engine::Node;
using engine::Ref;

namespace {

const std::vector<Ref<Node>>& EmptyPool() {
    static const std::vector<Ref<Node>> empty;
    return empty;
}

// Sizes beyond any scene's needs: each member is a clone made while the scene starts, so a
// huge size stalls loading and exhausts memory instead of failing cleanly.
constexpr int kMaxPoolBlock = 10000;

// Reads a pool size and refuses one outside [least, kMaxPoolBlock] with the file and JSON path.
void ReadSize(int& out, const nlohmann::json& j, engine::LoadContext& ctx, const std::string& path,
              const char* field, int least, const char* why) {
    int value = 0;
    engine::FieldIO<int>::Read(value, j, ctx, path);
    if (value < least || value > kMaxPoolBlock)
        ctx.Fail(path, std::string(field) + " must be " + std::to_string(least) + " to " +
                           std::to_string(kMaxPoolBlock) + " (got " + std::to_string(value) + "): " + why);
    out = value;
}

// Registered by hand rather than through ComponentType so that sizes are checked while the
// scene file loads, with the file and JSON path: a growth below 1 would hang the first GetNext
// that finds the pool full, and a negative or huge size fails in the allocator.
const bool kRegistered = [] {
    engine::ComponentTypeInfo& info = engine::Registry::Add("ObjectPool", typeid(ObjectPool));
    info.create = [] { return std::unique_ptr<engine::Component>(new ObjectPool()); };
    info.hooks = engine::ComponentHooks<ObjectPool>();
    info.fields.push_back({"prefab", [](engine::Component& c, const nlohmann::json& j, engine::LoadContext& ctx,
                                        const std::string& path) {
                               engine::FieldIO<const engine::Template*>::Read(static_cast<ObjectPool&>(c).prefab, j,
                                                                              ctx, path);
                           }});
    info.fields.push_back({"initialSize", [](engine::Component& c, const nlohmann::json& j, engine::LoadContext& ctx,
                                             const std::string& path) {
                               ReadSize(static_cast<ObjectPool&>(c).initialSize, j, ctx, path, "initialSize", 0,
                                        "the pool is filled with that many clones when the scene starts");
                           }});
    info.fields.push_back({"reallocationSize", [](engine::Component& c, const nlohmann::json& j,
                                                  engine::LoadContext& ctx, const std::string& path) {
                               ReadSize(static_cast<ObjectPool&>(c).reallocationSize, j, ctx, path,
                                        "reallocationSize", 1,
                                        "a full pool grows by that many clones, and one of 0 could never hand out a "
                                        "member");
                           }});
    info.fields.push_back({"reserveSize", [](engine::Component& c, const nlohmann::json& j, engine::LoadContext& ctx,
                                             const std::string& path) {
                               ReadSize(static_cast<ObjectPool&>(c).reserveSize, j, ctx, path, "reserveSize", 0,
                                        "the pool is grown to that many clones while the scene runs");
                           }});
    info.methods["Reallocate"] = [](engine::Component& c) { static_cast<ObjectPool&>(c).Reallocate(); };
    info.methods["ResetAll"] = [](engine::Component& c) { static_cast<ObjectPool&>(c).ResetAll(); };
    return true;
}();

}  // namespace

void ObjectPool::Start() {
    if (!_pool) Reallocate();
    _poolSize = static_cast<int>(_pool->size());
    _startFrame = engine::Time::FrameCount();
}

// A block of clones a frame, which the first fill then takes as its own: building them was a
// third of that frame's time. They are built with nothing more than the template and this node,
// and the fill still wakes them and gives them their places in the scene when it runs.
bool ObjectPool::BuildAhead() {
    constexpr int kBuiltAheadPerFrame = 64;
    if (!prefab || _pool) return true;
    engine::Scene& scene = GetScene();
    _firstRoom.reserve(static_cast<size_t>(initialSize));
    size_t waiting = scene.InactiveAheadCount(*prefab, &GetNode());
    for (int n = 0; n < kBuiltAheadPerFrame && waiting < static_cast<size_t>(initialSize); ++n, ++waiting)
        if (!scene.BuildInactiveAhead(*prefab, &GetNode())) return true;
    return waiting >= static_cast<size_t>(initialSize);
}

// The first frame already lays out the course; the growth starts on the next one.
void ObjectPool::Update() {
    if (!_pool || _poolSize >= reserveSize || engine::Time::FrameCount() == _startFrame) return;
    Reallocate();
}

void ObjectPool::Reallocate() {
    if (!_pool) {
        _firstRoom.assign(static_cast<size_t>(initialSize), Ref<Node>());
        _pool.emplace(std::move(_firstRoom));
        for (int i = 0; i < initialSize; ++i) (*_pool)[static_cast<size_t>(i)] = Ref<Node>(CreatePoolObject());
    } else {
        const int oldSize = static_cast<int>(_pool->size());
        _pool->resize(static_cast<size_t>(oldSize + reallocationSize));
        for (int i = oldSize + reallocationSize - 1; i >= oldSize; --i)
            (*_pool)[static_cast<size_t>(i)] = Ref<Node>(CreatePoolObject());
    }
    _poolSize = static_cast<int>(_pool->size());
}

Node& ObjectPool::CreatePoolObject() {
    if (!prefab) throw std::logic_error("ObjectPool on '" + GetNode().Path() + "' has no prefab");
    return GetScene().InstantiateInactive(*prefab, &GetNode());
}

Node* ObjectPool::ProbePass() {
    for (int i = 1; i < _poolSize; ++i) {
        _index = ((_index + i) % _poolSize + _poolSize) % _poolSize;
        Node* member = (*_pool)[static_cast<size_t>(_index)].Get();
        if (member && !member->ActiveSelf()) {
            member->SetActive(true);
            return member;
        }
    }
    return nullptr;
}

Node& ObjectPool::GetNext() {
    for (;;) {
        if (Node* member = ProbePass()) return *member;
        // A pool that cannot grow would loop here for ever.
        if (_pool && reallocationSize < 1)
            throw std::logic_error("ObjectPool on '" + GetNode().Path() +
                                   "' is full and its reallocationSize is below 1");
        Reallocate();
    }
}

Node* ObjectPool::GetNextWhithoutReallocate() { return ProbePass(); }

void ObjectPool::ResetAll() {
    if (!_pool) return;
    for (Ref<Node>& member : *_pool)
        if (member) member->SetActive(false);
}

const std::vector<Ref<Node>>& ObjectPool::pool() const { return _pool ? *_pool : EmptyPool(); }
