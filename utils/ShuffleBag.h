// A list that deals its items in random order without repeats, one cycle at a time, on the
// shared engine generator. It keeps only the items and a cursor: list edits other than Add leave
// the cursor alone, so a removal can make the next deal fail until an Add brings it back in step.
// No ownership of anything beyond the items themselves.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/Log.h"
#include "engine/Random.h"

namespace shuffle_bag_detail {
template <class T, class = void>
struct Streamable : std::false_type {};
template <class T>
struct Streamable<T, std::void_t<decltype(std::declval<std::ostream&>() << std::declval<const T&>())>>
    : std::true_type {};

// The text an added item leaves in the log: its stream form, an enum's number, else its type.
template <class T>
std::string TextOf(const T& item) {
    if constexpr (Streamable<T>::value && !std::is_enum_v<T>) {
        std::ostringstream out;
        out << item;
        return out.str();
    } else if constexpr (std::is_enum_v<T>) {
        return std::to_string(static_cast<long long>(item));
    } else {
        return typeid(T).name();
    }
}
}  // namespace shuffle_bag_detail

template <class T>
class ShuffleBag {
public:
    using value_type = T;
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;

    ShuffleBag() = default;

    // Deals the next item of the cycle; T's default value from an empty bag. The last item of a
    // cycle (position 0) is dealt without a draw. A cursor left beyond the list by a removal
    // makes this throw std::out_of_range before anything is written.
    T Next() {
        if (cursor <= 0) {
            cursor = Count() - 1;
            return data.empty() ? T{} : data[0];
        }
        const float u = engine::Random::Value();
        int index = static_cast<int>(std::floor(u * static_cast<float>(cursor + 1)));
        if (index > cursor) index = cursor;  // u == 1
        T item = At(index);
        T last = At(cursor);
        data[static_cast<size_t>(index)] = last;
        data[static_cast<size_t>(cursor)] = item;
        --cursor;
        return item;
    }

    // Starts a fresh cycle over every item, those already dealt in this cycle included.
    void Add(const T& item) {
        engine::Log::Info(shuffle_bag_detail::TextOf(item));
        data.push_back(item);
        cursor = Count() - 1;
    }

    // The list interface. None of these touches the cursor.
    int Count() const { return static_cast<int>(data.size()); }
    bool IsReadOnly() const { return false; }
    const T& operator[](int index) const { return At(index); }
    T& operator[](int index) { return At(index); }
    void Insert(int index, const T& item) {
        if (index < 0 || index > Count()) throw std::out_of_range(OutOfRange("index", index));
        data.insert(data.begin() + index, item);
    }
    void RemoveAt(int index) {
        if (index < 0 || index >= Count()) throw std::out_of_range(OutOfRange("index", index));
        data.erase(data.begin() + index);
    }
    bool Remove(const T& item) {
        auto it = std::find(data.begin(), data.end(), item);
        if (it == data.end()) return false;
        data.erase(it);
        return true;
    }
    void Clear() { data.clear(); }
    bool Contains(const T& item) const { return std::find(data.begin(), data.end(), item) != data.end(); }
    int IndexOf(const T& item) const {
        auto it = std::find(data.begin(), data.end(), item);
        return it == data.end() ? -1 : static_cast<int>(it - data.begin());
    }
    // Items in storage order into array[arrayIndex...].
    void CopyTo(std::span<T> array, int arrayIndex) const {
        if (arrayIndex < 0) throw std::out_of_range(OutOfRange("arrayIndex", arrayIndex));
        if (array.size() < static_cast<size_t>(arrayIndex) + data.size())
            throw std::invalid_argument("Destination array was not long enough.");
        std::copy(data.begin(), data.end(), array.begin() + arrayIndex);
    }
    // Storage order, which is the order the deals have left the items in.
    iterator begin() { return data.begin(); }
    iterator end() { return data.end(); }
    const_iterator begin() const { return data.begin(); }
    const_iterator end() const { return data.end(); }

    int Cursor() const { return cursor; }

private:
    T& At(int index) {
        if (index < 0 || index >= Count()) throw std::out_of_range(OutOfRange("index", index));
        return data[static_cast<size_t>(index)];
    }
    const T& At(int index) const { return const_cast<ShuffleBag*>(this)->At(index); }
    std::string OutOfRange(const char* name, int index) const {
        return std::string("Index was out of range. (Parameter '") + name + "', value " + std::to_string(index) +
               ", count " + std::to_string(Count()) + ")";
    }

    std::vector<T> data;
    int cursor = 0;
};
