// A pool of clones of one template, children of the pool's node. A member is idle while
// inactive and in use while active; whoever deactivates it returns it. Members are made awake but
// are first enabled when taken, so a fill registers nothing with physics or rendering. The pool
// grows in blocks and never shrinks or destroys its members. No per-member bookkeeping beyond that.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/Component.h"
#include "engine/Node.h"
#include "engine/Template.h"

class ObjectPool : public engine::Component {
public:
    const engine::Template* prefab = nullptr;
    int initialSize = 24;
    // Must be at least 1: a full pool that cannot grow would never yield a member. Scene files
    // that set less are refused when they load.
    int reallocationSize = 24;
    // The size the pool is grown to ahead of need, one block of reallocationSize a frame from the
    // frame after it starts: a pool whose members are wanted in bursts (the payout's stars) is
    // full before the burst instead of taking clones from the heap in its busiest frames. Below
    // initialSize it does nothing.
    int reserveSize = 0;

    void Start() override;
    void Update() override;
    // While the content waits for its load: the first fill's clones, a block a frame.
    bool BuildAhead() override;

    void Reallocate();
    engine::Node& CreatePoolObject();
    // Activates and returns an idle member, growing the pool as often as needed.
    engine::Node& GetNext();
    template <class T>
    T* GetNext() { return GetNext().GetComponent<T>(); }
    // One probe pass only; nullptr when it finds no idle member.
    engine::Node* GetNextWhithoutReallocate();
    void ResetAll();

    const std::vector<engine::Ref<engine::Node>>& pool() const;
    int PoolSize() const { return _poolSize; }
    int Index() const { return _index; }

private:
    engine::Node* ProbePass();

    std::optional<std::vector<engine::Ref<engine::Node>>> _pool;
    // The first fill's list, its room taken while the clones are built ahead.
    std::vector<engine::Ref<engine::Node>> _firstRoom;
    int _poolSize = 0;
    int _index = -1;
    int64_t _startFrame = -1;
};
