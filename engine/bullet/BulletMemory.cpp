// The pool behind Bullet's btAlignedAlloc. Installed from the first physics world rather than at
// static initialisation, so it does not depend on the order of static initialisers, and before
// that world creates any Bullet object.
#include "engine/bullet/BulletMemory.h"

#include <LinearMath/btAlignedAllocator.h>

#include "engine/BlockPool.h"

namespace engine {
namespace {

// Blocks up to the size of the contact pools a world takes at creation are kept; larger ones are
// taken once and are not worth holding.
constinit BlockPool s_pool(std::size_t{64} << 20);
int s_worlds = 0;
bool s_installed = false;

void* Allocate(size_t size, int alignment) { return s_pool.Allocate(size, static_cast<std::size_t>(alignment)); }
void Free(void* block) { s_pool.Free(block); }

}  // namespace

BulletMemory::BulletMemory() {
    if (!s_installed) {
        btAlignedAllocSetCustomAligned(Allocate, Free);
        s_installed = true;
    }
    ++s_worlds;
}

BulletMemory::~BulletMemory() {
    if (--s_worlds == 0) s_pool.ReleaseIdle();
}

std::size_t BulletMemory::IdleBlocks() { return s_pool.IdleBlocks(); }

}  // namespace engine
