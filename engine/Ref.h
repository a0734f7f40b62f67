// Weak handles to engine objects. A destroyed node or component reads as null through every
// Ref that pointed at it, so components never hold dangling pointers to each other.
// Must not own anything: lifetime belongs to the scene.
#pragma once
#include <memory>
#include <string>
#include <type_traits>

namespace engine {

class Scene;

// Shared by an object and every Ref to it; flipped when the object is destroyed.
struct Life {
    bool alive = true;
};

class Object {
public:
    Object() : _life(std::make_shared<Life>()) {}
    virtual ~Object() { _life->alive = false; }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const std::shared_ptr<Life>& LifeToken() const { return _life; }

private:
    // The scene ends an object's life when it is destroyed and may free its memory later.
    friend class Scene;
    void EndLife() { _life->alive = false; }

    std::shared_ptr<Life> _life;
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* object) : _object(object), _life(object ? object->LifeToken() : nullptr) {}
    Ref(T& object) : Ref(&object) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : _object(other.Get()), _life(other.Get() ? other.Get()->LifeToken() : nullptr) {}

    T* Get() const { return (_life && _life->alive) ? _object : nullptr; }
    // The object last pointed at, alive or not, without reading its token: for telling which
    // object this is in hot loops that hold the object anyway, never for dereferencing.
    const T* Address() const { return _object; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool operator==(const Ref& other) const { return Get() == other.Get(); }
    bool operator==(std::nullptr_t) const { return Get() == nullptr; }
    bool operator==(const T* other) const { return Get() == other; }

    // Starts loading the token and the object into cache, for loops that walk long lists of handles
    // to objects scattered over the heap; reads nothing and changes nothing.
    void Prefetch() const {
        __builtin_prefetch(_life.get());
        const char* object = reinterpret_cast<const char*>(_object);
        for (size_t offset = 0; offset < sizeof(T) && offset < 256; offset += 64) __builtin_prefetch(object + offset);
    }

    // The token alone, for a handle about to be overwritten (its release writes the token's count).
    void PrefetchToken() const { __builtin_prefetch(_life.get(), 1); }

    void Reset() {
        _object = nullptr;
        _life.reset();
    }

    // Points at object, like assigning Ref(object), but a handle already holding this object's
    // token is left as it is: each token copy and release is an atomic write to a line shared
    // with every other handle, which a re-layout paid twice per ball for owners that often stay.
    void Set(T* object) {
        if (!object) {
            Reset();
            return;
        }
        const std::shared_ptr<Life>& life = object->LifeToken();
        if (_object == object && _life == life) return;
        _object = object;
        _life = life;
    }

private:
    T* _object = nullptr;
    std::shared_ptr<Life> _life;
};

}  // namespace engine
