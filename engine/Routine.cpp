// The memory of routines: one block pool for every scene, emptied of idle blocks at each scene
// unload, so a run's high-water mark of routines does not outlive the run.
#include "engine/Routine.h"

#include "engine/BlockPool.h"

namespace engine {
namespace {
// Frames of the game's routines are a few hundred bytes; a larger one is not kept.
constinit BlockPool s_pool(4096);
}  // namespace

void* RoutinePool::Allocate(std::size_t size) { return s_pool.Allocate(size); }
void RoutinePool::Free(void* block) noexcept { s_pool.Free(block); }
void RoutinePool::ReleaseIdle() noexcept { s_pool.ReleaseIdle(); }
void RoutinePool::ReleaseIdle(std::size_t most) noexcept { s_pool.ReleaseIdle(most); }
std::size_t RoutinePool::IdleBlocks() noexcept { return s_pool.IdleBlocks(); }

}  // namespace engine
