// The table store: every table the run reads or builds lives here, in fixed
// slots addressed by index, beside the two file streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/text_file.h"
#include "store/limits.h"

// The most memory that row storage makes present at once, ahead of the rows
// that will fill it: the most each growing table holds beyond its rows. Small
// enough that the cleared pages are still in the processor's cache when the
// rows are copied in; larger steps made the copies wait for memory.
inline constexpr std::size_t PRESENT_STEP = std::size_t{256} << 10;

// One data row: a zero-terminated text per column. How many of the fields
// mean something is the column count of the table that holds the row.
struct Row {
    char values[MAX_COLUMNS][VALUE_SIZE];
};

// A growable sequence of rows held by value in one heap block. Rows are plain
// bytes, so the block grows with realloc, which lets the kernel move large
// blocks by remapping pages instead of copying them. Growing only reserves
// the memory; it is made present ahead of the appends, one bounded step at a
// time, so that the process takes one request per step instead of one page
// fault per page, and holds at most one step more than its rows need.
class RowSequence {
  public:
    constexpr RowSequence() = default;
    RowSequence(const RowSequence&) = delete;
    RowSequence& operator=(const RowSequence&) = delete;
    ~RowSequence();

    std::size_t size() const { return count_; }
    const Row& operator[](std::size_t r) const { return rows_[r]; }

    // Starts loading the first value fields of row r, `columns` of them from
    // `first_column` on but at most PREFETCH_LINES cache lines, into the cache
    // ahead of reading them; nothing when there is no row r. Rows lie 5000
    // bytes apart, beyond what the processor's own prefetching follows, so a
    // pass over many rows would otherwise wait for memory at every row.
    void prefetch(std::size_t r, int first_column, int columns) const;

    // Copies the whole row in; ends the process through out_of_memory() when the
    // block cannot grow or its next step of memory cannot be made present.
    void append(const Row& row) {
        if (count_ == capacity_) grow();
        if ((count_ + 1) * sizeof(Row) > present_) make_next_step_present();
        std::memcpy(&rows_[count_], &row, sizeof(Row));
        ++count_;
    }
    // Removes every row and keeps the storage for later appends.
    void clear() { count_ = 0; }

  private:
    static constexpr int CACHE_LINE = 64;
    static constexpr int PREFETCH_LINES = 8;

    void grow();
    void make_next_step_present();

    Row* rows_ = nullptr;
    std::size_t count_ = 0;
    std::size_t capacity_ = 0;
    std::size_t present_ = 0;  // bytes from the block's start made present
};

struct Table {
    char name[TABLE_NAME_SIZE];
    std::int32_t column_count;
    char column_names[MAX_COLUMNS][COLUMN_NAME_SIZE];
    char column_types[MAX_COLUMNS][COLUMN_TYPE_SIZE];
    RowSequence rows;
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
