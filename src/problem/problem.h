// Why a run cannot go on, as a value: the reader, the planner and the CSV
// import return one, the driver makes one of a file that failed or of a
// command it refuses, and messages/ alone puts it
// into words (problem_lines), so that what is wrong is told in one place and
// tests compare kinds and fields, not texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_facts.h"

// What points at the likely mistake behind a join list entry that names no
// table read.
struct TableHint {
    enum class Kind {
        none,
        empty_entry,          // the entry is empty
        no_join_list,         // the first block looks like a data table: `table` is its name
        similar_table,        // `table` differs from the entry only by blanks or case
        misspelt_tables,      // `tables` are a typo or two away from the entry, closest first
        header_read_as_row,   // input line `line`, a row of table `table`, begins as the
                              // entry's header would
        join_list_not_ended,  // input line `line`, a row of the join list, looks like a header
        tables_read,          // no name is close: `tables` are the first tables read, and
                              // `more_tables` says whether others follow
    };
    // The most tables that a `tables_read` hint lists.
    static constexpr std::size_t MOST_TABLES_LISTED = 5;
    Kind kind = Kind::none;
    std::string table;
    std::vector<std::string> tables;
    long line = 0;  // of the two kinds about a line
    bool more_tables = false;
};

// The entries of a header's column list as the reader split them, up to
// where it stopped: a data table's names each followed by its type, the
// join list's names alone. A space before a "," makes an empty entry and
// shifts names and types, which the line itself does not show.
struct ColumnsRead {
    std::vector<std::string> entries;
    bool with_types = false;
};

// Why a row line read would not read back the same from an output written
// over the input it was read from.
enum class RowLoss {
    extra_values,       // more values than the table has columns: those past them are dropped
    names_as_types,     // the same, in a table whose header gave names as types
    after_quote,        // a character other than "," after a closing apostrophe is passed over
    quoted_apostrophe,  // a value with an apostrophe, written between apostrophes, ends at it
    changed_value,      // a value written bare reads back otherwise: a first value that begins
                        // with a space, or a row written as an empty line, which ends the block
    header_changes,     // the header line as written reads back as other columns
};

struct Problem {
    enum class Kind {
        // A line of the input, `line`, that no table may hold.
        zero_byte,
        looks_like_utf16,
        line_too_long,
        too_many_tables,
        no_opening_paren,  // `text`: the line
        table_name_too_long,
        column_name_too_long,
        column_type_too_long,
        too_many_columns,
        column_list_not_closed,  // `columns`: the list as far as it was read
        missing_type,            // `text`: the column without one; `columns`
        text_after_column_list,  // `text`: what follows the list's ")"; `columns`
        value_too_long,
        too_many_values,
        // The input file.
        input_not_opened,  // `why`
        input_not_read,    // the system refused a read
        input_changed,     // another program changed it during the run; `why`: how
        // The chain of joins.
        table_not_found,  // `text`: the join list's entry; `hint`
        result_too_wide,
        // The output file, whose name is `text`.
        output_not_opened,   // `why`
        output_not_written,  // `why`; `kept_in`: the new file that holds the
                             // whole output, where one does
        // The output is the input, whose lines after a Ctrl-Z that ended it
        // were not read and would be lost.
        output_would_lose_unread_input,
        // The output is the input, and rows read would not read back the
        // same from it: `loss` says why, `name` is their table, `line` the
        // first of them and `value` how many there are in the table.
        output_would_lose_read_rows,
        // The output folder of CSV files, whose name is `text`.
        output_folder_not_made,    // `why`
        output_folder_not_empty,   //
        output_folder_is_file,     //
        output_folder_not_placed,  // `why`
        // The output of CSV files turned into an input, whose name is
        // `text`: one of those files, or named as a CSV file is.
        output_is_csv_input,
        output_named_csv,
        // A CSV file, `file` (none for too many files), refused. The file as
        // a whole, at no line or at the first:
        csv_not_read,           // the system refused a read of it
        csv_utf16,              // it is UTF-16 (or UTF-32) text
        csv_unknown_separator,  // its "sep=" line names another separator: `name`
        csv_no_header,          // it holds no header row
        csv_not_utf8,           // it is not UTF-8 text: its first field that is not, at
                                // `line` and `column`
        // CSV that does not follow the rules; at the field's `line` and `column`.
        csv_quote_in_field,    // a double quote inside a field that does not begin with one
        csv_text_after_quote,  // something other than a separator or a line end after a
                               // closing quote
        csv_unclosed_quote,    // a quoted field that the file ends in
        csv_field_count,       // a record with another number of fields: `value` its,
                               // `text` the header's; at the record's `line`
        // What the input format cannot hold. A table name comes from the
        // file's name: `name`.
        csv_too_many_tables,  // more files than data tables
        // `text`: the NAME=FILE argument that gave the name, empty when it
        // came from the file's name (the words then tell how to give one).
        csv_table_name_too_long,   //
        csv_table_name_unfit,      // empty, or a character that ends a join list entry
        csv_same_table_name,       // `text`: the earlier file that gives the same name
        csv_too_many_columns,      // at the header's first column past the limit
        csv_column_name_empty,     //
        csv_column_name_too_long,  // `name`: the column's
        csv_column_name_space,     // `name`
        csv_column_name_unfit,     // a character that ends a column entry; `name`
        // A value, `value`, of the column `name`.
        csv_value_too_long,
        csv_value_comma,
        csv_value_decimal_comma,  // a number written with a decimal comma, in a file not
                                  // separated by commas
        csv_value_line_break,
        csv_value_ctrl_z,
        csv_value_zero_byte,
        csv_value_apostrophe_first,       // an apostrophe as its first character
        csv_value_spaces_and_apostrophe,  // in the first column: spaces first, an apostrophe later
    };

    // A problem of `kind`, about input line `line` where it is about one;
    // its other fields are filled as its kind needs.
    explicit Problem(Kind kind, std::optional<long> line = std::nullopt) : kind(kind), line(line) {}
    // A problem to be filled in.
    Problem() : Problem(Kind::csv_not_read) {}

    Kind kind;
    std::optional<long> line;  // the line of the file, counted from 1
    int column = 0;            // the field's place in its record, from 1; 0 for none
    // The input file it is about where a run reads several (the CSV files);
    // empty for the run's one input.
    std::string file;
    std::string name;   // a table's or a column's
    std::string value;  // a value of a file
    std::string text;
    ColumnsRead columns;
    TableHint hint;
    FileProblem why;
    std::string kept_in;
    RowLoss loss = RowLoss::extra_values;
    // The problems found after this one, where a run tells several (the CSV
    // import): the first MOST_PROBLEMS_LISTED in all listed in order, and
    // how many more there were.
    std::vector<Problem> further;
    long unlisted = 0;
};

// The most problems that one run lists.
inline constexpr std::size_t MOST_PROBLEMS_LISTED = 20;

// The last kind, so that every kind can be gone through.
inline constexpr Problem::Kind LAST_PROBLEM_KIND = Problem::Kind::csv_value_spaces_and_apostrophe;

// A problem of `kind` about the file or folder `name`, with why it failed.
inline Problem file_problem_of(Problem::Kind kind, std::string_view name, const FileProblem& why) {
    Problem problem(kind);
    problem.text = name;
    problem.why = why;
    return problem;
}

// A problem of a CSV file's `kind` at `line` and `column` (0: none), its file
// to be named by the caller that knows it. A line counted from a chunk's
// start may be 0 (csv_import.cpp adds the chunk's first line): only a
// problem with no column has none then.
inline Problem csv_problem(Problem::Kind kind, long line = 0, int column = 0, std::string name = {},
                           std::string value = {}) {
    Problem problem(kind, line > 0 || column > 0 ? std::optional<long>(line) : std::nullopt);
    problem.column = column;
    problem.name = std::move(name);
    problem.value = std::move(value);
    return problem;
}
