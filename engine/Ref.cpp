// Where the Lives of Ref.h come from: blocks of many, carved once, with freed Lives kept on a list
// for the next object. A block is never handed back, so a Life freed late (a handle held in a
// static that outlives the scene) always lands in memory that is still there.
#include "engine/Ref.h"

#include <cstddef>
#include <new>

#include "engine/LargePages.h"

namespace engine {
namespace {

union Cell {
    Life life;
    Cell* next;
};
constexpr std::size_t kCellsPerBlock = 1024;
Cell* s_free = nullptr;

}  // namespace

Life* Token::NewLife() {
    if (!kCarvedMemory) return new Life;
    if (!s_free) {
        // On large pages: a re-layout reads and writes the lives of thousands of objects.
        auto* block = static_cast<Cell*>(CarveLargePages(sizeof(Cell) * kCellsPerBlock, alignof(Cell)));
        for (std::size_t i = kCellsPerBlock; i-- > 0;) {
            block[i].next = s_free;
            s_free = &block[i];
        }
    }
    Cell* cell = s_free;
    s_free = cell->next;
    return new (&cell->life) Life;
}

void Token::Free(Life* life) noexcept {
    if (!kCarvedMemory) {
        delete life;
        return;
    }
    life->~Life();
    Cell* cell = reinterpret_cast<Cell*>(life);
    cell->next = s_free;
    s_free = cell;
}

}  // namespace engine
