#include "output/csv_output.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "csv/csv_export.h"
#include "format/limits.h"
#include "format/output_form.h"
#include "format/row_values.h"
#include "format/text_lines.h"

namespace {

// The text gathered before it is written: large enough that the writes cost
// nothing beside the formatting.
constexpr std::size_t WRITE_BYTES = std::size_t{1} << 20;

// The CSV text of one schema's rows, gathered and written in pieces.
class CsvText {
  public:
    CsvText(OutputFile& file, const Schema& schema) : file_(file) {
        std::vector<std::string_view> names;
        for (int c = 0; c < schema.column_count; ++c) {
            names.emplace_back(schema.column_names[c]);
            empty_.push_back(quotes_values(schema.column_types[c]) ? CsvEmpty::quoted
                                                                   : CsvEmpty::bare);
        }
        text_.reserve(WRITE_BYTES + WRITE_BYTES / 4);
        append_csv_header(text_, names);
        values_.reserve(names.size());
    }

    // The values of the row being gathered, in column order.
    void add(const char* value, std::size_t length) { values_.emplace_back(value, length); }
    void add(std::string_view value) { values_.push_back(value); }

    // Ends the row; false once a write was refused.
    bool end_row() {
        append_csv_row(text_, values_, empty_);
        values_.clear();
        return text_.size() < WRITE_BYTES || flush();
    }
    bool flush() {
        const bool written = file_.write(text_.data(), text_.size());
        text_.clear();
        return written;
    }

  private:
    OutputFile& file_;
    std::string text_;
    std::vector<CsvEmpty> empty_;
    std::vector<std::string_view> values_;
};

// Adds the `count` stored values from `value` on, less value `left_out`
// (NO_COLUMN for none); returns where the next row starts.
const char* add_values(CsvText& text, const char* value, int count, int left_out) {
    for (int v = 0; v < count; ++v) {
        const char* next = next_value(value);
        if (v != left_out) text.add(value, static_cast<std::size_t>(next - value - 1));
        value = next;
    }
    return value;
}

// Adds the values of row line `line` of a table of `columns` columns kept as
// lines, as the text writer takes them: past the columns, none; those it
// lacks, empty; each cut to the limit, which the reader checked.
void add_line_values(CsvText& text, std::string_view line, int columns) {
    int column = 0;
    for_each_value(line, [&](int number, std::string_view value, bool) {
        if (number == columns) return false;
        text.add(value.substr(0, VALUE_SIZE - 1));
        ++column;
        return true;
    });
    for (; column < columns; ++column)
        text.add(std::string_view());
}

}  // namespace

bool write_csv_table(OutputFile& file, const Table& table) {
    CsvText text(file, table);
    RowCursor cursor(table.rows, table.column_count, 0);
    while (cursor.number() < table.rows.size()) {
        if (cursor.on_lines()) {
            add_line_values(text, cursor.line_then_next(), table.column_count);
        } else {
            add_values(text, cursor.row(), table.column_count, NO_COLUMN);
            cursor.next();
        }
        if (!text.end_row()) return false;
    }
    return text.flush();
}

bool write_csv_result(OutputFile& file, const JoinPlan& plan, ResultRows& rows) {
    CsvText text(file, plan.result);
    const char* parts[MAX_COLUMNS];
    while (rows.next(parts)) {
        for (int p = 0; p < plan.count; ++p)
            add_values(text, parts[p], plan.operands[p]->column_count, plan.left_out[p]);
        if (!text.end_row()) return false;
    }
    return text.flush();
}
