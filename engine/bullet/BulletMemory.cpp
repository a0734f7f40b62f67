// The pool behind Bullet's btAlignedAlloc, installed by a static initialiser: Bullet objects are
// only made at run time, so every block Bullet ever frees came from this pool (a hook installed
// later would be handed blocks the library's default allocator gave, by any Bullet object made
// before it, such as a benchmark's bare world).
#include "engine/bullet/BulletMemory.h"

#include <LinearMath/btAlignedAllocator.h>

#include "engine/BlockPool.h"

namespace engine {
namespace {

// Blocks up to the size of the contact pools a world takes at creation are kept; larger ones are
// taken once and are not worth holding.
constinit BlockPool s_pool(std::size_t{64} << 20);
int s_worlds = 0;

void* Allocate(size_t size, int alignment) { return s_pool.Allocate(size, static_cast<std::size_t>(alignment)); }
void Free(void* block) { s_pool.Free(block); }

const bool s_installed = [] {
    btAlignedAllocSetCustomAligned(Allocate, Free);
    return true;
}();

}  // namespace

BulletMemory::BulletMemory() { ++s_worlds; }

BulletMemory::~BulletMemory() {
    if (--s_worlds == 0) s_pool.ReleaseIdle();
}

std::size_t BulletMemory::IdleBlocks() { return s_pool.IdleBlocks(); }

}  // namespace engine
