// Why CSV in or out was refused: one value for every fault, put into words
// in one place (csv_refusal_message, messages/messages.h).
#pragma once

#include <string>
#include <utility>

enum class CsvFault {
    // The file as a whole.
    not_read,           // the system refused a read of it
    utf16,              // it is UTF-16 (or UTF-32) text
    unknown_separator,  // its "sep=" line names another separator; `first`: it
    no_header,          // it holds no header row
    // CSV that does not follow the rules; at the field's line and column.
    quote_in_field,    // a double quote inside a field that does not begin with one
    text_after_quote,  // something other than a separator or a line end after a closing quote
    unclosed_quote,    // a quoted field that the file ends in
    field_count,       // a record with another number of fields; `first` its, `second` the header's
    // What the input format cannot hold. A table name comes from the file's
    // name; `first` is the name.
    too_many_tables,       // more files than data tables; no file
    table_name_too_long,   //
    table_name_unfit,      // empty, or a character that ends a join list entry
    same_table_name,       // `second`: the earlier file that gives the same name
    too_many_columns,      // at the header's first column past the limit
    column_name_empty,     //
    column_name_too_long,  // `first`: the name
    column_name_space,     // `first`: the name
    column_name_unfit,     // a character that ends a column entry; `first`: the name
    // A value; `first` is its column's name, `second` the value.
    value_too_long,
    value_comma,
    value_line_break,
    value_ctrl_z,
    value_zero_byte,
    value_apostrophe_first,       // an apostrophe as its first character
    value_spaces_and_apostrophe,  // in the first column: spaces first, an apostrophe later
};

struct CsvRefusal {
    CsvFault kind = CsvFault::not_read;
    std::string file;  // the CSV file as named on the command line
    long line = 0;     // counted from 1; 0 for a fault of the whole file
    int column = 0;    // the field's place in its record, from 1; 0 for none
    std::string first;
    std::string second;
};

// A refusal of `kind` at `line` and `column`, its file to be named by the
// caller that knows it.
inline CsvRefusal csv_refusal(CsvFault kind, long line = 0, int column = 0, std::string first = {},
                              std::string second = {}) {
    return CsvRefusal{kind, {}, line, column, std::move(first), std::move(second)};
}
