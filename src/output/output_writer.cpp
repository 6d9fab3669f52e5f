#include "output/output_writer.h"

#include "store/store.h"

namespace {

// How many rows ahead of the one being written the writer starts loading rows.
constexpr std::size_t ROWS_AHEAD = 8;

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

// A value never holds a line feed (the reader splits lines at them), so it
// goes out as it is, without a search for one.
void write_row(const Table& table, const Row& row) {
    for (int c = 0; c < table.column_count; ++c) {
        if (quotes_values(table.column_types[c])) {
            output_stream.put('\'');
            output_stream.put_plain(row.values[c]);
            output_stream.put('\'');
        } else {
            output_stream.put_plain(row.values[c]);
        }
        if (c < table.column_count - 1) output_stream.put(',');
    }
    output_stream.end_line();
}

}  // namespace

bool quotes_values(const char* type) {
    return type[0] == 'c';
}

void write_table(int index) {
    const Table& table = tables[index];
    write_header(table, index > 0);
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        table.rows.prefetch(r + ROWS_AHEAD, 0, table.column_count);
        write_row(table, table.rows[r]);
    }
    output_stream.end_line();
}
