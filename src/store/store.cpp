#include "store/store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"
#include "store/messages.h"

InputFile input_stream;
OutputFile output_stream;
Table tables[MAX_TABLES];
int table_count = 0;

void out_of_memory() {
    std::fflush(stdout);
    std::fwrite(OUT_OF_MEMORY.data(), 1, OUT_OF_MEMORY.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::exit(1);
}

RowSequence::~RowSequence() {
    std::free(rows_);
}

void RowSequence::grow() {
    const std::size_t capacity = capacity_ == 0 ? 16 : capacity_ * 2;
    if (capacity > SIZE_MAX / sizeof(Row)) out_of_memory();
    if (!memory_fits((capacity - capacity_) * sizeof(Row))) out_of_memory();
    void* block = std::realloc(rows_, capacity * sizeof(Row));
    if (block == nullptr) out_of_memory();
    rows_ = static_cast<Row*>(block);
    capacity_ = capacity;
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

void RowSequence::append(const Row& row) {
    if (count_ == capacity_) grow();
    std::memcpy(&rows_[count_], &row, sizeof(Row));
    ++count_;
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
