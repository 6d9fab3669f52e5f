// How the tool writes its text form: a table block's header line
// (header_line.h), its row lines and the empty line that ends it; the
// output's line end, which values stand between apostrophes and the room the
// longest row line takes. A row line's values stand between the separators
// and apostrophes that the reader splits it by (row_values.h). A run's writer
// and the CSV import both write their row lines with put_row_value.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "format/limits.h"
#include "format/row_values.h"
#include "format/schema.h"
#include "platform/text_buffer.h"

// How every line of the output file ends.
inline constexpr std::string_view LINE_END = "\r\n";

// Whether the values of a column of type `type` stand between apostrophes:
// those whose type begins with a lowercase "c" (char, cim, ...). Nothing in
// a value is escaped.
inline bool quotes_values(const char* type) {
    return type[0] == 'c';
}

// How put_row_value copies a value's bytes.
enum class ValueCopy {
    // COPY_STEP bytes from the value may be read, and as many past where it
    // is written written: a short value is copied in one step of a size
    // known in advance.
    in_steps,
    // Its bytes alone.
    exact,
};

// Writes a value of a row line, `length` characters at `value`, at `at`,
// which moves past it: a "," before it unless it is the row's `first`, the
// value, between apostrophes when `quoted`. A byte past what it writes may
// be written (so the room for a line is its bytes and the line end, or
// COPY_STEP more for ValueCopy::in_steps). A value never holds a line feed
// (the reader splits lines at them), so it goes out as it is, without a
// search for one.
template <ValueCopy copy = ValueCopy::in_steps>
[[gnu::always_inline]] inline void put_row_value(char*& at, bool first, bool quoted,
                                                 const char* value, std::size_t length) {
    *at = VALUE_SEPARATOR;
    at += !first;
    *at = QUOTE;
    at += quoted;
    if (copy == ValueCopy::in_steps && length <= COPY_STEP)
        std::memcpy(at, value, COPY_STEP);
    else
        std::memcpy(at, value, length);
    at += length;
    *at = QUOTE;
    at += quoted;
}

// Ends the row line whose values end at `at`; returns where it ends.
inline char* end_row_line(char* at) {
    std::memcpy(at, LINE_END.data(), LINE_END.size());
    return at + LINE_END.size();
}

// The most bytes a row line takes in the output: every column's value
// between apostrophes after a ",", then the line end, and the step that a
// short value's copy may write past it.
inline constexpr std::size_t LONGEST_ROW_LINE =
    MAX_COLUMNS * (VALUE_SIZE - 1 + 3) + LINE_END.size() + COPY_STEP;

// The text form of the block of one schema: which of its columns stand
// between apostrophes is decided once, when it is made.
class TextForm {
  public:
    // Of no schema, until one is assigned.
    TextForm() = default;
    // Of `schema`, which outlives it; the join list's header line names its
    // entries without types.
    explicit TextForm(const Schema& schema, bool types_in_header = true);

    // The most bytes a row line takes (LONGEST_ROW_LINE).
    static constexpr std::size_t LONGEST_LINE = LONGEST_ROW_LINE;

    // Adds the block's header line.
    void put_header(TextBuffer& out) const;
    // Writes value `column` of a row line, `length` characters at `value`,
    // at `at`, which moves past it (put_row_value, in steps), between
    // apostrophes where its column's stand.
    [[gnu::always_inline]] void put_value(char*& at, int column, const char* value,
                                          std::size_t length) const {
        put_row_value(at, column == 0, quoted_[column], value, length);
    }
    // Ends the row line whose values end at `at`; returns where it ends.
    static char* end_line(char* at) { return end_row_line(at); }
    // Adds what ends the block: an empty line.
    void put_block_end(TextBuffer& out) const { out.end_line(); }
    // The bytes a row line takes beyond its stored values, a terminator
    // after each: the line end in place of the last terminator, and the
    // apostrophes of the quoted columns.
    std::size_t extra_per_row() const { return extra_per_row_; }

  private:
    const Schema* schema_ = nullptr;
    bool types_in_header_ = true;
    std::size_t extra_per_row_ = 0;
    bool quoted_[MAX_COLUMNS] = {};
};
