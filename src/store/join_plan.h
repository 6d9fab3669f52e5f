// The plan of a join chain, which planning (join/) makes, and what the
// writer (output/) needs of a result: its schema, what its rows are made of,
// and where they come from.
#pragma once

#include <cstddef>
#include <string_view>

#include "store/store.h"

// The join column pair of two operands, or the product when they have none.
struct JoinColumns {
    int left_key;   // a column of the result of the operands before
    int right_key;  // a column of the operand joined to it
    bool product;
};

// What JoinPlan::left_out holds for an operand that keeps every column.
inline constexpr int NO_COLUMN = -1;

// The chain of joins that the join list names, from left to right: each
// operand is joined to the result of the operands before it. The result's
// rows are never stored; each is one row of every operand, their values side
// by side in operand order, less each operand's column left_out[p].
struct JoinPlan {
    // Fewer than two: nothing is joined and there is no result.
    int count = 0;
    const Table* operands[MAX_COLUMNS];
    // joins[p], for p from 1: how operand p joins the result before it.
    JoinColumns joins[MAX_COLUMNS];
    // The join column of an operand joined by equal values, which the result
    // holds once, at the left's position; NO_COLUMN for the first operand and
    // a product.
    int left_out[MAX_COLUMNS];
    // The result's name ("result") and columns.
    Schema result;

    bool joins_anything() const { return count >= 2; }
};

// Whether the chain that the join list `list` names looks a table named
// `name` up by its values: as an operand after the first, found through an
// index or walked whole for each row before it. The first operand is only
// walked in order, and a table the list does not name is only written back.
inline bool looked_up_by_chain(const Schema& list, const char* name) {
    // A list of fewer than two entries joins nothing.
    for (int e = 1; e < list.column_count; ++e)
        if (text_equal(list.column_names[e], name)) return true;
    return false;
}

// Where a result's rows come from, one at a time (the join's walk).
class ResultRows {
  public:
    // Puts the next row into `rows`, as the row of each operand of the plan
    // in order (where its first value starts; a row split from its line
    // only until the next call), and returns true; false after the last.
    virtual bool next(const char** rows) = 0;

  protected:
    ~ResultRows() = default;
};

// The rows of one operand found by a value: rows[0] to rows[count - 1], in
// row order (where each starts).
struct FoundRows {
    const char* const* rows;
    std::size_t count;
};

// A result of two operands joined by equal values, the first kept as lines:
// each result row is a row of the first operand, all its values, then the
// rest of a row of the second found by the first's value in column
// `key_column`. The second operand's part of a row line is made once, as
// text ready to follow the first operand's values.
class LookedUpRows {
  public:
    int key_column = 0;

    // The rows whose key equals `value`, a value followed by its terminator
    // and RowBlock::SPARE_BYTES more bytes that may be read.
    virtual FoundRows find(const char* value) const = 0;
    // The part of a result row line that row `row` (one that find gave)
    // gives, in the tool's text form: each of its values after a ",", those
    // of quoted columns between apostrophes. COPY_STEP bytes may be read
    // from its end.
    virtual std::string_view text_of(const char* row) const = 0;

  protected:
    ~LookedUpRows() = default;
};

// The result's rows range by range of the first operand's rows, for writers
// on several threads: each thread has a walk of its own.
class ResultRanges {
  public:
    // The result rows made from rows [begin, end) of the first operand, for
    // thread `worker` (0 to the thread count less one), which uses them until
    // it asks again. Allocates nothing.
    virtual ResultRows& rows(int worker, std::size_t begin, std::size_t end) = 0;
    // The result's rows as the first operand's lines and the texts of the
    // rows looked up for them, where the result is of that shape and those
    // texts were made; else null, and the rows come from rows().
    virtual const LookedUpRows* looked_up_rows() const { return nullptr; }

  protected:
    ~ResultRanges() = default;
};
