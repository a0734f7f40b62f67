#pragma once
// Removals from a list that fills each hole with its last entry, made as one batch. One by one,
// each removal writes its hole and tells the entry moved there its new place: two scattered cache
// lines per removal, thousands of times when a crowd's dead are returned together. Here the
// removals are only noted; when the batch closes, the order they would leave is worked out on two
// arrays of places (small enough to stay in the cache), and only the entries that end up
// somewhere else are moved, once. The list is left as it was until then: an entry keeps being
// read where it stood.
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace engine {

class BatchedSwapRemoval {
public:
    bool Open() const { return _open; }
    // Entries left once the removals so far are settled.
    size_t Live() const { return _size - _removed.size(); }

    // Room for batches over lists of up to `size` entries, so that opening one never allocates.
    void Reserve(size_t size) {
        _order.reserve(size);
        _place.reserve(size);
        _holes.reserve(size);
        _removed.reserve(size);
    }

    // A batch over a list of `size` entries, each at its own place.
    void Begin(size_t size) {
        _size = size;
        _removed.clear();
        _open = true;
    }

    // Removes the entry that stood at `index` when the batch began. Only noted here: the places
    // are worked out when the batch closes, in a loop of their own, so that the removals' caller
    // (a loop waiting on memory for every ball) does not wait on them too.
    void Remove(size_t index) { _removed.push_back(static_cast<uint32_t>(index)); }

    // Puts the list in the order the removals one by one would have left, calling
    // `moved(entry, place)` for each entry that changed places. An entry only ever moves down
    // (from the end into a hole), and never from a place below the final size, so no entry is
    // overwritten before it is copied, whatever order the holes are filled in.
    template <class T, class Moved>
    void Close(std::vector<T>& list, Moved&& moved) {
        // The removals one by one, on the places alone: each fills its hole with the entry last.
        _order.resize(_size);
        _place.resize(_size);
        std::iota(_order.begin(), _order.end(), uint32_t{0});
        std::iota(_place.begin(), _place.end(), uint32_t{0});
        _holes.clear();
        size_t live = _size;
        for (const uint32_t index : _removed) {
            const uint32_t at = _place[index];
            const uint32_t last = _order[--live];
            _order[at] = last;
            _place[last] = at;
            if (at != live) _holes.push_back(at);
        }
        for (const uint32_t at : _holes) {
            if (at >= live) continue;  // a hole the list has shrunk past
            const uint32_t from = _order[at];
            if (from == at) continue;  // filled more than once: settled the first time
            list[at] = list[from];
            _order[at] = at;
            moved(list[at], static_cast<size_t>(at));
        }
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(live), list.end());
        _removed.clear();
        _open = false;
    }

private:
    // Places as 32-bit numbers: half the lines for the simulation's scattered reads.
    std::vector<uint32_t> _order;    // place -> index at the batch's start of the entry there now
    std::vector<uint32_t> _place;    // index at the batch's start -> place now
    std::vector<uint32_t> _holes;    // places a removal filled from the end
    std::vector<uint32_t> _removed;  // the removals, by their entries' indices at the start
    size_t _size = 0;
    bool _open = false;
};

}  // namespace engine
