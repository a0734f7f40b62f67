// BlockPool's lists. Each block starts with a header naming its size class, so a block finds its
// list again from its address alone; over-aligned or oversized requests are served unpooled, with
// the header pointing back at the memory to free.
#include "engine/BlockPool.h"

#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define CROWD_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define CROWD_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define CROWD_POISON(p, n) ((void)(p), (void)(n))
#define CROWD_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace engine {

namespace {
// A multiple of operator new's alignment, so payloads keep it.
constexpr std::size_t kHeaderSize = __STDCPP_DEFAULT_NEW_ALIGNMENT__ > 16 ? __STDCPP_DEFAULT_NEW_ALIGNMENT__ : 16;
// Small blocks in steps of 16 bytes, header included, so objects many of which are walked every
// step (Bullet's tree nodes and bodies) stay as densely packed as the heap would put them; from
// 1 KiB on, powers of two, so an array grown one element at a time reuses its old block.
constexpr std::size_t kStep = 16;
constexpr int kSteppedClasses = 64;  // 16 .. 1024 bytes
constexpr int kUnpooled = -1;

std::size_t ClassSize(int sizeClass) {
    if (sizeClass < kSteppedClasses) return static_cast<std::size_t>(sizeClass + 1) * kStep;
    return (kStep * kSteppedClasses) << (sizeClass - kSteppedClasses + 1);
}

void* Payload(void* header) { return static_cast<unsigned char*>(header) + kHeaderSize; }

int ClassOf(std::size_t total, int classes) {
    if (total <= kStep * kSteppedClasses) return static_cast<int>((total + kStep - 1) / kStep) - 1;
    int c = kSteppedClasses;
    while (c < classes && ClassSize(c) < total) ++c;
    return c;
}
}  // namespace

struct BlockPool::Header {
    int sizeClass;
    // The next idle block while on a list; for an unpooled block, the memory to free.
    void* link;
};

void* BlockPool::Allocate(std::size_t size, std::size_t alignment) {
    static_assert(sizeof(Header) <= kHeaderSize);
    if (size > SIZE_MAX / 2 || alignment > SIZE_MAX / 4) throw std::bad_alloc();
    const std::size_t total = size + kHeaderSize;
    const int sizeClass = ClassOf(total, kClasses);
    // Pooled payloads sit one header past memory from operator new, so they have its alignment.
    const bool overAligned = alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__;
    if (overAligned || sizeClass >= kClasses || ClassSize(sizeClass) > _maxBlock) {
        const std::size_t extra = overAligned ? alignment : 0;
        unsigned char* raw = static_cast<unsigned char*>(::operator new(total + extra));
        std::uintptr_t payload = reinterpret_cast<std::uintptr_t>(raw) + kHeaderSize;
        if (extra) payload = (payload + alignment - 1) & ~(static_cast<std::uintptr_t>(alignment) - 1);
        auto* h = reinterpret_cast<Header*>(payload - kHeaderSize);
        h->sizeClass = kUnpooled;
        h->link = raw;
        return reinterpret_cast<void*>(payload);
    }
    Header* h = _idle[sizeClass];
    if (h) {
        CROWD_UNPOISON(Payload(h), ClassSize(sizeClass) - kHeaderSize);
        _idle[sizeClass] = static_cast<Header*>(h->link);
        --_idleCount;
    } else {
        h = static_cast<Header*>(::operator new(ClassSize(sizeClass)));
        h->sizeClass = sizeClass;
    }
    h->link = nullptr;
    return Payload(h);
}

void BlockPool::Free(void* block) noexcept {
    if (!block) return;
    auto* h = reinterpret_cast<Header*>(static_cast<unsigned char*>(block) - kHeaderSize);
    if (h->sizeClass == kUnpooled) {
        ::operator delete(h->link);
        return;
    }
    h->link = _idle[h->sizeClass];
    _idle[h->sizeClass] = h;
    ++_idleCount;
    // Reading an idle block through a stale pointer is a use after free; the sanitizer build says so.
    // The header stays readable: LeakSanitizer ignores pointers in poisoned memory, and the links
    // are what keeps the idle blocks reachable.
    CROWD_POISON(Payload(h), ClassSize(h->sizeClass) - kHeaderSize);
}

void BlockPool::Reserve(std::size_t size, std::size_t count) {
    if (size > SIZE_MAX / 2) return;
    const int sizeClass = ClassOf(size + kHeaderSize, kClasses);
    if (sizeClass >= kClasses || ClassSize(sizeClass) > _maxBlock) return;
    for (std::size_t i = 0; i < count; ++i) {
        auto* h = static_cast<Header*>(::operator new(ClassSize(sizeClass)));
        h->sizeClass = sizeClass;
        h->link = _idle[sizeClass];
        _idle[sizeClass] = h;
        ++_idleCount;
        CROWD_POISON(Payload(h), ClassSize(sizeClass) - kHeaderSize);
    }
}

void BlockPool::ReleaseIdle() noexcept {
    for (int c = 0; c < kClasses; ++c) {
        while (Header* h = _idle[c]) {
            CROWD_UNPOISON(Payload(h), ClassSize(c) - kHeaderSize);
            _idle[c] = static_cast<Header*>(h->link);
            ::operator delete(h);
        }
    }
    _idleCount = 0;
}

void BlockPool::ReleaseIdle(std::size_t most) noexcept {
    for (int c = 0; c < kClasses && most > 0 && _idleCount > 0; ++c) {
        while (most > 0 && _idle[c]) {
            Header* h = _idle[c];
            CROWD_UNPOISON(Payload(h), ClassSize(c) - kHeaderSize);
            _idle[c] = static_cast<Header*>(h->link);
            ::operator delete(h);
            --_idleCount;
            --most;
        }
    }
}

}  // namespace engine
