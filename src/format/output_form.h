// The output file's form: how a table block is laid out as text, its header
// line, its row lines and the empty line that ends it. The one home of the
// output's line end, of which values stand between apostrophes and of the
// room the longest row line takes. A row line's values stand between the
// separators and apostrophes that the reader splits it by (row_values.h).
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "format/limits.h"
#include "format/row_values.h"
#include "format/schema.h"
#include "platform/text_file.h"

// How every line of the output file ends.
inline constexpr std::string_view LINE_END = "\r\n";

// Whether the values of a column of type `type` stand between apostrophes:
// those whose type begins with a lowercase "c" (char, cim, ...). Nothing in
// a value is escaped.
inline bool quotes_values(const char* type) {
    return type[0] == 'c';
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
    // at `at`, which moves past it: a "," before every column but the first,
    // the value, between apostrophes where its column's stand. COPY_STEP
    // bytes from `value` may be read: a short value is copied in one step of
    // a size known in advance, which writes as far past it. A value never
    // holds a line feed (the reader splits lines at them), so it goes out as
    // it is, without a search for one.
    [[gnu::always_inline]] void put_value(char*& at, int column, const char* value,
                                          std::size_t length) const {
        const bool quoted = quoted_[column];
        *at = VALUE_SEPARATOR;
        at += column > 0;
        *at = QUOTE;
        at += quoted;
        if (length <= COPY_STEP)
            std::memcpy(at, value, COPY_STEP);
        else
            std::memcpy(at, value, length);
        at += length;
        *at = QUOTE;
        at += quoted;
    }
    // Ends the row line whose values end at `at`; returns where it ends.
    static char* end_line(char* at) {
        std::memcpy(at, LINE_END.data(), LINE_END.size());
        return at + LINE_END.size();
    }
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
