// Weak handles to engine objects. A destroyed node or component reads as null through every
// Ref that pointed at it, so components never hold dangling pointers to each other.
// Must not own anything: lifetime belongs to the scene.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace engine {

class Scene;

// Shared by an object and every Ref to it; flipped when the object is destroyed.
struct Life {
    bool alive = true;
    // A glide or fade of the tween facility has been started on the object (never cleared): a
    // kill of an object's tweens looks through the glides, tens of thousands after a crowd's
    // re-layout, only for an object that ever had one.
    bool glided = false;
    uint32_t holders = 0;  // the object itself while it lives, and every Token copied from it
};

// A counted hold on a Life: the Life outlives its object while any Token holds it and is freed
// with the last one. The engine runs on one thread (the web build has none), so the count is a
// plain integer. A std::shared_ptr would make every copy and release an atomic read-modify-write,
// which on x86 is a full fence that holds back the loads a re-layout's prefetching keeps in
// flight, and would take two pointers per handle where this takes one.
class Token {
public:
    Token() = default;
    Token(std::nullptr_t) {}
    Token(const Token& other) : _life(other._life) {
        if (_life) ++_life->holders;
    }
    Token(Token&& other) noexcept : _life(std::exchange(other._life, nullptr)) {}
    Token& operator=(const Token& other) {
        // Counted up before letting go, so that assigning a token its own Life never frees it.
        if (other._life) ++other._life->holders;
        Release();
        _life = other._life;
        return *this;
    }
    Token& operator=(Token&& other) noexcept {
        if (this != &other) {
            Release();
            _life = std::exchange(other._life, nullptr);
        }
        return *this;
    }
    ~Token() { Release(); }

    // A fresh Life, alive and held by this token alone.
    static Token Make() {
        Token token;
        token._life = NewLife();
        token._life->holders = 1;
        return token;
    }

    Life* Get() const { return _life; }
    Life* operator->() const { return _life; }
    explicit operator bool() const { return _life != nullptr; }
    bool Alive() const { return _life && _life->alive; }
    // How many tokens hold this Life (0 for an empty token).
    uint32_t Holders() const { return _life ? _life->holders : 0; }
    bool operator==(const Token& other) const { return _life == other._life; }

    void Reset() {
        Release();
        _life = nullptr;
    }

private:
    void Release() {
        if (_life && --_life->holders == 0) Free(_life);
    }
    // Lives come from blocks of many and go back to a free list (Ref.cpp): every node and component
    // has one, and a pool fill or a scene rebuild made thousands, each a trip to the heap.
    static Life* NewLife();
    // Kept out of line: the free is the rare end of a release, and a free the compiler could see
    // behind every inlined release makes it warn about the later reads of other holders of the Life.
    [[gnu::noinline]] static void Free(Life* life) noexcept;

    Life* _life = nullptr;
};

class Object {
public:
    Object() : _life(Token::Make()) {}
    virtual ~Object() { _life->alive = false; }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const Token& LifeToken() const { return _life; }

private:
    // The scene ends an object's life when it is destroyed and may free its memory later.
    friend class Scene;
    void EndLife() { _life->alive = false; }

    Token _life;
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

    T* Get() const { return _life.Alive() ? _object : nullptr; }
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
        __builtin_prefetch(_life.Get());
        const char* object = reinterpret_cast<const char*>(_object);
        for (size_t offset = 0; offset < sizeof(T) && offset < 256; offset += 64) __builtin_prefetch(object + offset);
    }

    // The token alone, for a handle about to be overwritten (its release writes the token's count).
    void PrefetchToken() const { __builtin_prefetch(_life.Get(), 1); }
    // The object's life as this handle holds it: the object's own LifeToken(), without reading
    // the object.
    const Token& HeldToken() const { return _life; }

    void Reset() {
        _object = nullptr;
        _life.Reset();
    }

    // Points at object, like assigning Ref(object), but a handle already holding this object's
    // token is left as it is: a re-layout re-points owners that often stay, and each token copy
    // and release writes a count on a line of its own, scattered over the heap.
    void Set(T* object) {
        if (!object) {
            Reset();
            return;
        }
        const Token& life = object->LifeToken();
        if (_object == object && _life == life) return;
        _object = object;
        _life = life;
    }

private:
    T* _object = nullptr;
    Token _life;
};

// A handle is the object's address and one pointer to its token, nothing more: re-layouts copy
// thousands of them per switch.
static_assert(sizeof(Token) == sizeof(void*));
static_assert(sizeof(Ref<Object>) == 2 * sizeof(void*));

}  // namespace engine
