#include "input/read_notes.h"

#include "format/header_rules.h"
#include "format/row_values.h"

namespace {

// A spreadsheet's row saved with ";" between its values, or with values in
// double quotes, reads as one value.
bool looks_like_a_spreadsheet_value(std::string_view value) {
    return value.find_first_of(";\"") != std::string_view::npos;
}

}  // namespace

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

// A line is noted once, for the likeliest mistake: a line of blanks and a
// header have fewer values too, and so has a spreadsheet's row.
void note_row(TableNotes& notes, long line_number, std::string_view line, int columns) {
    if (only_blanks(line)) {
        notes.blank_rows.add(line_number);
        return;
    }
    if (looks_like_header(line)) {
        notes.header_like_rows.add(line_number);
        return;
    }
    int values = 0;
    bool spreadsheet_value = false;
    for_each_value(line, [&](int, std::string_view text, bool) {
        // One value is all that the spreadsheet test looks at.
        if (++values == 1) spreadsheet_value = looks_like_a_spreadsheet_value(text);
        return values < columns;
    });
    if (values >= columns) return;
    if (values == 1 && spreadsheet_value)
        notes.spreadsheet_rows.add(line_number);
    else
        notes.short_rows.add(line_number);
}
