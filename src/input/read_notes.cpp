#include "input/read_notes.h"

#include "format/header_rules.h"
#include "format/row_values.h"

namespace {

// A spreadsheet's row saved with ";" between its values, or with values in
// double quotes, reads as one value.
bool looks_like_a_spreadsheet_value(std::string_view value) {
    return value.find_first_of(";\"") != std::string_view::npos;
}

// A CSV field in double quotes, which may hold the "," that splits it here.
bool looks_like_a_csv_field(std::string_view value) {
    return without_leading_blanks(value).starts_with('"');
}

// What the values of a row line showed.
struct ValuesSeen {
    int count = 0;
    bool first_spreadsheet_like = false;
    bool csv_field = false;
    bool after_quote = false;  // a closing apostrophe followed by another character than ","
};

ValuesSeen look_at_values(std::string_view line) {
    ValuesSeen seen;
    const char* const end = line.data() + line.size();
    for_each_value(line, [&](int, std::string_view text, bool quoted) {
        if (++seen.count == 1) seen.first_spreadsheet_like = looks_like_a_spreadsheet_value(text);
        if (!quoted && looks_like_a_csv_field(text)) seen.csv_field = true;
        // The reader passes over the character after a closing apostrophe,
        // whatever it is: a "," is all it may be without a loss.
        const char* const after = text.data() + text.size();
        if (quoted && after < end && *after == QUOTE && after + 1 < end &&
            after[1] != VALUE_SEPARATOR)
            seen.after_quote = true;
        return true;
    });
    return seen;
}

}  // namespace

void TableNotes::add_later(const TableNotes& later) {
    short_rows.add_later(later.short_rows);
    blank_rows.add_later(later.blank_rows);
    header_like_rows.add_later(later.header_like_rows);
    spreadsheet_rows.add_later(later.spreadsheet_rows);
    csv_rows.add_later(later.csv_rows);
    after_quote_rows.add_later(later.after_quote_rows);
    long_rows.add_later(later.long_rows);
}

void TableNotes::shift_lines(long lines) {
    short_rows.shift_lines(lines);
    blank_rows.shift_lines(lines);
    header_like_rows.shift_lines(lines);
    spreadsheet_rows.shift_lines(lines);
    csv_rows.shift_lines(lines);
    after_quote_rows.shift_lines(lines);
    long_rows.shift_lines(lines);
}

// A line is noted once, for the likeliest mistake: a line of blanks and a
// header have fewer values too, and so has a spreadsheet's row; a CSV field
// or a stray apostrophe explains more values than columns.
void note_row(TableNotes& notes, long line_number, std::string_view line, int columns) {
    if (only_blanks(line)) {
        notes.blank_rows.add(line_number);
        return;
    }
    if (looks_like_header(line)) {
        notes.header_like_rows.add(line_number);
        return;
    }
    const ValuesSeen seen = look_at_values(line);
    if (seen.count == 1 && seen.first_spreadsheet_like && seen.count < columns)
        notes.spreadsheet_rows.add(line_number);
    else if (seen.csv_field)
        notes.csv_rows.add(line_number);
    else if (seen.after_quote)
        notes.after_quote_rows.add(line_number);
    else if (seen.count > columns)
        notes.long_rows.add(line_number);
    else if (seen.count < columns)
        notes.short_rows.add(line_number);
}
