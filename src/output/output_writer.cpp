#include "output/output_writer.h"

#include <string_view>

#include "store/store.h"

namespace {

void write_header(OutputFile& out, const Schema& table, bool with_types) {
    out.put(table.name);
    out.put('(');
    for (int c = 0; c < table.column_count; ++c) {
        out.put(table.column_names[c]);
        if (with_types) {
            out.put(' ');
            out.put(table.column_types[c]);
        }
        if (c < table.column_count - 1) out.put(", ");
    }
    out.put(')');
    out.end_line();
}

// Which of a table's columns stand between apostrophes, looked up once per
// block.
struct Quoting {
    bool quoted[MAX_COLUMNS];
};

Quoting quoting_of(const Schema& table) {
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
const char* write_values(OutputFile& out, const char* value, int count, int left_out,
                         const Quoting& quoting, int& column) {
    for (int v = 0; v < count; ++v) {
        const char* next = next_value(value);
        if (v != left_out) {
            if (column > 0) out.put(',');
            const std::string_view text(value, static_cast<std::size_t>(next - value - 1));
            if (quoting.quoted[column]) {
                out.put('\'');
                out.put_plain(text);
                out.put('\'');
            } else {
                out.put_plain(text);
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

void write_table(OutputFile& out, const Table& table, bool with_types) {
    write_header(out, table, with_types);
    const Quoting quoting = quoting_of(table);
    for (const RowBlock& block : table.rows.blocks()) {
        const char* row = block.first();
        for (std::size_t r = 0; r < block.size() && !out.failed(); ++r) {
            int column = 0;
            row = write_values(out, row, table.column_count, NO_COLUMN, quoting, column);
            out.end_line();
        }
    }
    out.end_line();
}

void write_result(OutputFile& out, const JoinPlan& plan, ResultRows& rows) {
    write_header(out, plan.result, true);
    const Quoting quoting = quoting_of(plan.result);
    const char* parts[MAX_COLUMNS];
    // A failed write ends the walk: the rest could not be written either.
    while (!out.failed() && rows.next(parts)) {
        int column = 0;
        for (int p = 0; p < plan.count; ++p)
            write_values(out, parts[p], plan.operands[p]->column_count, plan.left_out[p], quoting,
                         column);
        out.end_line();
    }
    out.end_line();
}
