// The table store: the tables one run reads, the join list first, then the
// data tables in file order. Join results are not stored: their rows are
// found as they are written (join/).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "format/limits.h"
#include "format/row_values.h"
#include "format/schema.h"
#include "format/text_lines.h"
#include "platform/memory.h"

// Exact byte-wise equality of two zero-terminated texts: the one comparison
// of names, types and join values.
inline bool text_equal(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

// A heap block that grows geometrically with realloc, which moves a large
// block by remapping its pages, so that room not yet used costs no memory.
// Its memory is made present a step at a time just ahead of the writes that
// need it, one request per step instead of one page fault per page, each
// step asked of the run's memory guard first (make_present).
class GrowingBlock {
  public:
    GrowingBlock() = default;
    GrowingBlock(GrowingBlock&& other) noexcept;
    GrowingBlock& operator=(GrowingBlock&& other) noexcept;
    ~GrowingBlock();

    char* data() const { return data_; }
    // Makes the first `bytes` bytes of the block writable; ends the process
    // through memory_exhausted() when they cannot be had.
    void reserve(std::size_t bytes) {
        if (bytes > present_ || data_ == nullptr) make_room(bytes);
    }
    // Room for `bytes` bytes in all, taken at once but made present only as
    // reserve() asks for it, so that a block whose size is known roughly
    // grows no more; from ON_LARGE_PAGES on, on large pages (2 MiB), whose
    // first writes cost far less than those of small ones.
    void expect(std::size_t bytes);
    // Gives back all room past the first `bytes` bytes.
    void shrink_to(std::size_t bytes);

  private:
    void make_room(std::size_t bytes);

    // The room from which a block expected is placed on large pages: large
    // enough that the part of its last large page that it leaves unused is
    // small beside it.
    static constexpr std::size_t ON_LARGE_PAGES = std::size_t{8} << 20;

    char* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t present_ = 0;
};

// One block of a table's rows, in one of two forms.
//
// Values: every value's bytes and its terminating zero, in column order, row
// after row. A row holds exactly as many values as its table has columns, so
// each row starts where the one before ends (next_row).
//
// Lines: the row lines as they stand in the input, which outlives the block,
// one after the other: each row starts after the line end of the one before
// (line_from). A row's values are split from its line where they are needed
// (RowCursor::values); nothing is copied, which is what a table that is only
// walked in order, not looked up, is read into.
//
// Beyond that the block only marks where every ROWS_PER_MARK-th row starts,
// so that a row far in is found without a walk over those before it
// (row_at). A block is filled on one thread and may then be handed to a table
// (Rows::append_block) without its rows being copied.
class RowBlock {
  public:
    // Rows between two marks: a mark costs a word per this many rows, and
    // finding a row skips at most this many less one.
    static constexpr std::size_t ROWS_PER_MARK = 1024;

    std::size_t size() const { return count_; }
    // The bytes its rows take: their values with terminators, or their lines
    // with the line ends between them.
    std::size_t bytes() const { return used_; }
    // Whether the rows are kept as lines.
    bool holds_lines() const { return lines_ != nullptr; }
    // Where the rows start: the first value of the first row, or its line.
    const char* first() const { return lines_ != nullptr ? lines_ : bytes_.data(); }
    // Of a block of lines, where the last one's characters end.
    const char* lines_end() const { return lines_ + used_; }
    // Where row `row` (below size()) of a table of `columns` columns starts:
    // from the mark before it, skipping the rows between.
    const char* row_at(std::size_t row, int columns) const;

    // Makes the block one of lines, the first one to start at `first`, in the
    // input; only while it holds no rows.
    void keep_lines(const char* first) { lines_ = first; }
    // Adds the line of a block of lines whose characters, line end excluded,
    // end at `end`: the next one after the last added, which begins after that
    // one's line end.
    void add_line(const char* start, const char* end) {
        if (count_ % ROWS_PER_MARK == 0 && count_ > 0)
            marks_.push_back(static_cast<std::size_t>(start - lines_));
        ++count_;
        used_ = static_cast<std::size_t>(end - lines_);
    }

    // Room for the next row, at most `most_bytes` bytes with its
    // terminators, to be written and then added with end_row. Ends the
    // process through memory_exhausted() when the room cannot be had.
    char* start_row(std::size_t most_bytes) {
        if (most_bytes > SIZE_MAX - used_ - SPARE_BYTES || count_ == SIZE_MAX) memory_exhausted();
        bytes_.reserve(used_ + most_bytes + SPARE_BYTES);
        return bytes_.data() + used_;
    }
    // Adds the row of `bytes` bytes written into the room that start_row gave.
    void end_row(std::size_t bytes) {
        ++count_;
        used_ += bytes;
        std::memset(bytes_.data() + used_, 0, SPARE_BYTES);
        if (count_ % ROWS_PER_MARK == 0) marks_.push_back(used_);
    }

    // Room for rows of about `bytes` bytes in all (GrowingBlock::expect).
    void expect(std::size_t bytes) { bytes_.expect(bytes); }
    // Gives back the room past the rows held and their spare bytes, once
    // the block is full.
    void trim() { bytes_.shrink_to(lines_ != nullptr ? 0 : used_ + SPARE_BYTES); }

    // Zero bytes kept after the last row, so that from the start of any value
    // of a block at least this many bytes may be read: a short value's end is
    // then found in one look (value_length), and the value copied in one step
    // of a size known in advance, not by a call.
    static constexpr std::size_t SPARE_BYTES = 32;

  private:
    GrowingBlock bytes_;
    const char* lines_ = nullptr;  // the first line, for a block of lines
    std::size_t used_ = 0;
    std::size_t count_ = 0;
    // marks_[m]: where row (m + 1) * ROWS_PER_MARK starts, from first().
    std::vector<std::size_t> marks_;
};

// The rows of one table: a sequence of blocks, their rows in order.
class Rows {
  public:
    std::size_t size() const { return count_; }
    const std::vector<RowBlock>& blocks() const { return blocks_; }
    // The bytes that the rows take in their blocks.
    std::size_t bytes() const {
        std::size_t bytes = 0;
        for (const RowBlock& block : blocks_)
            bytes += block.bytes();
        return bytes;
    }
    // Whether the rows are kept as lines (RowBlock): all of a table's blocks
    // are of one form.
    bool holds_lines() const { return !blocks_.empty() && blocks_.front().holds_lines(); }

    // A row at a time, into the last block (RowBlock::start_row, end_row).
    char* start_row(std::size_t most_bytes) {
        if (blocks_.empty()) blocks_.emplace_back();
        return blocks_.back().start_row(most_bytes);
    }
    void end_row(std::size_t bytes) {
        blocks_.back().end_row(bytes);
        ++count_;
    }
    // Adds the rows of `block` after those held, taking its storage over.
    void append_block(RowBlock&& block);

  private:
    std::vector<RowBlock> blocks_;
    std::size_t count_ = 0;
};

// The characters of `value`, a value of a row block: from any of them
// RowBlock::SPARE_BYTES bytes may be read, so the terminator of a value
// shorter than 32 is found in one look at 32 bytes, with no loop.
inline std::size_t value_length(const char* value) {
    static_assert(RowBlock::SPARE_BYTES >= 32);
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const auto zeros_in = [&](const char* at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
    };
    const std::uint32_t zeros = zeros_in(value) | zeros_in(value + 16) << 16;
    if (zeros != 0) return static_cast<std::size_t>(std::countr_zero(zeros));
    return 32 + std::strlen(value + 32);
#else
    return std::strlen(value);
#endif
}

// Whether `a`, a value of `length` characters, equals `b`, as text_equal
// tells; both values of row blocks, so that 32 bytes may be read from each:
// a value shorter than that is compared in one look, with no call.
inline bool values_equal(const char* a, std::size_t length, const char* b) {
#if defined(__SSE2__)
    if (length < 32) {
        const auto same_in = [&](std::size_t at) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
            return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
        };
        // Its characters and its terminator.
        const std::uint32_t needed = (std::uint32_t{2} << length) - 1;
        return ((same_in(0) | same_in(16) << 16) & needed) == needed;
    }
#endif
    // Not memcmp over `length` + 1 bytes: `b` may be shorter and end its
    // block's spare bytes sooner.
    return text_equal(a, b);
}

// The value after `value` in its row.
inline const char* next_value(const char* value) {
    return value + value_length(value) + 1;
}

// Value `column` of the row whose first value is `row`.
inline const char* value_at(const char* row, int column) {
    for (int c = 0; c < column; ++c)
        row = next_value(row);
    return row;
}

// The row after `row` in the same block, in a table of `columns` columns.
inline const char* next_row(const char* row, int columns) {
    return value_at(row, columns);
}

// The value `count` values after `value`, which must be in the same block:
// for a long way, far faster than next_value `count` times.
const char* skip_values(const char* value, std::size_t count);

// The most bytes of a row split from its line: every column's longest value
// and its terminator, and the step a short value's copy may write past them.
inline constexpr std::size_t MOST_ROW_BYTES = std::size_t{MAX_COLUMNS} * VALUE_SIZE + COPY_STEP;

// Room for one row split from its line, laid out as in a block of values,
// with the block's spare bytes after it.
struct RowScratch {
    char bytes[MOST_ROW_BYTES + RowBlock::SPARE_BYTES];
};

// Splits `line`, a row line of a block of lines, into values at `out`, as a
// row of `columns` values (copy_row), and returns where the row ends; `out`
// needs room for MOST_ROW_BYTES. The reader checked the row whole: this
// splits it again as it was read, with each value cut to the limit and the
// row to its columns, so that a file changed since gives wrong values but no
// longer row.
inline char* split_row(std::string_view line, int columns, char* out) {
    return copy_row(line, columns, out, [](int, std::string_view) { return true; });
}

// The same into `scratch`, followed by RowBlock::SPARE_BYTES zero bytes as in
// a block of values; returns the row's first value.
inline const char* split_row(std::string_view line, int columns, RowScratch& scratch) {
    char* const end = split_row(line, columns, scratch.bytes);
    std::memset(end, 0, RowBlock::SPARE_BYTES);
    return scratch.bytes;
}

// A place among a table's rows that moves on row by row, from block to
// block: the row's number in the table and where its first value starts, or
// its line.
class RowCursor {
  public:
    // Nowhere, to be assigned a place.
    RowCursor() = default;
    // On row `number` of `rows`, a table of `columns` columns; past the last
    // row when `number` is the row count. Finding it steps over the blocks
    // before it, then starts from the mark before it (RowBlock::row_at).
    RowCursor(const Rows& rows, int columns, std::size_t number);

    std::size_t number() const { return number_; }
    // The row's first value, or the start of its line in a table of lines;
    // only while number() is below the row count.
    const char* row() const { return row_; }
    // Whether the cursor's rows are lines; then where those of its block
    // end.
    bool on_lines() const { return lines_end_ != nullptr; }
    const char* lines_end() const { return lines_end_; }
    // In a table of lines: the row's line, and moves to the next row.
    std::string_view line_then_next() {
        const char* next_line;
        const std::string_view line = line_from(row_, lines_end_, next_line);
        ++number_;
        if (--left_in_block_ == 0)
            enter(block_ + 1);
        else
            row_ = next_line;
        return line;
    }
    // The rows from this one to the end of its block, this one included.
    std::size_t left_in_block() const { return left_in_block_; }
    // Moves to the next row; only while number() is below the row count.
    void next() {
        ++number_;
        if (--left_in_block_ == 0)
            enter(block_ + 1);
        else if (lines_end_ == nullptr)
            row_ = next_row(row_, columns_);
        else
            line_from(row_, lines_end_, row_);
    }
    // Moves `rows` rows on, at most to just past the last row: whole blocks
    // at once, and within a block from its mark (RowBlock::row_at).
    void advance(std::size_t rows);

  private:
    // Places the cursor on the first row of the first block with rows from
    // `block` on.
    void enter(const RowBlock* block);

    const RowBlock* block_ = nullptr;
    const RowBlock* blocks_end_ = nullptr;
    const char* row_ = nullptr;
    const char* lines_end_ = nullptr;  // of the block, for a block of lines
    std::size_t left_in_block_ = 0;    // this row and those after it in its block
    std::size_t number_ = 0;
    int columns_ = 0;
};

// A table read: its schema and its rows.
struct Table : Schema {
    Rows rows;
};

// Row lines that begin as a header line does, which the hint beside a join
// list entry that names no table read points at (table_hint.h): a header
// with no empty line before it is read as a row of the table before it. The
// reader notes them as it reads the rows, so nothing reads the input again.
struct HeaderLikeRows {
    // A row line: its number, and the table whose rows it is among.
    struct Seen {
        long line;
        int table;
    };
    // For each entry of the join list, the first row line that begins as a
    // header of a table of that name would (begins_header_of).
    std::optional<Seen> of_entry[MAX_COLUMNS];
    // The first row line of the join list that looks like any header.
    std::optional<long> in_join_list;
};

// The input's lines after a Ctrl-Z that ended it with bytes still after it:
// nothing reads them, and a run whose output is the input would destroy them.
struct UnreadTail {
    long line = 0;   // the line the Ctrl-Z stands in
    long lines = 0;  // the lines after it, the rest of its own line among them
};

// The tables one run reads, by their place in the file: 0 the join list, then
// the data tables, at most MAX_DATA_TABLES of them.
class Store {
  public:
    Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // The tables read, the join list included.
    int count() const { return static_cast<int>(tables_.size()); }
    const Table& table(int index) const { return tables_[static_cast<std::size_t>(index)]; }
    Table& table(int index) { return tables_[static_cast<std::size_t>(index)]; }
    // The first table read; only when count() is above 0.
    const Table& join_list() const { return table(0); }
    // A new empty table after those read; there is room for the join list and
    // MAX_DATA_TABLES more, and a table added stays where it is.
    Table& add_table();

    // The place of the first data table named `name`, if there is one.
    std::optional<int> find_table(const char* name) const;
    // The row lines read that begin as a header does.
    const HeaderLikeRows& header_like_rows() const { return header_like_rows_; }
    HeaderLikeRows& header_like_rows() { return header_like_rows_; }
    // Where the input ended at a Ctrl-Z that bytes follow, if it did.
    const std::optional<UnreadTail>& unread_tail() const { return unread_tail_; }
    void set_unread_tail(const UnreadTail& tail) { unread_tail_ = tail; }

  private:
    std::vector<Table> tables_;
    HeaderLikeRows header_like_rows_;
    std::optional<UnreadTail> unread_tail_;
};
