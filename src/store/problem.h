// Why a run cannot go on, as a value: the reader and the planner return one,
// the driver makes one of a file that failed, and messages/ alone puts it
// into words (problem_lines), so that what is wrong is told in one place and
// tests compare kinds and fields, not texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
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
        input_not_opened,  // `file`: why
        input_not_read,    // the system refused a read
        input_changed,     // another program changed it during the run; `file`: how
        // The chain of joins.
        table_not_found,  // `text`: the join list's entry; `hint`
        result_too_wide,
        // The output file, whose name is `text`.
        output_not_opened,   // `file`: why
        output_not_written,  // `file`: why; `kept_in`: the new file that holds the
                             // whole output, where one does
        // The output is the input, whose lines after a Ctrl-Z that ended it
        // were not read and would be lost.
        output_would_lose_unread_input,
        // The output folder of CSV files, whose name is `text`.
        output_folder_not_made,    // `file`: why
        output_folder_not_empty,   //
        output_folder_is_file,     //
        output_folder_not_placed,  // `file`: why
    };

    // A problem of `kind`, about input line `line` where it is about one;
    // its other fields are filled as its kind needs.
    explicit Problem(Kind kind, std::optional<long> line = std::nullopt) : kind(kind), line(line) {}

    Kind kind;
    std::optional<long> line;  // the input line, counted from 1
    std::string text;
    ColumnsRead columns;
    TableHint hint;
    FileProblem file;
    std::string kept_in;
};

// A problem of `kind` about the file or folder `name`, with why it failed.
inline Problem file_problem_of(Problem::Kind kind, std::string_view name, const FileProblem& why) {
    Problem problem(kind);
    problem.text = name;
    problem.file = why;
    return problem;
}
