// What reading a file noticed that is valid input but likely a mistake, for
// `kotelix --check`. A run that joins asks for none of it and pays nothing.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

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
    long header_line = 0;        // the line of the table's header
    NotedRows short_rows;        // fewer values than the table has columns
    NotedRows blank_rows;        // blanks only, where an empty line would end the block
    NotedRows header_like_rows;  // begins as a header does: a name and "("
    NotedRows spreadsheet_rows;  // one value holding ";" or a double quote, in a wider table
    NotedRows csv_rows;          // a value that begins with a double quote: a CSV field
    NotedRows after_quote_rows;  // a character other than "," after a closing apostrophe
    NotedRows long_rows;         // more values than the table has columns

    // Adds what `later`, a later part of the same table's rows, noted.
    void add_later(const TableNotes& later);
    // Moves every row line noted `lines` lines on: a part of the rows read
    // on its own numbers its lines from 1.
    void shift_lines(long lines);
};

// The notes of every table read, in file order (the join list first).
using ReadNotes = std::vector<TableNotes>;

// Notes what row line `line` (without its line end), number `line_number`,
// of a table of `columns` columns shows. Every value of the line is looked
// at: what the reader drops is what a check must see.
void note_row(TableNotes& notes, long line_number, std::string_view line, int columns);
