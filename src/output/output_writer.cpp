#include "output/output_writer.h"

#include <string_view>

#include "store/store.h"

namespace {

void write_header(const Table& table, bool with_types) {
    output_stream.put(table.name);
    output_stream.put('(');
    for (int c = 0; c < table.column_count; ++c) {
        output_stream.put(table.column_names[c]);
        if (with_types) {
            output_stream.put(' ');
            output_stream.put(table.column_types[c]);
        }
        if (c < table.column_count - 1) output_stream.put(", ");
    }
    output_stream.put(')');
    output_stream.end_line();
}

// Which of a table's columns stand between apostrophes, looked up once per
// block.
struct Quoting {
    bool quoted[MAX_COLUMNS];
};

Quoting quoting_of(const Table& table) {
    Quoting quoting;
    for (int c = 0; c < table.column_count; ++c)
        quoting.quoted[c] = quotes_values(table.column_types[c]);
    return quoting;
}

// Writes the `count` values of a row, from `value` on, as the row line's
// columns from `column` on, leaving out value `left_out` (NO_COLUMN for
// none); returns where the next row starts. Each value is scanned once, for
// its end. A value never holds a line feed (the reader splits lines at
// them), so it goes out as it is, without a search for one.
const char* write_values(const char* value, int count, int left_out, const Quoting& quoting,
                         int& column) {
    for (int v = 0; v < count; ++v) {
        const char* next = next_value(value);
        if (v != left_out) {
            if (column > 0) output_stream.put(',');
            const std::string_view text(value, static_cast<std::size_t>(next - value - 1));
            if (quoting.quoted[column]) {
                output_stream.put('\'');
                output_stream.put_plain(text);
                output_stream.put('\'');
            } else {
                output_stream.put_plain(text);
            }
            ++column;
        }
        value = next;
    }
    return value;
}

}  // namespace

bool quotes_values(const char* type) {
    return type[0] == 'c';
}

void write_table(int index) {
    const Table& table = tables[index];
    write_header(table, index > 0);
    const Quoting quoting = quoting_of(table);
    const char* row = table.rows.first();
    for (std::size_t r = 0; r < table.rows.size() && !output_stream.failed(); ++r) {
        int column = 0;
        row = write_values(row, table.column_count, NO_COLUMN, quoting, column);
        output_stream.end_line();
    }
    output_stream.end_line();
}

void write_result(int index, bool (*next_row)(const char** rows)) {
    const Table& result = tables[index];
    const Operands& operands = result.operands;
    write_header(result, true);
    const Quoting quoting = quoting_of(result);
    const char* rows[MAX_COLUMNS];
    // A failed write ends the walk: the rest could not be written either.
    while (!output_stream.failed() && next_row(rows)) {
        int column = 0;
        for (int p = 0; p < operands.count; ++p)
            write_values(rows[p], tables[operands.slots[p]].column_count, operands.left_out[p],
                         quoting, column);
        output_stream.end_line();
    }
    output_stream.end_line();
}
