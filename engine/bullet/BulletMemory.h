// Bullet's memory taken from an engine block pool. Re-adding an object (a layer or trigger change)
// makes Bullet free and take a broadphase proxy and a tree node, and its arrays grow one element
// at a time; from the pool those reuse blocks once the busiest step has been seen, and fresh
// blocks still come from operator new, where allocation counters see them. Only this folder uses it.
#pragma once
#include <cstddef>

namespace engine {

// The pool is Bullet's allocator for the life of the process (Bullet must never free a block
// another allocator gave). Each physics world holds one of these, and the last world to go hands
// the idle blocks back to the heap.
class BulletMemory {
public:
    BulletMemory();
    ~BulletMemory();
    BulletMemory(const BulletMemory&) = delete;
    BulletMemory& operator=(const BulletMemory&) = delete;

    static std::size_t IdleBlocks();
};

}  // namespace engine
