// The CSV form of a table's block, for the writer (output/output_writer.h):
// the same members as the text form (format/output_form.h), so that the
// writer formats either with the same functions. A block is a whole CSV
// file in one of the forms of csv_export.h (CsvDialect): its byte order mark
// if the form has one, a header row of its column names (CsvNames), a
// record for each row, the bytes of each value as read, quoted only where
// csv_export.h says, and nothing after the last record.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "csv/csv_export.h"
#include "format/limits.h"
#include "format/row_values.h"
#include "format/schema.h"
#include "platform/text_buffer.h"

class CsvForm {
  public:
    // Of no schema, until one is assigned.
    CsvForm() = default;
    // Of `schema`, which outlives it, in `dialect`, its names in the header
    // row given as `given` says. An empty value of a column whose values the
    // text form puts between apostrophes is written as "", which readers
    // take as an empty text; of another column bare, which they take as a
    // missing number.
    explicit CsvForm(const Schema& schema, CsvDialect dialect = PLAIN_CSV,
                     CsvNames given = CsvNames::as_given);

    // The most bytes a record takes: every column's value quoted with every
    // byte a doubled quote after a separator, the line end, and the step
    // that a short value's copy may write past it.
    static constexpr std::size_t LONGEST_LINE =
        MAX_COLUMNS * (1 + longest_csv_field(VALUE_SIZE - 1)) + CSV_LINE_END.size() + COPY_STEP;

    // Adds the header row.
    void put_header(TextBuffer& out) const;
    // Writes value `column` of a record, `length` bytes at `value`, at `at`,
    // which moves past it, as TextForm::put_value does: COPY_STEP bytes from
    // `value` may be read, and as many written past its end. A value that
    // needs quotes, or is empty, takes the path out of line.
    [[gnu::always_inline]] void put_value(char*& at, int column, const char* value,
                                          std::size_t length) const {
        *at = dialect_.separator;
        at += column > 0;
        if (needs_csv_quotes(std::string_view(value, length))) [[unlikely]] {
            at = put_quoted_or_empty(at, column, std::string_view(value, length));
            return;
        }
        if (length <= COPY_STEP)
            std::memcpy(at, value, COPY_STEP);
        else
            std::memcpy(at, value, length);
        at += length;
    }
    // Ends the record whose values end at `at`; returns where it ends.
    static char* end_line(char* at) {
        std::memcpy(at, CSV_LINE_END.data(), CSV_LINE_END.size());
        return at + CSV_LINE_END.size();
    }
    // A CSV file's last record ends it.
    void put_block_end(TextBuffer&) const {}
    // The bytes a record takes beyond its stored values, a terminator after
    // each: the line end in place of the last one. (Quotes are rare, and
    // left out of the reckoning.)
    std::size_t extra_per_row() const { return CSV_LINE_END.size() - 1; }

  private:
    // Writes an empty value, or one that needs quotes, at `at`; returns its
    // end.
    char* put_quoted_or_empty(char* at, int column, std::string_view value) const;

    const Schema* schema_ = nullptr;
    CsvDialect dialect_ = PLAIN_CSV;
    std::size_t columns_ = 0;
    CsvEmpty empty_[MAX_COLUMNS] = {};
    // The number after each column's name in the header row, 0 for none
    // (distinct_name_numbers() for CsvNames::distinct).
    int name_numbers_[MAX_COLUMNS] = {};
};
