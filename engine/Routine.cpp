// The memory of routines: one block pool for every scene, emptied of idle blocks at each scene
// unload, so a run's high-water mark of routines does not outlive the run.
#include "engine/Routine.h"

#include "engine/BlockPool.h"

namespace engine {
namespace {
// Frames of the game's routines are a few hundred bytes; a larger one is not kept.
constinit BlockPool s_pool(4096);
std::size_t s_lastSize = 0;
// A token's block holds the flag and its shared count; its size is the library's, so it is
// learnt from the first token made.
std::size_t s_tokenSize = 0;
}  // namespace

void* RoutinePool::Allocate(std::size_t size) {
    s_lastSize = size;
    return s_pool.Allocate(size);
}
std::size_t RoutinePool::LastSize() noexcept { return s_lastSize; }

std::shared_ptr<bool> RoutinePool::NewToken() {
    std::shared_ptr<bool> token = std::allocate_shared<bool>(RoutinePoolAllocator<bool>(), true);
    if (s_tokenSize == 0) s_tokenSize = s_lastSize;
    return token;
}

void RoutinePool::Reserve(std::size_t frameSize, std::size_t count) {
    if (count == 0) return;
    if (s_tokenSize == 0) NewToken();
    s_pool.Reserve(frameSize, count);
    s_pool.Reserve(s_tokenSize, count);
}
void RoutinePool::Free(void* block) noexcept { s_pool.Free(block); }
void RoutinePool::ReleaseIdle() noexcept { s_pool.ReleaseIdle(); }
void RoutinePool::ReleaseIdle(std::size_t most) noexcept { s_pool.ReleaseIdle(most); }
std::size_t RoutinePool::IdleBlocks() noexcept { return s_pool.IdleBlocks(); }

}  // namespace engine
