// What reading a file noticed that is valid input but likely a mistake, for
// `kotelix --check`, and what an output written over the input would not
// read back as it was read, which a run in place is refused for. A run that
// joins into another file asks for none of it and pays nothing.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "format/schema.h"
#include "problem/problem.h"

// The row lines of one kind in a table: the first one's number, once there
// is one, and how many.
struct NotedRows {
    std::optional<long> first_line;
    long count = 0;

    void add(long line) {
        if (!first_line) first_line = line;
        ++count;
    }
    // Adds the rows that `later`, a later part of the same table, noted.
    void add_later(const NotedRows& later) {
        if (!first_line) first_line = later.first_line;
        count += later.count;
    }
    // Moves the line noted `lines` lines on.
    void shift_lines(long lines) {
        if (first_line) *first_line += lines;
    }
};

// What the rows of one table showed.
struct TableNotes {
    long header_line = 0;              // the line of the table's header
    NotedRows short_rows;              // fewer values than the table has columns
    NotedRows blank_rows;              // blanks only, where an empty line would end the block
    NotedRows header_like_rows;        // begins as a header does: a name and "("
    NotedRows spreadsheet_rows;        // one value holding ";" or a double quote, in a wider table
    NotedRows csv_rows;                // a value that begins with a double quote: a CSV field
    NotedRows after_quote_rows;        // a character other than "," after a closing apostrophe
    NotedRows long_rows;               // more values than the table has columns
    NotedRows quoted_apostrophe_rows;  // a value with an apostrophe, which the output writes
                                       // between apostrophes
    // The rows, and the header, that an output written over the input would
    // not read back as they were read, whatever the warning above; and why
    // for the first of them.
    NotedRows lost_rows;
    RowLoss first_loss = RowLoss::extra_values;

    // Notes that line `line` would not read back, for `loss`.
    void add_loss(long line, RowLoss loss) {
        if (!lost_rows.first_line) first_loss = loss;
        lost_rows.add(line);
    }

    // Adds what `later`, a later part of the same table's rows, noted.
    void add_later(const TableNotes& later);
    // Moves every row line noted `lines` lines on: a part of the rows read
    // on its own numbers its lines from 1.
    void shift_lines(long lines);
};

// The notes of every table read, in file order (the join list first).
using ReadNotes = std::vector<TableNotes>;

// Notes what row line `line` (without its line end), number `line_number`,
// of `table` shows: the warning for its likeliest mistake, and whether the
// output would write it as a line that reads back otherwise. Every value of
// the line is looked at: what the reader drops is what a check must see.
void note_row(TableNotes& notes, long line_number, std::string_view line, const Schema& table);

// Notes the header of `table`, line `line_number`, where the output would
// write it as a header that reads back otherwise (`with_types`: a data
// table's, with its columns' types).
void note_header(TableNotes& notes, long line_number, const Schema& table, bool with_types);
