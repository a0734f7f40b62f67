// Resumable routines on C++20 coroutines: `Routine HoleAnim(...) { co_await WaitForSeconds(d); }`.
// This is the only header that names <coroutine>, so the web build can swap in its own.
// Routines are started on a component (Component::StartCoroutine) and resumed by its scene.
#pragma once
#include <coroutine>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>

#include "engine/Time.h"

namespace engine {

// Memory of routines: coroutine frames and the running tokens of their handles. A payout starts
// hundreds of short routines a second, so blocks are kept on free lists by size and reused instead
// of going back to the heap; the lists grow to the most routines alive at once. Main thread only,
// like the scene that runs the routines.
class RoutinePool {
public:
    static void* Allocate(std::size_t size);
    static void Free(void* block) noexcept;
    // The running token of a started routine, from the pool.
    static std::shared_ptr<bool> NewToken();
    // Puts the memory of `count` routines whose frames are `frameSize` bytes on the lists: their
    // frames and their running tokens, so that starting as many takes nothing from the heap.
    static void Reserve(std::size_t frameSize, std::size_t count);
    // The size of the last block asked for: right after a coroutine was called, its frame's.
    static std::size_t LastSize() noexcept;
    // Hands the idle blocks back to the heap (the scene does at unload and destruction); blocks still
    // in use join the lists when their routine or token ends.
    static void ReleaseIdle() noexcept;
    static void ReleaseIdle(std::size_t most) noexcept;
    static std::size_t IdleBlocks() noexcept;
};

// Lets std::allocate_shared take the running tokens from the pool.
template <class T>
struct RoutinePoolAllocator {
    using value_type = T;
    RoutinePoolAllocator() = default;
    template <class U>
    RoutinePoolAllocator(const RoutinePoolAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(RoutinePool::Allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) noexcept { RoutinePool::Free(p); }
    template <class U>
    bool operator==(const RoutinePoolAllocator<U>&) const noexcept { return true; }
};

class Routine {
public:
    struct promise_type {
        static void* operator new(std::size_t size) { return RoutinePool::Allocate(size); }
        static void operator delete(void* frame) noexcept { RoutinePool::Free(frame); }

        enum class Wait { NONE, SECONDS, FRAME, UNTIL };
        Wait wait = Wait::NONE;
        int64_t suspendFrame = 0;  // a wait always lasts at least until the next frame
        double wakeTime = 0.0;
        std::function<bool()> until;
        std::exception_ptr error;

        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : _handle(h) {}
    Routine(Routine&& other) noexcept : _handle(other._handle) { other._handle = nullptr; }
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            Destroy();
            _handle = other._handle;
            other._handle = nullptr;
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Destroy(); }

    bool Done() const { return !_handle || _handle.done(); }
    Handle Release() {
        Handle h = _handle;
        _handle = nullptr;
        return h;
    }

private:
    void Destroy() {
        if (_handle) _handle.destroy();
        _handle = nullptr;
    }
    Handle _handle = nullptr;
};

// Identifies a started routine for StopCoroutine; reads as finished once it has ended.
class RoutineHandle {
public:
    RoutineHandle() = default;
    explicit RoutineHandle(std::shared_ptr<bool> running) : _running(std::move(running)) {}
    bool Running() const { return _running && *_running; }
    const std::shared_ptr<bool>& Token() const { return _running; }

private:
    std::shared_ptr<bool> _running;
};

// Waits until game time has advanced by the given seconds (scaled time).
struct WaitForSeconds {
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept;
    void await_resume() const noexcept {}
};

// Waits for the next frame.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept {
        h.promise().wait = Routine::promise_type::Wait::FRAME;
        h.promise().suspendFrame = Time::FrameCount();
    }
    void await_resume() const noexcept {}
};

// Waits until the predicate holds, checked once a frame.
struct WaitUntil {
    std::function<bool()> predicate;
    bool await_ready() const { return predicate(); }
    void await_suspend(Routine::Handle h) {
        h.promise().wait = Routine::promise_type::Wait::UNTIL;
        h.promise().until = std::move(predicate);
        h.promise().suspendFrame = Time::FrameCount();
    }
    void await_resume() const noexcept {}
};

}  // namespace engine
