#include "input/read_notes.h"

#include "format/header_line.h"
#include "format/header_rules.h"
#include "format/output_form.h"
#include "format/row_values.h"
#include "format/value_rules.h"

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
    // A value that the output writes in a form that reads back otherwise: a
    // value with an apostrophe between apostrophes, or another.
    bool quoted_apostrophe = false;
    bool changed_value = false;
};

// Notes in `seen` whether value `text`, value `column` of a row of `table`,
// reads back from the row line the output writes.
void look_at_written_form(ValuesSeen& seen, std::string_view text, int column,
                          const Schema& table) {
    const bool quoted = quotes_values(table.column_types[column]);
    if (survives_row_line(text, column, table.column_count, quoted)) return;
    if (quoted && !fits_between_apostrophes(text))
        seen.quoted_apostrophe = true;
    else
        seen.changed_value = true;
}

ValuesSeen look_at_values(std::string_view line, const Schema& table) {
    ValuesSeen seen;
    const char* const end = line.data() + line.size();
    for_each_value(line, [&](int number, std::string_view text, bool quoted) {
        if (number < table.column_count) look_at_written_form(seen, text, number, table);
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
    quoted_apostrophe_rows.add_later(later.quoted_apostrophe_rows);
    if (!lost_rows.first_line) first_loss = later.first_loss;
    lost_rows.add_later(later.lost_rows);
}

void TableNotes::shift_lines(long lines) {
    short_rows.shift_lines(lines);
    blank_rows.shift_lines(lines);
    header_like_rows.shift_lines(lines);
    spreadsheet_rows.shift_lines(lines);
    csv_rows.shift_lines(lines);
    after_quote_rows.shift_lines(lines);
    long_rows.shift_lines(lines);
    quoted_apostrophe_rows.shift_lines(lines);
    lost_rows.shift_lines(lines);
}

namespace {

// Whether the header of `table` likely gave names where types belong: a type
// that is not the format's. The join list's entries have no types at all.
bool names_as_types(const Schema& table) {
    return table.column_count > 0 && table.column_types[0][0] != '\0' && has_unknown_type(table);
}

// Why row line `line`, which `seen` looked at, of `table` would not read back
// from the output; none when it would. Its values are written as the row
// of the table's columns that it was read as: those past them are dropped,
// those it lacks are empty.
std::optional<RowLoss> loss_of(std::string_view line, const ValuesSeen& seen, const Schema& table) {
    if (seen.after_quote) return RowLoss::after_quote;
    if (seen.count > table.column_count)
        return names_as_types(table) ? RowLoss::names_as_types : RowLoss::extra_values;
    if (seen.quoted_apostrophe) return RowLoss::quoted_apostrophe;
    if (seen.changed_value) return RowLoss::changed_value;
    // A row without columns is written as an empty line, and so is a row
    // of blanks (no values) in a table of one column written bare.
    if (table.column_count == 0 && !line.empty()) return RowLoss::changed_value;
    if (seen.count == 0 && table.column_count > 0 &&
        !survives_row_line({}, 0, table.column_count, quotes_values(table.column_types[0])))
        return RowLoss::changed_value;
    return std::nullopt;
}

}  // namespace

void note_header(TableNotes& notes, long line_number, const Schema& table, bool with_types) {
    if (!header_reads_back(table, with_types)) notes.add_loss(line_number, RowLoss::header_changes);
}

// A line is noted once, for the likeliest mistake: a line of blanks and a
// header have fewer values too, and so has a spreadsheet's row; a CSV field
// or a stray apostrophe explains more values than columns.
void note_row(TableNotes& notes, long line_number, std::string_view line, const Schema& table) {
    const ValuesSeen seen = look_at_values(line, table);
    if (const std::optional<RowLoss> loss = loss_of(line, seen, table))
        notes.add_loss(line_number, *loss);
    if (only_blanks(line)) {
        notes.blank_rows.add(line_number);
        return;
    }
    if (looks_like_header(line)) {
        notes.header_like_rows.add(line_number);
        return;
    }
    const int columns = table.column_count;
    if (seen.count == 1 && seen.first_spreadsheet_like && seen.count < columns)
        notes.spreadsheet_rows.add(line_number);
    else if (seen.csv_field)
        notes.csv_rows.add(line_number);
    else if (seen.after_quote)
        notes.after_quote_rows.add(line_number);
    else if (seen.count > columns)
        notes.long_rows.add(line_number);
    else if (seen.quoted_apostrophe)
        notes.quoted_apostrophe_rows.add(line_number);
    else if (seen.count < columns)
        notes.short_rows.add(line_number);
}
