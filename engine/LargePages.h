// Memory for the objects that loops walk by the thousand in one frame, scattered over the heap
// (nodes, balls, their lives): carved from regions the kernel is asked to back with 2 MiB pages
// where it has them. With 4 KiB pages a re-layout of 5,000 balls touched pages by the thousand,
// and its loads waited on address translation more than on the caches: a large page maps 512 of
// them with one entry. Carved memory is never handed back to the system; freed blocks wait on a
// list for the next object of their kind. Main thread only, like the scene.
#pragma once
#include <cstddef>

namespace engine {

// Under AddressSanitizer every block is a heap block of its own, so that a use after its free
// is still reported.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kCarvedMemory = false;
#else
inline constexpr bool kCarvedMemory = true;
#endif

// Blocks for one kind of object: carved a region at a time and kept on a list once freed. A
// request of another size than the first one's (a kind made in more than one size) is served by
// the heap, and so is every request in the sanitizer build, which then still sees each block's
// use after its free.
class CarvedBlocks {
public:
    constexpr CarvedBlocks() = default;
    CarvedBlocks(const CarvedBlocks&) = delete;
    CarvedBlocks& operator=(const CarvedBlocks&) = delete;

    // alignment: a power of two, at most 4096.
    void* Allocate(std::size_t size, std::size_t alignment);
    // size and alignment: as the block was asked for.
    void Free(void* block, std::size_t size, std::size_t alignment) noexcept;

private:
    struct Idle {
        Idle* next;
    };
    Idle* _idle = nullptr;
    std::size_t _size = 0;  // of the kind's blocks, set by the first request
};

// Fresh memory that is never freed: `size` bytes at `alignment` (a power of two, at most 4096).
void* CarveLargePages(std::size_t size, std::size_t alignment);

}  // namespace engine
