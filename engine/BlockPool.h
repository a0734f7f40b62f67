// Free lists of memory blocks by size class, for memory taken and handed back many times a
// frame (coroutine frames, the physics library's proxies and arrays). A block comes from operator
// new the first time a size is needed and is kept for reuse until ReleaseIdle, so steady frames
// reuse what the busiest frame took. No backend types; main thread only, like the scene.
#pragma once
#include <cstddef>

namespace engine {

class BlockPool {
public:
    // Blocks above maxBlock bytes are not kept: they go straight to operator new and back.
    explicit constexpr BlockPool(std::size_t maxBlock) : _maxBlock(maxBlock) {}
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    void* Allocate(std::size_t size, std::size_t alignment = alignof(std::max_align_t));
    void Free(void* block) noexcept;
    // Puts `count` fresh blocks for requests of `size` bytes on their list, so that as many such
    // requests later take nothing from the heap; sizes that are not kept reserve nothing.
    void Reserve(std::size_t size, std::size_t count);
    // Hands the idle blocks back to the heap; blocks in use join the lists again when freed.
    void ReleaseIdle() noexcept;
    // At most this many of them, for handing them back over several frames.
    void ReleaseIdle(std::size_t most) noexcept;
    std::size_t IdleBlocks() const noexcept { return _idleCount; }

private:
    struct Header;
    static constexpr int kClasses = 84;  // up to 1 GiB, within a 32-bit size_t

    std::size_t _maxBlock;
    Header* _idle[kClasses] = {};
    std::size_t _idleCount = 0;
};

}  // namespace engine
