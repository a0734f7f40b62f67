#pragma once
// Removals from a list that fills each hole with its last entry, made as one batch. One by one,
// each removal writes its hole and tells the entry moved there its new place: two scattered cache
// lines per removal, thousands of times when a crowd's dead are returned together. Here the order
// those removals would leave is worked out on two arrays of places (small enough to stay in the
// cache), and only the entries that end up somewhere else are moved, once, when the batch closes.
// The list itself is left as it was until then: an entry keeps being read where it stood.
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace engine {

class BatchedSwapRemoval {
public:
    bool Open() const { return _open; }
    // Entries left once the removals so far are settled.
    size_t Live() const { return _live; }

    // Room for batches over lists of up to `size` entries, so that opening one never allocates.
    void Reserve(size_t size) {
        _order.reserve(size);
        _place.reserve(size);
        _holes.reserve(size);
    }

    // A batch over a list of `size` entries, each at its own place.
    void Begin(size_t size) {
        _order.resize(size);
        _place.resize(size);
        std::iota(_order.begin(), _order.end(), uint32_t{0});
        std::iota(_place.begin(), _place.end(), uint32_t{0});
        _holes.clear();
        _live = size;
        _open = true;
    }

    // Removes the entry that stood at `index` when the batch began: the entry now last takes its
    // place, as the removal one by one would do.
    void Remove(size_t index) {
        const uint32_t at = _place[index];
        const uint32_t last = _order[--_live];
        _order[at] = last;
        _place[last] = at;
        if (at != _live) _holes.push_back(at);
    }

    // Puts the list in the order the removals one by one would have left, calling
    // `moved(entry, place)` for each entry that changed places. An entry only ever moves down
    // (from the end into a hole), and never from a place below the final size, so no entry is
    // overwritten before it is copied, whatever order the holes are filled in.
    template <class T, class Moved>
    void Close(std::vector<T>& list, Moved&& moved) {
        for (const uint32_t at : _holes) {
            if (at >= _live) continue;  // a hole the list has shrunk past
            const uint32_t from = _order[at];
            if (from == at) continue;  // filled more than once: settled the first time
            list[at] = list[from];
            _order[at] = at;
            moved(list[at], static_cast<size_t>(at));
        }
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(_live), list.end());
        _holes.clear();
        _open = false;
    }

private:
    // Places as 32-bit numbers: half the lines for the removals' scattered reads.
    std::vector<uint32_t> _order;  // place -> index at the batch's start of the entry there now
    std::vector<uint32_t> _place;  // index at the batch's start -> place now
    std::vector<uint32_t> _holes;  // places a removal filled from the end
    size_t _live = 0;
    bool _open = false;
};

}  // namespace engine
