// The table store: every table the run reads lives here, in fixed slots
// addressed by index, beside the two file streams. Join results are not
// stored: a result slot holds its name, its schema and the operands its rows
// are made of, and the rows are found as they are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/memory.h"
#include "platform/text_file.h"
#include "store/limits.h"

// A heap block that grows geometrically with realloc, which moves a large
// block by remapping its pages, so that room not yet used costs no memory.
// Its memory is made present a step at a time just ahead of the writes that
// need it, one request per step instead of one page fault per page.
class GrowingBlock {
  public:
    constexpr GrowingBlock() = default;
    GrowingBlock(const GrowingBlock&) = delete;
    GrowingBlock& operator=(const GrowingBlock&) = delete;
    ~GrowingBlock();

    char* data() const { return data_; }
    // Makes the first `bytes` bytes of the block writable; ends the process
    // through memory_exhausted() when they cannot be had.
    void reserve(std::size_t bytes) {
        if (bytes > present_ || data_ == nullptr) make_room(bytes);
    }

  private:
    void make_room(std::size_t bytes);

    char* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t present_ = 0;
};

// The rows of one table, sized by their values: every value's bytes and its
// terminating zero, in column order, row after row, in one block. A row
// holds exactly as many values as its table has columns, so each row
// starts where the one before ends (next_row); nothing more is kept per row.
class Rows {
  public:
    std::size_t size() const { return count_; }
    // The first value of the first row.
    const char* first() const { return bytes_.data(); }

    // Room for the next row, at most `most_bytes` bytes with its
    // terminators, to be written and then added with end_row. Ends the
    // process through memory_exhausted() when the room cannot be had.
    char* start_row(std::size_t most_bytes) {
        if (most_bytes > SIZE_MAX - used_ || count_ == SIZE_MAX) memory_exhausted();
        bytes_.reserve(used_ + most_bytes);
        return bytes_.data() + used_;
    }
    // Adds the row of `bytes` bytes written into the room that start_row gave.
    void end_row(std::size_t bytes) {
        ++count_;
        used_ += bytes;
    }
    // Removes every row and keeps the storage for later rows.
    void clear() {
        count_ = 0;
        used_ = 0;
    }

  private:
    GrowingBlock bytes_;
    std::size_t used_ = 0;
    std::size_t count_ = 0;
};

// The value after `value` in its row. Values are short: a loop in place
// beats a call to strlen.
inline const char* next_value(const char* value) {
    while (*value != '\0')
        ++value;
    return value + 1;
}

// Value `column` of the row whose first value is `row`.
inline const char* value_at(const char* row, int column) {
    for (int c = 0; c < column; ++c)
        row = next_value(row);
    return row;
}

// The row after `row` in a table of `columns` columns.
inline const char* next_row(const char* row, int columns) {
    return value_at(row, columns);
}

// What a result slot's rows are made of: each joins one row of every operand
// of the chain, in chain order, their values side by side, less each
// operand's column `left_out[p]` (a right operand's join column, which the
// result holds once, at the left's position; NO_COLUMN for none).
inline constexpr int NO_COLUMN = -1;
struct Operands {
    int count;
    int slots[MAX_COLUMNS];
    int left_out[MAX_COLUMNS];
};

struct Table {
    char name[TABLE_NAME_SIZE];
    std::int32_t column_count;
    char column_names[MAX_COLUMNS][COLUMN_NAME_SIZE];
    char column_types[MAX_COLUMNS][COLUMN_TYPE_SIZE];
    Rows rows;          // a table read
    Operands operands;  // a join result
};

// Defined in this order, so they are created in this order and destroyed in
// the reverse one: the streams first, then slots 0 to 19.
extern InputFile input_stream;
extern OutputFile output_stream;
extern Table tables[MAX_TABLES];
extern int table_count;

// Empties every slot and the count, for running the tool more than once in
// one process (tests and the fuzzer); the tool itself never needs it.
void reset_store();
