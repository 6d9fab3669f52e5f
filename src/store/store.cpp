#include "store/store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"

InputFile input_stream;
OutputFile output_stream;
Table tables[MAX_TABLES];
int table_count = 0;

namespace {

constexpr std::size_t FIRST_CAPACITY = 4096;

// The most memory a block makes present at once, ahead of the writes that
// will fill it: the most it holds beyond what it has been asked for. Small
// enough that the cleared pages are still in the processor's cache when
// they are written.
constexpr std::size_t PRESENT_STEP = std::size_t{256} << 10;

// The capacity of a block that holds `capacity` bytes and needs `needed`:
// doubled until it has the room. Out of memory where that passes what a size
// can count.
std::size_t grown_capacity(std::size_t capacity, std::size_t needed) {
    if (needed > SIZE_MAX / 2) memory_exhausted();
    std::size_t grown = capacity < FIRST_CAPACITY ? FIRST_CAPACITY : capacity;
    while (grown < needed)
        grown *= 2;
    return grown;
}

}  // namespace

GrowingBlock::~GrowingBlock() {
    std::free(data_);
}

// Grows the block, then makes it present up to the step that holds
// `bytes`. Growing only reserves addresses; the memory limit is asked step
// by step, as the memory is made present.
void GrowingBlock::make_room(std::size_t bytes) {
    if (bytes > capacity_ || data_ == nullptr) {
        const std::size_t grown = grown_capacity(capacity_, bytes);
        data_ = static_cast<char*>(reallocate(data_, grown));
        capacity_ = grown;
    }
    while (present_ < bytes) {
        const std::size_t step = std::min(PRESENT_STEP, capacity_ - present_);
        if (!memory_fits(step)) memory_exhausted();
        make_present(data_ + present_, step);
        present_ += step;
    }
}

void reset_store() {
    for (Table& table : tables) {
        std::memset(table.name, 0, sizeof table.name);
        table.column_count = 0;
        std::memset(table.column_names, 0, sizeof table.column_names);
        std::memset(table.column_types, 0, sizeof table.column_types);
        table.rows.clear();
        table.operands = {};
    }
    table_count = 0;
}
