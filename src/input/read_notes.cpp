#include "input/read_notes.h"

void TableNotes::add_later(const TableNotes& later) {
    short_rows.add_later(later.short_rows);
    blank_rows.add_later(later.blank_rows);
    header_like_rows.add_later(later.header_like_rows);
    spreadsheet_rows.add_later(later.spreadsheet_rows);
}

void TableNotes::shift_lines(long lines) {
    short_rows.shift_lines(lines);
    blank_rows.shift_lines(lines);
    header_like_rows.shift_lines(lines);
    spreadsheet_rows.shift_lines(lines);
}

void note_row(TableNotes&, long, std::string_view, int) {}
