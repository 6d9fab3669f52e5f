#include "store/store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"

InputFile input_stream;
OutputFile output_stream;
Table tables[MAX_TABLES];
int table_count = 0;

RowSequence::~RowSequence() {
    std::free(rows_);
}

// Reserves room for twice the rows; the memory limit is asked step by step,
// as the room is made present, not for all of it here.
void RowSequence::grow() {
    const std::size_t rows = capacity_ == 0 ? 16 : capacity_ * 2;
    if (rows > SIZE_MAX / 2 / sizeof(Row)) memory_exhausted();
    const std::size_t bytes = block_size_for(rows * sizeof(Row));
    void* block = std::realloc(rows_, bytes);
    if (block == nullptr) memory_exhausted();
    advise_block(block, bytes);
    rows_ = static_cast<Row*>(block);
    capacity_ = bytes / sizeof(Row);
}

// The next step of the block, never past its end. Called when the next row
// would pass what is present; a step holds at least that row, as the block
// has room for it and a step is far larger than a row.
void RowSequence::make_next_step_present() {
    const std::size_t step = std::min(PRESENT_STEP, capacity_ * sizeof(Row) - present_);
    if (!memory_fits(step)) memory_exhausted();
    char* start = reinterpret_cast<char*>(rows_) + present_;
    if (make_present(start, step) == Presence::no_memory) memory_exhausted();
    present_ += step;
}

// Kept out of line: inlined into a caller's loop, GCC 12 drops prefetches
// that stand behind a test of the row count.
void RowSequence::prefetch(std::size_t r, int first_column, int columns) const {
    if (r >= count_ || columns <= 0) return;
    const char* row = reinterpret_cast<const char*>(&rows_[r]);
    const int first = first_column * VALUE_SIZE;
    const int last = first + columns * VALUE_SIZE - 1;
    for (int line = 0; line < PREFETCH_LINES; ++line)
        __builtin_prefetch(row + std::min(first + line * CACHE_LINE, last));
}

void reset_store() {
    for (Table& table : tables) {
        std::memset(table.name, 0, sizeof table.name);
        table.column_count = 0;
        std::memset(table.column_names, 0, sizeof table.column_names);
        std::memset(table.column_types, 0, sizeof table.column_types);
        table.rows.clear();
    }
    table_count = 0;
}
