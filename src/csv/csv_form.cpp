#include "csv/csv_form.h"

#include "format/output_form.h"

CsvForm::CsvForm(const Schema& schema)
    : schema_(&schema), columns_(static_cast<std::size_t>(schema.column_count)) {
    for (int c = 0; c < schema.column_count; ++c)
        empty_[c] = quotes_values(schema.column_types[c]) ? CsvEmpty::quoted : CsvEmpty::bare;
}

void CsvForm::put_header(TextBuffer& out) const {
    for (std::size_t c = 0; c < columns_; ++c) {
        if (c > 0) out.put_plain(std::string_view(&CSV_SEPARATOR, 1));
        const std::string_view name = schema_->column_names[c];
        if (header_needs_quotes(name, c)) {
            char quoted[longest_csv_field(COLUMN_NAME_SIZE - 1)];
            const char* end = put_quoted_field(quoted, name);
            out.put_plain(std::string_view(quoted, static_cast<std::size_t>(end - quoted)));
        } else {
            out.put_plain(name);
        }
    }
    out.put_plain(CSV_LINE_END);
}

char* CsvForm::put_quoted_or_empty(char* at, int column, std::string_view value) const {
    if (value.empty() && !quotes_empty(empty_[column], columns_)) return at;
    return put_quoted_field(at, value);
}
