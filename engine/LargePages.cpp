// The regions CarvedBlocks and CarveLargePages cut from. On Linux each is an anonymous mapping
// aligned to 2 MiB and marked for transparent huge pages (madvise), so that the kernel backs it
// with large pages when they are enabled for marked memory, and with ordinary ones otherwise;
// elsewhere (the web build) a region is a plain heap block. Untouched parts of a region cost
// nothing but address space.
#include "engine/LargePages.h"

#include <cstdint>
#include <new>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#define CROWD_LARGE_PAGES 1
#endif

namespace engine {
namespace {

#if defined(CROWD_LARGE_PAGES)
constexpr std::size_t kLargePage = std::size_t{2} << 20;
constexpr std::size_t kRegion = 8 * kLargePage;
#else
constexpr std::size_t kRegion = std::size_t{1} << 20;
#endif

unsigned char* s_next = nullptr;
unsigned char* s_end = nullptr;

unsigned char* NewRegion() {
#if defined(CROWD_LARGE_PAGES)
    // Mapped a large page longer than needed, then trimmed to a region that starts on one.
    const std::size_t span = kRegion + kLargePage;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped != MAP_FAILED) {
        const auto first = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t start = (first + kLargePage - 1) & ~(kLargePage - 1);
        if (start > first) munmap(mapped, start - first);
        if (const std::uintptr_t end = start + kRegion; first + span > end)
            munmap(reinterpret_cast<void*>(end), first + span - end);
        // Only a hint: without it the region still serves, page by page.
        madvise(reinterpret_cast<void*>(start), kRegion, MADV_HUGEPAGE);
        // Each large page is brought in now, not at the first touch of each by whatever frame
        // carves into it: the kernel clears (and may first compact) 2 MiB for it, a hitch of a
        // millisecond or more in a game-over panel's first frame. The first region is made while
        // the first scene loads, and an ordinary run never needs a second.
        auto* region = reinterpret_cast<volatile unsigned char*>(start);
        for (std::size_t offset = 0; offset < kRegion; offset += kLargePage) region[offset] = 0;
        return reinterpret_cast<unsigned char*>(start);
    }
#endif
    return static_cast<unsigned char*>(::operator new(kRegion, std::align_val_t{4096}));
}

}  // namespace

void* CarveLargePages(std::size_t size, std::size_t alignment) {
    // Larger than a quarter region, a request would waste too much of one: its own heap block.
    if (!kCarvedMemory || size > kRegion / 4) return ::operator new(size, std::align_val_t{alignment});
    auto at = [alignment] {
        return reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(s_next) + alignment - 1) &
                                                ~(static_cast<std::uintptr_t>(alignment) - 1));
    };
    if (!s_next || at() + size > s_end) {
        s_next = NewRegion();
        s_end = s_next + kRegion;
    }
    unsigned char* block = at();
    s_next = block + size;
    return block;
}

void* CarvedBlocks::Allocate(std::size_t size, std::size_t alignment) {
    if (kCarvedMemory && _size == 0) _size = size;
    if (!kCarvedMemory || size != _size) return ::operator new(size, std::align_val_t{alignment});
    if (Idle* block = _idle) {
        _idle = block->next;
        return block;
    }
    return CarveLargePages(size, alignment);
}

void CarvedBlocks::Free(void* block, std::size_t size, std::size_t alignment) noexcept {
    if (!block) return;
    if (!kCarvedMemory || size != _size) {
        ::operator delete(block, std::align_val_t{alignment});
        return;
    }
    _idle = new (block) Idle{_idle};
}

}  // namespace engine
