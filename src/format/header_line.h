// A table block's header line: how one is read into a table's name and
// columns, and how one is written, for the join list (its entries without
// types), a data table and the result alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/schema.h"
#include "problem/problem.h"

// Reads the header line `line` (without its line end; it holds no zero byte)
// into `schema`: its name, then, between parentheses, its columns, each a
// name and (unless `with_types` is false, as for the join list) a type. An
// entry ends at a space, a "," or a ")" outside the parentheses it opened
// (so "char(5)" is one entry), and spaces after a separator are skipped.
// Returns the problem where the line is not a header within the limits: one
// of the header kinds, from no_opening_paren to text_after_column_list, with
// its `text` and, for the kinds about a column list, its `columns` as split;
// the caller, which counts the lines, sets its `line`.
std::optional<Problem> read_header_line(std::string_view line, Schema& schema, bool with_types);

// One column of a header line as it is written.
struct HeaderColumn {
    std::string_view name;
    std::string_view type;
};

// Column `column` of `schema`, and all its columns in order; `schema`
// outlives them.
inline HeaderColumn header_column(const Schema& schema, int column) {
    return {schema.column_names[column], schema.column_types[column]};
}
std::vector<HeaderColumn> header_columns(const Schema& schema);

// A column as a header line writes it with its type: "name type".
std::string column_text(const HeaderColumn& column);
// The column list of a header line, ", " between columns: "a int, b
// char(5)", or the names alone without `with_types`.
std::string column_list_text(const std::vector<HeaderColumn>& columns, bool with_types);
// The header line of table `name` without its line end: "name(a int, b
// char(5))", or the join list's "join(a, b)" without `with_types`.
std::string header_line_text(std::string_view name, const std::vector<HeaderColumn>& columns,
                             bool with_types);

// Whether the header line written for `schema` (header_line_text) reads back
// as the same name and columns: one read from a line that the written form
// cannot carry (a column list whose parentheses stay open, an empty column
// name, no columns, a line past the longest) is written as another header.
bool header_reads_back(const Schema& schema, bool with_types);
